// Numbers and times as a person types them in a field or on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The text without blanks (spaces, tabs, line ends) at either end.
std::string TrimBlanks(const std::string& text);

// A number as a person types it: digits with at most one decimal mark, "."
// or the locale's (decimalMark), an optional sign and blanks around it;
// nothing else ("0x10", "1e3", "7,5,1" are no numbers).
std::optional<double> ParseTypedDecimal(const std::string& text, char decimalMark);

// The decimal mark of the user's numeric locale (LC_ALL, LC_NUMERIC or
// LANG), read without changing the process's own locale.
char UserDecimalMark();

// A time in seconds: "12.5", "1:05" (minutes and seconds) or "0:01:05.25"
// (hours, minutes and seconds); not negative; nullopt for anything else.
std::optional<double> ParseTimeText(const std::string& text);

// A file size in bytes: a number, alone (bytes) or with a unit: "B", "kB",
// "MB", "GB" in powers of 1000, "KiB", "MiB", "GiB" in powers of 1024
// ("2.5MB", "900 KiB"); at least one byte; nullopt for anything else.
std::optional<uint64_t> ParseByteSize(const std::string& text);

// A size as a person reads it: "830 bytes", "12.4 kB", "1.93 MB" (powers of 1000).
std::string SizeInWords(uint64_t bytes);

}  // namespace velmora
