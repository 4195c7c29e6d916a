// The yardstick every frame benchmark is read against: a plain memcpy of one
// 512 x 384 RGB565 frame (393,216 bytes), measured in the same run as the figures it
// judges. Include it once per benchmark program; it registers BM_MemcpyFrame.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

constexpr int kFrameWidth = 512;
constexpr int kFrameHeight = 384;
constexpr int kFramePixels = kFrameWidth * kFrameHeight;
constexpr std::size_t kFrameSize = kFramePixels * sizeof(std::uint16_t);

inline void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<std::uint16_t> from(kFramePixels, 0x1234), to(kFramePixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameSize));
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace bench
