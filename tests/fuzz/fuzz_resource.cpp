// Fuzz target: the resource route on arbitrary bytes. The first byte picks which of the
// show's resources the rest stands in for; the unpacker writes it to a file of that name
// in a private folder, and the loader that the show uses for it reads it back: the BMP
// loader with its shade table, the point-cloud reader of the star morph, or the XM
// loader's bounded file read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "assets/bmp.h"
#include "assets/resource_store.h"
#include "assets/unpacker.h"
#include "fx/star_morph.h"
#include "music/xm_loader.h"

namespace {

constexpr const char* kNames[] = {"IDB_STAR", "IDR_MIRAL3D", "IDR_MUSIC"};

int privateFolder = -1;  // where the unpacker writes
int callerFolder = -1;   // the fuzzer's own working directory
char folderPath[] = "/tmp/miral-fuzz-resource-XXXXXX";

// Removes the private folder and whatever a rejected input left in it.
void removePrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The unpacker writes into the working directory: give it one of its own. The
    // fuzzer reads its corpus and writes new inputs by paths relative to the caller's
    // folder, so each input moves into the private folder and back out.
    if (mkdtemp(folderPath) == nullptr) std::abort();
    std::atexit(removePrivateFolder);
    privateFolder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    callerFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (privateFolder < 0 || callerFolder < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty resource is refused by the unpacker and ends the show's start-up: that
    // path exits the process on purpose, so it is not fuzzed here.
    if (size < 2) return 0;
    const char* name = kNames[data[0] % 3];
    const EmbeddedResource table[] = {{name, data + 1, data + size}, {nullptr, nullptr, nullptr}};
    ResourceModule module{table};
    const auto handle = reinterpret_cast<platform::InstanceHandle>(&module);
    if (fchdir(privateFolder) != 0) std::abort();

    switch (data[0] % 3) {
    case 0: {
        BmpImage image;
        if (loadBmp(name, &image, handle) == 1) {
            std::vector<std::uint16_t> shades(kShadeTableSize);
            buildShadeTable(image, shades.data());
        }
        freeBmp(&image);
        break;
    }
    case 1: {
        StarMorph morph;
        morph.loadLogoPoints(handle);
        break;
    }
    default: {
        if (unpackResource(handle, name)) {
            music::LoadReason reason;
            music::loadXmFile(name, &reason);
        }
        break;
    }
    }
    // A rejected file stays for inspection by design; the next input needs the name free.
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    if (fchdir(callerFolder) != 0) std::abort();
    return 0;
}
