// The show's artwork generators: eight 8-bit pictures, the point cloud of the title and
// the program's icon, all computed here, deterministic to the byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art/art_image.h"
#include "art/art_shapes.h"

namespace art {

// One generated resource file: its file name in resources/ and its bytes.
struct ArtFile {
    std::string fileName;
    std::vector<std::uint8_t> bytes;
};

// Every resource file, in a fixed order.
std::vector<ArtFile> generateArt();

// Writes every resource file into `dir` (which must exist). False with a message on
// standard error when a file cannot be written.
bool writeArt(const std::string& dir);

// The pictures, one generator each.
IndexedPicture makeFont();         // IDB_FONT1, 310 x 170, 2 colours
IndexedPicture makeStar();         // IDB_STAR, 8 x 8
IndexedPicture makeGridTexture();  // IDB_TEXTURE1, 256 x 256
IndexedPicture makeFloorTexture(); // IDB_TEXTURE2, 256 x 256
IndexedPicture makeTunnelTexture();// IDB_TEXTURE3, 256 x 256
IndexedPicture makeOverlayLogo();  // IDB_LOGOP2, 512 x 384
IndexedPicture makeEndLogo();      // IDB_ENDLOGO, 512 x 384
IndexedPicture makeTitleLogo();    // IDB_MIRAL, 496 x 106

// IDI_ICON1: the program's icon, carried by the Windows program (never unpacked), in
// the sizes a window's title bar, the task bar and a folder view ask for.
constexpr int kIconSizes[] = {16, 32, 48};
RgbaPicture makeIcon(int size);    // one square picture of the icon, `size` pixels

// IDR_MIRAL3D: 800 points (f0, f1, f2) along the wordmark's outline, f1 = 0.
constexpr int kCloudPoints = 800;
std::vector<float> makeLogoCloud();
std::vector<std::uint8_t> encodeCloud(const std::vector<float>& values);

// Font cell geometry: 31 x 33 pixels per character, five rows of characters.
constexpr int kFontCellWidth = 31;
constexpr int kFontCellHeight = 33;
extern const char* const kFontRows[5];

}  // namespace art
