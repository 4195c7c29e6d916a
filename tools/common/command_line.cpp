// Shared command-line pieces; see command_line.h.
#include "common/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace toolcommon {

// Only arguments that start with "--" and contain '=' are split, at the first '=': "--out=a=b"
// gives "--out" and "a=b", while "-o=x" stays whole.
void splitOption(const char* argument, std::string* name, const char** value) {
    *value = nullptr;
    *name = argument;
    const char* equals = std::strchr(argument, '=');
    if (std::strncmp(argument, "--", 2) == 0 && equals != nullptr) {
        name->resize(static_cast<std::size_t>(equals - argument));
        *value = equals + 1;
    }
}

bool parseNumber(const char* text, double low, double high, bool lowOpen, double* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // errno is cleared first, so a range error from this call is not confused with an earlier one.
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    // With lowOpen, low itself is refused: low 0 rejects "0" but accepts "0.001".
    const bool aboveLow = lowOpen ? v > low : v >= low;
    if (!aboveLow || !(v <= high)) return false;
    *value = v + 0.0;  // -0 becomes 0
    return true;
}

bool parseWhole(const char* text, long low, long high, long* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Trailing text such as "12x" and values outside long's range are refused.
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace toolcommon
