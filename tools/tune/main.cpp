// miral-tunegen: writes the show's tune, an XM module composed and synthesised here.
//
// Usage: miral-tunegen OUT.xm
// The output is the same bytes on every run and machine; resources/IDR_MUSIC.xm is it.
#include <cstdio>

#include "song.h"

// Build the module and write it to the named file.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: miral-tunegen OUT.xm\n");
        return 2;
    }
    std::vector<uint8_t> bytes = xmwriter::write(tune::buildSong());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "miral-tunegen: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "miral-tunegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
