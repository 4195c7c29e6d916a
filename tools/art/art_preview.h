// Previews of the artwork as the show will draw it: the star cloud through the star
// object's projection, the tunnel, the floor, the overlay on the grid texture, the
// title logo over the tunnel, words in the bitmap font, the end logo at its shade level.
#pragma once

#include <string>

namespace art {

// Writes the preview PNGs into `dir` (which must exist); false on a write failure.
bool writePreviews(const std::string& dir);

}  // namespace art
