// miral-art: writes the show's generated artwork (eight bitmaps, the point cloud and the
// icon) into a folder (resources/ to regenerate the committed files).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "art/art.h"
#include "platform/output_file.h"

namespace {

constexpr const char* kUsage = "usage: miral-art DIR   write the ten generated resource files into DIR\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return platform::finishStandardOutput("miral-art") ? 0 : 1;
    }
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fprintf(stderr, "miral-art: %s (see miral-art --help)\n",
                     argc != 2 ? "give one folder" : "unknown option or empty folder name");
        return 2;
    }
    const char* dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "miral-art: %s is not a folder I can write to\n", dir);
        return 1;
    }
    return art::writeArt(dir) ? 0 : 1;
}
