// miral-assets-png: writes every bitmap embedded in the program as a PNG into a folder.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/asset_dump.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: miral-assets-png DIR   write every embedded bitmap as DIR/<name>.png\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const int written = toolcommon::writeAssetsAsPng(argv[1]);
    if (written < 0) return 1;
    std::printf("%d pictures written to %s\n", written, argv[1]);
    return 0;
}
