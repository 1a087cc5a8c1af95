/*
 * Maps run-time error numbers to their description texts, builds the error objects from them, and
 * implements the two checked helpers that raise the overflow error. A number outside the
 * enumeration falls through the switch to the generic application-defined text, so an unknown
 * number still gets a message.
 */
#include "imaging/VbError.h"

#include <cfenv>

namespace velmora {

const char* VbErrDescription(int number) {
    switch (static_cast<VbErr>(number)) {
        case VbErr::InvalidProcedureCall: return "Invalid procedure call or argument";
        case VbErr::Overflow: return "Overflow";
        case VbErr::OutOfMemory: return "Out of memory";
        case VbErr::SubscriptOutOfRange: return "Subscript out of range";
        case VbErr::DivisionByZero: return "Division by zero";
        case VbErr::TypeMismatch: return "Type mismatch";
        case VbErr::BadFileNameOrNumber: return "Bad file name or number";
        case VbErr::FileNotFound: return "File not found";
        case VbErr::FileAlreadyOpen: return "File already open";
        case VbErr::DiskFull: return "Disk full";
        case VbErr::PermissionDenied: return "Permission denied";
        case VbErr::PathFileAccessError: return "Path/File access error";
        case VbErr::PathNotFound: return "Path not found";
        case VbErr::InvalidPicture: return "Invalid picture";
        case VbErr::InputPastEndOfFile: return "Input past end of file";
    }
    return "Application-defined or object-defined error";
}

VbError::VbError(VbErr number)
    : std::runtime_error(VbErrDescription(static_cast<int>(number))), m_number(static_cast<int>(number)) {}

VbError::VbError(int number, const std::string& description)
    : std::runtime_error(description), m_number(number) {}

void Raise(VbErr number) { throw VbError(number); }

int64_t RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even
    // unless someone changed it; make that explicit for the duration of the call.
    const int saved = std::fegetround();
    // The rounding mode is switched only when it differs and is restored right after, so the
    // caller's floating-point state is left as it was.
    if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (saved != FE_TONEAREST) std::fesetround(saved);
    // The bounds are ±2^63; the negated comparison also sends NaN to the overflow error, since
    // every comparison with NaN is false.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) Raise(VbErr::Overflow);
    return static_cast<int64_t>(r);
}

int32_t CheckedMul32(int32_t a, int32_t b) {
    int32_t result;
    // The builtin reports whether the exact product fits: 65536 × 32768 = 2^31 does not, so it
    // raises.
    if (__builtin_mul_overflow(a, b, &result)) Raise(VbErr::Overflow);
    return result;
}

}  // namespace velmora
