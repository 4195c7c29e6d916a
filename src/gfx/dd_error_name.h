// DirectDraw result codes to their symbolic names, for the graphics library's log lines.
//
// Pure functions over one fixed table (DD_OK and the 119 DDERR_ codes of DirectDraw 7):
// no state, no allocation, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The name of a DirectDraw result ("DDERR_SURFACELOST"), or null for a code the table
// does not hold.
const char* ddErrorName(std::uint32_t code);

// The same for a "%s" in a log line: never null ("unknown" for a code not in the table).
const char* ddErrorLabel(std::uint32_t code);

// The table itself (tests: every name appears once, every code once).
struct DdErrorEntry {
    std::uint32_t code;
    const char* name;
};
extern const DdErrorEntry kDdErrorNames[];
extern const std::size_t kDdErrorNameCount;
