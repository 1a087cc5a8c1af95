#include "conversion/TextParsing.h"

#include <langinfo.h>
#include <locale.h>

#include <sstream>
#include <vector>

namespace velmora {

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<double> ParseTypedDecimal(const std::string& text, char decimalMark) {
    const std::string t = TrimBlanks(text);
    size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
    double whole = 0, fraction = 0, scale = 1;
    bool digits = false, mark = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (mark) fraction += (c - '0') * (scale /= 10);
            else whole = whole * 10 + (c - '0');
        } else if (!mark && (c == '.' || c == decimalMark)) {
            mark = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits || whole > 1e9) return std::nullopt;
    return negative ? -(whole + fraction) : whole + fraction;
}

char UserDecimalMark() {
    const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return '.';
    const char* mark = nl_langinfo_l(RADIXCHAR, user);
    const char result = mark && mark[0] && !mark[1] ? mark[0] : '.';
    freelocale(user);
    return result;
}

std::optional<double> ParseTimeText(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream pieces(TrimBlanks(text));
    for (std::string piece; std::getline(pieces, piece, ':');) parts.push_back(piece);
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    double seconds = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::optional<double> value = ParseTypedDecimal(parts[i], '.');
        // Only the last part has a fraction; none is negative or signed.
        if (!value || *value < 0 || parts[i].empty() || parts[i][0] == '+' || parts[i][0] == '-') return std::nullopt;
        if (!last && (parts[i].find('.') != std::string::npos || *value != static_cast<long>(*value))) return std::nullopt;
        if (i > 0 && *value >= 60) return std::nullopt;
        seconds = seconds * 60 + *value;
    }
    return seconds;
}

}  // namespace velmora
