// The list of generated resource files and writing them out.
#include "art/art.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace art {

// Builds every file in memory on each call: the eight pictures as 8-bit BMPs, the cloud as packed
// floats, and one icon file holding a picture for each entry of kIconSizes, in that order.
std::vector<ArtFile> generateArt() {
    std::vector<ArtFile> files;
    files.push_back({"IDB_FONT1.bmp", encodeBmp(makeFont())});
    files.push_back({"IDB_STAR.bmp", encodeBmp(makeStar())});
    files.push_back({"IDB_TEXTURE1.bmp", encodeBmp(makeGridTexture())});
    files.push_back({"IDB_TEXTURE2.bmp", encodeBmp(makeFloorTexture())});
    files.push_back({"IDB_TEXTURE3.bmp", encodeBmp(makeTunnelTexture())});
    files.push_back({"IDB_LOGOP2.bmp", encodeBmp(makeOverlayLogo())});
    files.push_back({"IDB_ENDLOGO.bmp", encodeBmp(makeEndLogo())});
    files.push_back({"IDB_MIRAL.bmp", encodeBmp(makeTitleLogo())});
    files.push_back({"IDR_MIRAL3D.bin", encodeCloud(makeLogoCloud())});
    std::vector<RgbaPicture> icons;
    for (int size : kIconSizes) icons.push_back(makeIcon(size));
    files.push_back({"IDI_ICON1.ico", encodeIco(icons)});
    return files;
}

bool writeArt(const std::string& dir) {
    bool ok = true;
    // A failed file does not stop the loop, so every file is still attempted, and the result is
    // false if any one of them failed.
    for (const ArtFile& file : generateArt()) {
        const std::string path = dir + "/" + file.fileName;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        bool written = out != nullptr && std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) == file.bytes.size();
        // Saved before fclose, which can set errno itself; a zero here is reported as EIO.
        const int error = errno;
        // Buffered bytes are flushed at close, so a failed close also counts as a failed write.
        if (out != nullptr && std::fclose(out) != 0) written = false;
        if (!written) {
            std::fprintf(stderr, "miral-art: cannot write %s: %s\n", path.c_str(), std::strerror(error != 0 ? error : EIO));
            ok = false;
        }
    }
    return ok;
}

}  // namespace art
