/*
 * Reads and writes per-user text settings in an INI store, always inside one section;
 * SettingToBool reads back the booleans kept there.
 */
#include "app/Settings.h"

#include <QSettings>

namespace velmora {

namespace {

// Each call opens a fresh store, and the group must be entered again each time.
QSettings Store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Tervola", "Tervola"); }

}  // namespace

QString GetSetting(const QString& key, const QString& defaultValue) {
    QSettings store = Store();
    store.beginGroup("Velmora");
    return store.value(key, defaultValue).toString();
}

void SaveSetting(const QString& key, const QString& value) {
    QSettings store = Store();
    store.beginGroup("Velmora");
    store.setValue(key, value);
}

bool SettingToBool(const QString& text, bool defaultValue) {
    const QString t = text.trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0) return true;
    if (t.compare("False", Qt::CaseInsensitive) == 0) return false;
    bool isNumber = false;
    const double number = t.toDouble(&isNumber);
    // For example, " 0.0 " gives false and "2" gives true, while "yes" or "" falls back to
    // defaultValue.
    return isNumber ? number != 0 : defaultValue;
}

}  // namespace velmora
