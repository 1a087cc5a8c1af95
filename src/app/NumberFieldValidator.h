// What a number field of the window takes: digits and one decimal mark
// (none for whole numbers), within a range. A number out of range can be
// typed on the way to another; leaving the field brings it into the range
// (or empties it, where empty means "as the source").
#pragma once

#include <QValidator>

namespace velmora {

class NumberFieldValidator : public QValidator {
public:
    struct Range {
        double least, most;
        bool whole = false;      // no decimal mark
        bool mayBeEmpty = false;  // empty, and anything below the least, mean "none"
    };
    // marks: the decimal marks taken ("." and the user's own).
    NumberFieldValidator(Range range, QString marks, QObject* parent);

    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;

private:
    bool Parse(const QString& input, double& value) const;

    Range m_range;
    QString m_marks;
};

}  // namespace velmora
