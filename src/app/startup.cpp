// demoStartup and demoCloseMusic: loading, allocation and table building before the
// show, closing the wave device after it. Demo thread only.
#include "app/startup.h"

#include <cstring>
#include <memory>

#include "app/demo.h"
#include "app/entry.h"
#include "assets/unpack_folder.h"
#include "fx/colour_tables.h"
#include "fx/motion_blur.h"
#include "gfx/logger.h"
#include "gfx/screen.h"
#include "math/ribbon.h"

namespace show {

std::uint16_t* frameBuffer = nullptr;
Music music;
Tunnel* tunnel = nullptr;
BmpImage titleLogo;
std::uint16_t titleShades[kShadeTableSize];
BmpImage overlayLogo;
std::uint16_t overlayShades[kShadeTableSize];
BmpImage gridTexture;
std::uint16_t gridShades[kShadeTableSize];
FloorPlane* floorPlane = nullptr;
StarMorph* starMorph = nullptr;
BmpImage endLogo;
std::uint16_t endShades[kShadeTableSize];
BitmapFont* font = nullptr;

// Row r of the font picture holds these characters, one 31 x 33 cell each. The space
// appears nine times; the last cell (x = 279, y = 132, empty in the picture) wins,
// and its width is the word script's character advance.
const char* const kFontRows[] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789!-.:", "?         ", nullptr};

}  // namespace show

using namespace show;

namespace {

// Owners of what the pointers above show. The effect objects keep a copy of their
// picture's record, not the pixels, so the pictures are owned here and outlive them.
std::unique_ptr<std::uint16_t[]> frameStorage;
std::unique_ptr<Tunnel> tunnelStorage;
std::unique_ptr<FloorPlane> floorStorage;
std::unique_ptr<StarMorph> starStorage;
std::unique_ptr<BitmapFont> fontStorage;
BmpImage tunnelTexture;  // "IDB_TEXTURE3"
BmpImage floorTexture;   // "IDB_TEXTURE2"
BmpImage starSprite;     // "IDB_STAR"
BmpImage fontPicture;    // "IDB_FONT1"

// Loads picture `name` into `image` (giving back what a previous start-up loaded there).
void loadPicture(const char* name, BmpImage* image) {
    freeBmp(image);
    loadBmp(name, image, appInstance);
}

// Loads a picture and builds its shade table.
void loadShadedPicture(const char* name, BmpImage* image, std::uint16_t* shades) {
    loadPicture(name, image);
    buildShadeTable(*image, shades);
}

}  // namespace

bool demoStartup() {
    logPrint(logFile, "demo runlevel: 1");

    frameStorage.reset(new std::uint16_t[static_cast<std::size_t>(screenPixels)]());
    frameBuffer = frameStorage.get();

    // Every resource passes through a file while it loads: in a new folder of the
    // show's own, so that nothing a killed start left, and nothing of the user's, is in
    // the way.
    if (!enterUnpackFolder()) abandonStartup();

    // A tune left by an earlier show in this process goes with its Music; its device was
    // closed by that show's clean-up.
    show::music = Music();
    show::music.openDevice();
    show::music.loadFromResource("IDR_MUSIC", appInstance);

    if (!tunnelStorage) tunnelStorage = std::make_unique<Tunnel>();
    tunnel = tunnelStorage.get();
    loadPicture("IDB_TEXTURE3", &tunnelTexture);
    tunnel->initTunnel(tunnelTexture);

    buildGreyRamp();

    loadShadedPicture("IDB_MIRAL", &titleLogo, titleShades);
    loadShadedPicture("IDB_ENDLOGO", &endLogo, endShades);
    loadShadedPicture("IDB_LOGOP2", &overlayLogo, overlayShades);
    loadShadedPicture("IDB_TEXTURE1", &gridTexture, gridShades);

    motionBlurInit();

    buildBlendTables();

    buildRibbonShapes();

    // setupFloor also puts the floor's turning angle back to 0.
    if (!floorStorage) floorStorage = std::make_unique<FloorPlane>();
    floorPlane = floorStorage.get();
    loadPicture("IDB_TEXTURE2", &floorTexture);
    floorPlane->setupFloor(floorTexture);

    // The star object builds its sphere and reads its logo points from "IDR_MIRAL3D".
    starStorage = std::make_unique<StarMorph>(appInstance);
    starMorph = starStorage.get();
    loadPicture("IDB_STAR", &starSprite);
    starMorph->setStar(starSprite);
    starMorph->setColourTables(saturateTable, halfTable);

    loadPicture("IDB_FONT1", &fontPicture);
    fontStorage = std::make_unique<BitmapFont>(fontPicture);
    font = fontStorage.get();
    font->setClip(0, 0, screenWidth, screenHeight);
    font->defineGlyphGrid(kFontRows, kFontCellWidth, kFontCellHeight);

    leaveUnpackFolder();

    return true;
}

void demoCloseMusic() { show::music.closeDevice(); }
