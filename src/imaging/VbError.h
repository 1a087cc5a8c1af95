// The one exception type for unexpected run-time failures, and the checked
// numeric helpers that raise it. Each error carries the classic run-time error
// number and its description text; the error report shows the description.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmora {

enum class VbErr : int {
    InvalidProcedureCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    SubscriptOutOfRange = 9,
    DivisionByZero = 11,
    TypeMismatch = 13,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    FileAlreadyOpen = 55,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    PermissionDenied = 70,
    PathFileAccessError = 75,
    PathNotFound = 76,
    InvalidPicture = 481,
};

// Description text of a run-time error number ("Overflow", "File not found", ...).
const char* VbErrDescription(int number);

class VbError : public std::runtime_error {
public:
    explicit VbError(VbErr number);
    VbError(int number, const std::string& description);

    int Number() const noexcept { return m_number; }
    const char* Description() const noexcept { return what(); }

private:
    int m_number;
};

[[noreturn]] void Raise(VbErr number);

// Narrowing conversions that raise the overflow error instead of wrapping.
template <typename To, typename From>
To Checked(From value) {
    static_assert(std::numeric_limits<To>::is_integer && std::numeric_limits<From>::is_integer);
    if (!std::in_range<To>(value)) Raise(VbErr::Overflow);
    return static_cast<To>(value);
}

inline int16_t CheckedInt16(int64_t value) { return Checked<int16_t>(value); }
inline uint8_t CheckedByte(int64_t value) { return Checked<uint8_t>(value); }
inline int32_t CheckedInt32(int64_t value) { return Checked<int32_t>(value); }

// Floating point to integer with halves to even (2.5 -> 2, 37.5 -> 38), raising
// the overflow error when the result does not fit a 64-bit integer.
int64_t RoundHalfEven(double value);

// 32-bit signed multiplication that raises the overflow error.
int32_t CheckedMul32(int32_t a, int32_t b);

// Runs step; false when it ended with a run-time error or ran out of memory.
// Any other exception passes through.
template <typename F>
bool CompletesWithoutRuntimeError(F&& step) {
    try {
        step();
        return true;
    } catch (const VbError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Runs step; false when it ran out of memory (either way). Other run-time
// errors pass through to the caller's error handling.
template <typename F>
bool CompletesWithinMemory(F&& step) {
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const VbError& e) {
        if (e.Number() != static_cast<int>(VbErr::OutOfMemory)) throw;
        return false;
    }
}

}  // namespace velmora
