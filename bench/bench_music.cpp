// Music engine speed: seconds of audio rendered per second of CPU, one pass of each
// module rendered into memory, beside libxmp (linear interpolation, 44100 Hz stereo)
// rendering the same module in the same run.
//
// Modules: the show's tune (the embedded IDR_MUSIC) and every module of the corpus
// folder (MIRAL_CORPUS_DIR/xm, or the MIRAL_CORPUS_DIR environment variable) that the
// engine loads. The counter x_realtime is the figure to read: audio seconds per CPU
// second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/resource_store.h"
#include "music/engine.h"
#include "music/render.h"
#include "music/song_pass.h"
#include "music/xm_loader.h"

#ifdef MIRAL_HAVE_LIBXMP
#include <xmp.h>
#endif

namespace {

constexpr std::int32_t kRate = 44100;
constexpr std::int64_t kMaxFrames = std::int64_t{30} * 60 * kRate;
constexpr std::int32_t kBlock = 4096;

struct Module {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Frames of one pass of the song, as xmrender finds it.
std::int64_t onePassFrames(music::Engine& engine, const std::shared_ptr<const music::XmModule>& module) {
    music::SongPass pass;
    music::TickObserver observer = pass.observer();
    music::OfflineRenderer renderer;
    renderer.start(engine, module, &observer);
    std::vector<std::int16_t> buffer(2 * kBlock);
    while (!pass.ended() && renderer.framesRendered() < kMaxFrames) renderer.render(buffer.data(), kBlock);
    return pass.ended() ? pass.endFrame() : kMaxFrames;
}

// Renders one pass with our engine per iteration.
void benchMiral(benchmark::State& state, const Module& module) {
    auto engine = std::make_unique<music::Engine>();
    music::prepareOutput(*engine, kRate);
    music::LoadReason reason;
    const std::shared_ptr<const music::XmModule> song = music::loadXm(module.bytes, &reason);
    if (song == nullptr) {
        state.SkipWithError(reason.text);
        return;
    }
    const std::int64_t frames = onePassFrames(*engine, song);
    std::vector<std::int16_t> buffer(2 * kBlock);
    for (auto _ : state) {
        music::prepareOutput(*engine, kRate);
        music::OfflineRenderer renderer;
        renderer.start(*engine, song);
        for (std::int64_t done = 0; done < frames; done += kBlock) {
            renderer.render(buffer.data(), std::min<std::int64_t>(kBlock, frames - done));
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const double seconds = static_cast<double>(frames) / kRate;
    state.counters["audio_s"] = seconds;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

#ifdef MIRAL_HAVE_LIBXMP
// Renders one pass with libxmp per iteration (until its loop counter moves).
void benchLibxmp(benchmark::State& state, const Module& module) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, module.bytes.data(), static_cast<long>(module.bytes.size())) != 0) {
        xmp_free_context(context);
        state.SkipWithError("libxmp cannot load the module");
        return;
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        xmp_start_player(context, kRate, 0);
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        xmp_frame_info info;
        while (xmp_play_frame(context) == 0) {
            xmp_get_frame_info(context, &info);
            if (info.loop_count > 0 || bytes >= kMaxFrames * 4) break;
            bytes += info.buffer_size;
            benchmark::DoNotOptimize(info.buffer);
        }
        xmp_end_player(context);
    }
    const double seconds = static_cast<double>(bytes) / 4 / kRate;
    state.counters["audio_s"] = seconds;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    xmp_release_module(context);
    xmp_free_context(context);
}
#endif

std::vector<std::unique_ptr<Module>>& modules() {
    static std::vector<std::unique_ptr<Module>> all;
    return all;
}

// The tune and the corpus modules.
void collectModules() {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (findResource(nullptr, "IDR_MUSIC", ResourceType::RawData, &data, &size)) {
        modules().push_back(std::make_unique<Module>(Module{"IDR_MUSIC", std::vector<std::uint8_t>(data, data + size)}));
    }
    const char* fromEnvironment = std::getenv("MIRAL_CORPUS_DIR");
    const std::filesystem::path folder = std::filesystem::path(fromEnvironment != nullptr ? fromEnvironment : MIRAL_CORPUS_DIR) / "xm";
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".xm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only modules the engine plays are compared.
        music::LoadReason reason;
        if (music::loadXm(bytes, &reason) == nullptr) {
            std::fprintf(stderr, "bench_music: %s skipped: %s\n", file.filename().c_str(), reason.text);
            continue;
        }
        modules().push_back(std::make_unique<Module>(Module{file.stem().string(), std::move(bytes)}));
    }
}

}  // namespace

int main(int argc, char** argv) {
    collectModules();
    for (const auto& module : modules()) {
        const Module* m = module.get();
        benchmark::RegisterBenchmark(("miral/" + m->name).c_str(), [m](benchmark::State& s) { benchMiral(s, *m); })
            ->Unit(benchmark::kMillisecond);
#ifdef MIRAL_HAVE_LIBXMP
        benchmark::RegisterBenchmark(("libxmp/" + m->name).c_str(), [m](benchmark::State& s) { benchLibxmp(s, *m); })
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
