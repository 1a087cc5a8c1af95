/*
 * Checks a numeric field's text against its Range. validate turns away any character that is not a
 * digit or an allowed decimal mark, and fixup brings a value that is left out of range back into
 * it.
 */
#include "app/NumberFieldValidator.h"

#include <algorithm>
#include <cmath>

namespace velmora {

NumberFieldValidator::NumberFieldValidator(Range range, QString marks, QObject* parent)
    : QValidator(parent), m_range(range), m_marks(std::move(marks)) {}

bool NumberFieldValidator::Parse(const QString& input, double& value) const {
    QString plain = input.trimmed();
    for (const QChar mark : m_marks) plain.replace(mark, '.');
    bool ok = false;
    value = plain.toDouble(&ok);
    return ok && std::isfinite(value);
}

QValidator::State NumberFieldValidator::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    // An empty field counts as Intermediate when it may not be empty, so typing can go on. A minus
    // sign is never taken, so a negative number cannot be entered.
    if (text.isEmpty()) return m_range.mayBeEmpty ? Acceptable : Intermediate;
    int marks = 0;
    for (const QChar c : text) {
        if (m_marks.contains(c) && !m_range.whole) ++marks;
        else if (!c.isDigit()) return Invalid;
    }
    if (marks > 1) return Invalid;
    double value = 0;
    if (!Parse(text, value)) return Intermediate;  // a mark alone, so far
    return value >= m_range.least && value <= m_range.most ? Acceptable : Intermediate;
}

void NumberFieldValidator::fixup(QString& input) const {
    double value = 0;
    // Example with least 1 and most 60: "75" becomes "60", while "0" becomes empty when mayBeEmpty
    // is set and "1" when it is not.
    if (!Parse(input, value) || value < m_range.least) {
        input = m_range.mayBeEmpty ? QString() : QString::number(m_range.least);
        return;
    }
    input = QString::number(std::min(value, m_range.most));
}

}  // namespace velmora
