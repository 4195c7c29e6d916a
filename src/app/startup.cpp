// demoStartup: loading and table building before the show; the record that keeps it all.
// Demo thread only.
#include "app/startup.h"

#include <memory>

#include "app/demo.h"
#include "app/entry.h"
#include "assets/unpack_folder.h"
#include "gfx/logger.h"
#include "gfx/screen.h"
#include "math/ribbon.h"
#include "music/music.h"

namespace show {

ShowAssets::~ShowAssets() {
    for (BmpImage* image : {&tunnelTexture, &titleLogo, &overlayLogo, &gridTexture, &floorTexture, &starSprite,
                            &endLogo, &fontPicture}) {
        freeBmp(image);
    }
}

}  // namespace show

using show::ShowAssets;

std::unique_ptr<const ShowAssets> demoStartup(Music& music) {
    logPrint(logFile, "demo runlevel: 1");

    // Every resource passes through a file while it loads: in a new folder of the
    // show's own, so that nothing a killed start left, and nothing of the user's, is in
    // the way.
    if (!enterUnpackFolder()) abandonStartup();

    music.openDevice();
    music.loadFromResource("IDR_MUSIC", appInstance);

    auto assets = std::make_unique<ShowAssets>();
    ShowAssets& a = *assets;

    loadBmp("IDB_TEXTURE3", &a.tunnelTexture, appInstance);
    a.tunnel.initTunnel(a.tunnelTexture);

    loadBmp("IDB_MIRAL", &a.titleLogo, appInstance);
    buildShadeTable(a.titleLogo, a.titleShades);
    loadBmp("IDB_ENDLOGO", &a.endLogo, appInstance);
    buildShadeTable(a.endLogo, a.endShades);
    loadBmp("IDB_LOGOP2", &a.overlayLogo, appInstance);
    buildShadeTable(a.overlayLogo, a.overlayShades);
    loadBmp("IDB_TEXTURE1", &a.gridTexture, appInstance);
    buildShadeTable(a.gridTexture, a.gridShades);

    buildRibbonShapes(a.ribbonShapes);

    loadBmp("IDB_TEXTURE2", &a.floorTexture, appInstance);
    a.floorPlane.setupFloor(a.floorTexture);

    // The star object builds its sphere and reads its logo points from "IDR_MIRAL3D";
    // it blends through the show's colour tables from the start.
    a.starMorph.loadLogoPoints(appInstance);
    loadBmp("IDB_STAR", &a.starSprite, appInstance);
    a.starMorph.setStar(a.starSprite);

    // Row r of the font picture holds these characters, one 31 x 33 cell each. The space
    // appears nine times; the last cell (x = 279, y = 132, empty in the picture) wins,
    // and its width is the word script's character advance.
    const char* const fontRows[] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789!-.:", "?         ", nullptr};
    loadBmp("IDB_FONT1", &a.fontPicture, appInstance);
    BitmapFont& font = a.font.emplace(a.fontPicture);
    font.setClip(0, 0, screenWidth, screenHeight);
    font.defineGlyphGrid(fontRows, show::kFontCellWidth, show::kFontCellHeight);

    leaveUnpackFolder();

    return assets;
}
