// Shared helpers of the player and effect tests: load a module built in code, reset
// the song, step ticks, watch the engine's channels and voices.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/render.h"
#include "music/xm_loader.h"
#include "music/xm_player.h"
#include "support/xm_builder.h"

namespace xmtest {

class PlayerTest : public ::testing::Test {
protected:
    // Loads the module and starts it as the engine's song at 44100 Hz.
    void load(const Module& m) {
        music::prepareOutput(engine, 44100);
        const std::vector<std::uint8_t> bytes = build(m);
        music::LoadReason reason;
        module = music::loadXm(bytes, &reason);
        ASSERT_NE(module, nullptr) << reason.text;
        music::startSong(engine, module);
    }
    // Runs one tick; true when it was a row tick.
    bool tick() {
        const bool row = song().tick == 0;
        music::processTick(engine);
        return row;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // The (order, row) of each of the next `rowCount` row ticks.
    std::vector<std::pair<int, int>> rows(int rowCount, int maxTicks = 10000) {
        std::vector<std::pair<int, int>> seen;
        for (int t = 0; t < maxTicks && static_cast<int>(seen.size()) < rowCount; ++t) {
            if (tick()) seen.emplace_back(song().playingOrder, song().playingRow);
        }
        return seen;
    }
    music::XmChannel& channel(int i) { return engine.channels[i]; }
    music::Voice& voice(int i) { return engine.voices[i]; }
    music::SongState& song() { return engine.song; }

    music::Engine engine;
    std::shared_ptr<const music::XmModule> module;
};

// A module of `channels` channels, one looped instrument, `patterns` patterns of 64
// rows, played in order.
inline Module basicModule(int channels = 2, int patterns = 1, int tempo = 6) {
    Module m;
    m.channels = channels;
    m.tempo = tempo;
    m.patterns.assign(static_cast<std::size_t>(patterns), Pattern{});
    m.orders.clear();
    for (int p = 0; p < patterns; ++p) m.orders.push_back(static_cast<std::uint8_t>(p));
    m.instruments.push_back(simpleInstrument(loopedSample(256)));
    return m;
}

}  // namespace xmtest
