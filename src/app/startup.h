// The show's process-wide objects and the start-up that creates them.
//
// demoStartup runs first on the demo thread, before the clock starts: it allocates the
// frame buffer, opens the wave device and loads the tune, loads every picture with its
// shade table, builds the effect objects, the colour tables and the ribbon shapes, so
// that the frame loop only reads tables and draws. Everything made here is kept until
// the process ends (the blur buffer and the wave device are released by demoCleanup).
//
// Written only by demoStartup (demo thread); the scenes read them. A second start-up
// in the same process (tests, a second render) first gives back what the first one
// loaded, so nothing leaks and the second show starts exactly like the first.
//
// The show's own units (start-up, timeline, scenes, word script) live in namespace
// show; among other things this keeps the `music` object apart from the music
// subsystem's namespace of the same name.
#pragma once

#include <cstdint>

#include "assets/bmp.h"
#include "fx/bitmap_font.h"
#include "fx/floor_plane.h"
#include "fx/star_morph.h"
#include "fx/tunnel.h"
#include "music/music.h"

namespace show {

// The drawing target of every scene: screenPixels RGB565 pixels, rows packed.
extern std::uint16_t* frameBuffer;

// The tune and the wave device.
extern Music music;

// Scene 0: the tunnel and the title logo (496 x 106).
extern Tunnel* tunnel;
extern BmpImage titleLogo;
extern std::uint16_t titleShades[kShadeTableSize];

// Scene 1: the full-screen overlay logo and the grid plane's 256 x 256 texture.
extern BmpImage overlayLogo;
extern std::uint16_t overlayShades[kShadeTableSize];
extern BmpImage gridTexture;
extern std::uint16_t gridShades[kShadeTableSize];

// Scene 2: the mirrored floor and the star object.
extern FloorPlane* floorPlane;
extern StarMorph* starMorph;

// Scene 3: the full-screen end logo.
extern BmpImage endLogo;
extern std::uint16_t endShades[kShadeTableSize];

// The word script's font ("IDB_FONT1", cells of 31 x 33).
extern BitmapFont* font;

// The font's glyph grid, one string per row of the picture, ending with a null entry.
extern const char* const kFontRows[];
constexpr int kFontCellWidth = 31;
constexpr int kFontCellHeight = 33;

}  // namespace show
