// Command-line pieces shared by the tools: "--name=value" as well as "--name value",
// and numbers read with their range checked before they are converted, so that a huge
// or odd value ("1e30", "nan", "104573379103661.86") is refused with a reason instead
// of wrapping around in the arithmetic that follows. Pure functions: any thread.
#pragma once

#include <string>

namespace toolcommon {

// Splits "--name=value" into "--name" and a pointer to "value" inside `argument`;
// anything else comes back whole in `name`, with `value` null.
void splitOption(const char* argument, std::string* name, const char** value);

// A decimal number in [low, high] (or (low, high] when `lowOpen`); false for anything
// else: no number, trailing text, NaN, infinities, out of range.
bool parseNumber(const char* text, double low, double high, bool lowOpen, double* value);

// A whole number in [low, high]; false for anything else.
bool parseWhole(const char* text, long low, long high, long* value);

}  // namespace toolcommon
