// The per-user settings store: application "Tervola", section "Velmora",
// every value text ("True"/"False" for booleans).
#pragma once

#include <QString>

namespace velmora {

QString GetSetting(const QString& key, const QString& defaultValue = QString());
void SaveSetting(const QString& key, const QString& value);
// A setting's text as a boolean: "True"/"False", or a number (non-zero is
// true), which is how the settings store booleans.
bool SettingToBool(const QString& text, bool defaultValue);
inline QString BoolToSetting(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

}  // namespace velmora
