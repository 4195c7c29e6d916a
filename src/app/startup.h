// What the start-up builds for the show: the pictures with their shade tables, the effect
// objects with their tables, the ribbon shapes and the font, in one record that the
// frames only read.
//
// demoStartup (demo.h) runs first on the demo thread, before the clock starts: it opens
// the wave device and loads the tune, then loads every picture and builds every table
// into a ShowAssets, so that the frame loop only reads tables and draws. The record is
// handed to the scenes as const; what a run changes lives in a ShowRun (show.h). The
// colour tables every blend goes through are constants of their own (fx/colour_tables.h).
//
// The record owns its pictures: the effect objects keep a copy of their picture's record,
// not the pixels, and it frees them when it goes. Each start-up builds a record of its
// own, so a second show in the same process (tests, a second render, the browser's "play
// it again") starts exactly like the first.
//
// The show's own units (start-up, timeline, scenes, word script) live in namespace
// show.
#pragma once

#include <cstdint>
#include <optional>

#include "assets/bmp.h"
#include "fx/bitmap_font.h"
#include "fx/floor_plane.h"
#include "fx/star_morph.h"
#include "fx/tunnel.h"
#include "math/ribbon.h"

namespace show {

struct ShowAssets {
    ShowAssets() = default;
    ShowAssets(const ShowAssets&) = delete;
    ShowAssets& operator=(const ShowAssets&) = delete;
    // Frees the pictures.
    ~ShowAssets();

    // Scene 0: the tunnel ("IDB_TEXTURE3") and the title logo ("IDB_MIRAL", 496 x 106).
    BmpImage tunnelTexture;
    Tunnel tunnel;
    BmpImage titleLogo;
    std::uint16_t titleShades[kShadeTableSize];

    // Scene 1: the full-screen overlay logo ("IDB_LOGOP2"), the grid plane's 256 x 256
    // texture ("IDB_TEXTURE1") and the ribbon's four shapes.
    BmpImage overlayLogo;
    std::uint16_t overlayShades[kShadeTableSize];
    BmpImage gridTexture;
    std::uint16_t gridShades[kShadeTableSize];
    RibbonShapes ribbonShapes;

    // Scene 2: the mirrored floor ("IDB_TEXTURE2") and the star object with its sprite
    // ("IDB_STAR") and its logo points ("IDR_MIRAL3D").
    BmpImage floorTexture;
    FloorPlane floorPlane;
    BmpImage starSprite;
    StarMorph starMorph;

    // Scene 3: the full-screen end logo ("IDB_ENDLOGO").
    BmpImage endLogo;
    std::uint16_t endShades[kShadeTableSize];

    // The word script's font ("IDB_FONT1", cells of 31 x 33); made once its picture is in.
    BmpImage fontPicture;
    std::optional<BitmapFont> font;
};

// The font's glyph cells.
constexpr int kFontCellWidth = 31;
constexpr int kFontCellHeight = 33;

}  // namespace show
