// miral-art: writes the show's generated artwork (eight bitmaps and the point cloud)
// into a folder, or previews of it as the show will draw it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "art/art.h"
#include "art/art_preview.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: miral-art DIR             write the nine generated resource files into DIR\n"
        "       miral-art --preview DIR   write PNG previews of the art in place into DIR\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    const bool preview = argc == 3 && std::strcmp(argv[1], "--preview") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !preview) {
        usage(stderr);
        return 2;
    }
    const char* dir = argv[argc - 1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "miral-art: %s is not a folder I can write to\n", dir);
        return 1;
    }
    const bool ok = preview ? art::writePreviews(dir) : art::writeArt(dir);
    return ok ? 0 : 1;
}
