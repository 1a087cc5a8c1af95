/*
 * Turns what a person types into numbers, times and byte sizes, and turns a byte count back into
 * words. TrimBlanks runs first in every parser. ParseTypedDecimal is the one digit reader;
 * ParseTimeText and ParseByteSize call it with "." as the mark, while UserDecimalMark supplies the
 * locale's mark for fields typed by the user. Bad text gives nullopt, not an exception.
 */
#include "conversion/TextParsing.h"

#include <cmath>
#include <cstdio>

#include <langinfo.h>
#include <locale.h>

#include <sstream>
#include <vector>

namespace velmora {

// Once a non-blank exists, find_last_not_of finds one as well: "  7 \n" gives "7", and all blanks
// give "".
std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<double> ParseTypedDecimal(const std::string& text, char decimalMark) {
    const std::string t = TrimBlanks(text);
    size_t i = 0;
    // The sign is read after trimming, so " -2.5 " is negative.
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
    double whole = 0, fraction = 0, scale = 1;
    bool digits = false, mark = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            // Each fraction digit weighs a tenth of the one before: "2.75" gives 2 + 0.7 + 0.05.
            if (mark) fraction += (c - '0') * (scale /= 10);
            else whole = whole * 10 + (c - '0');
        } else if (!mark && (c == '.' || c == decimalMark)) {
            mark = true;
        } else {
            return std::nullopt;
        }
    }
    // At least one digit is needed: ".", "-" and "" fail, while "5." and ".5" pass; a whole part
    // above 1e9 fails.
    if (!digits || whole > 1e9) return std::nullopt;
    return negative ? -(whole + fraction) : whole + fraction;
}

char UserDecimalMark() {
    const locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return '.';
    const char* mark = nl_langinfo_l(RADIXCHAR, user);
    // Only a one-character mark is used; a missing, empty or longer one falls back to '.'.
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
        // Only the last part may have a fraction: "1.5:00" fails.
        if (!last && (parts[i].find('.') != std::string::npos || *value != static_cast<long>(*value))) return std::nullopt;
        // Minutes and seconds after the first part stay below 60 ("1:60" fails), but the first
        // part is unbounded: "90:00" is 5400.
        if (i > 0 && *value >= 60) return std::nullopt;
        // "0:01:05.25" gives 0, then 1, then 65.25 seconds.
        seconds = seconds * 60 + *value;
    }
    return seconds;
}

std::optional<uint64_t> ParseByteSize(const std::string& text) {
    static const struct {
        const char* name;
        double bytes;
    } kUnits[] = {{"GiB", 1073741824.0}, {"MiB", 1048576.0}, {"KiB", 1024.0}, {"GB", 1e9},
                  {"MB", 1e6},           {"kB", 1e3},        {"B", 1}};
    std::string number = TrimBlanks(text);
    double unit = 1;
    for (const auto& u : kUnits) {
        const size_t length = std::char_traits<char>::length(u.name);
        // The text must be longer than the unit, so "MB" alone keeps its letters and then fails to
        // parse.
        if (number.size() > length && number.compare(number.size() - length, length, u.name) == 0) {
            number.resize(number.size() - length);
            unit = u.bytes;
            break;
        }
    }
    const std::optional<double> value = ParseTypedDecimal(number, '.');
    if (!value || !(*value > 0)) return std::nullopt;
    // Rounds down: "2.5MB" gives 2,500,000 and "0.5" gives 0, which fails below; zero and negative
    // numbers already failed.
    const double bytes = std::floor(*value * unit);
    // The cap of 1e18 keeps the result within uint64_t.
    if (bytes < 1 || bytes > 1e18) return std::nullopt;
    return static_cast<uint64_t>(bytes);
}

std::string SizeInWords(uint64_t bytes) {
    char text[48];
    // Decimal steps: 999 gives "999 bytes", 12400 gives "12.4 kB" and 1930000 gives "1.93 MB".
    if (bytes < 1000) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000000) std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else std::snprintf(text, sizeof text, "%.2f MB", bytes / 1e6);
    return text;
}

}  // namespace velmora
