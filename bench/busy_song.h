#pragma once
// The songs the speed targets are measured on: every channel sounding all the time, square
// and filter modulation running, ring modulation on about two notes in five, vibrato and
// script slides on some. Built with the image writer, so any channel count from 4 to 16, any
// wave length and any length of song.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/imagewriter/image_writer.h"

namespace tickplay::bench {

inline image::InstrumentDesc busyInstrument(const char* name, uint8_t waveform, uint8_t modulation, uint8_t ringCommand,
                                            uint8_t ringParam, uint8_t waveLength) {
    image::InstrumentDesc in;
    in.name = name;
    in.volume = 64;
    in.waveLength = waveLength;
    in.attackFrames = 2;
    in.attackVolume = 64;
    in.decayFrames = 10;
    in.decayVolume = 48;
    in.sustainFrames = 255;
    in.releaseFrames = 20;
    in.releaseVolume = 0;
    in.filterLow = 8;
    in.filterHigh = 56;
    in.filterSpeed = 3;
    in.squareLow = 16;
    in.squareHigh = 120;
    in.squareSpeed = 2;
    in.vibratoDelay = 6;
    in.vibratoSpeed = 18;
    in.vibratoDepth = 3;
    in.scriptSpeed = 3;
    // Entry 0 picks the wave, switches the modulation on and maybe starts the ring; entries 1
    // and 2 then slide gently up and down for as long as the note lasts.
    in.script = {
        image::ScriptLine{0, false, waveform, 4, modulation, ringCommand, ringParam},
        image::ScriptLine{0, false, 0, 1, 2, 0, 0},
        image::ScriptLine{0, false, 0, 2, 2, 5, 1},
    };
    return in;
}

constexpr uint8_t kBusyWaveLength = 4;  // wave length code of the busy songs: 64-sample waves
constexpr int kBusyPositions = 8;       // 7.68 s each: a busy song lasts 61.44 s

// `positions` repeats the 8 positions for longer songs.
inline image::ModuleDesc busySong(uint8_t channels, uint8_t waveLength = kBusyWaveLength,
                                  int positions = kBusyPositions) {
    constexpr int kTracks = 8;
    image::ModuleDesc desc;
    desc.title = "busy " + std::to_string(channels);
    desc.channels = channels;
    desc.trackLength = 64;
    desc.mixGain = 40;
    desc.stereoSeparation = 2;
    desc.instruments = {
        busyInstrument("square, width and filter modulation", 3, 0x11, 0, 0, waveLength),
        busyInstrument("saw, filter modulation, triangle ring", 2, 0x10, 7, 0x8D, waveLength),
        busyInstrument("triangle, filter modulation", 1, 0x10, 0, 0, waveLength),
        busyInstrument("noise, filter modulation", 4, 0x10, 0, 0, waveLength),
        busyInstrument("square, width modulation, saw ring", 3, 0x01, 8, 0x81, waveLength),
    };
    desc.tracks.push_back({});  // track 0 stays empty
    for (size_t t = 1; t <= kTracks; ++t) {
        std::vector<image::Row> rows(64);
        for (size_t r = 0; r < 64; r += 4) {
            rows[r].note = static_cast<uint8_t>(13 + (r * 7 + t * 11) % 40);
            rows[r].instrument = static_cast<uint8_t>(1 + (t + r / 4) % 5);
        }
        desc.tracks.push_back(rows);
    }
    for (int p = 0; p < positions; ++p) {
        std::vector<image::PositionChannel> position;
        for (int c = 0; c < channels; ++c)
            position.push_back({static_cast<uint8_t>(1 + (c * 3 + p) % kTracks), static_cast<int8_t>((c % 3) * 5 - 5)});
        desc.positions.push_back(position);
    }
    return desc;
}

inline std::vector<uint8_t> busyImage(uint8_t channels, int positions = kBusyPositions) {
    return image::writeImage(busySong(channels, kBusyWaveLength, positions));
}

// The song where the loop refill weighs most: the busy song on 16 channels with the shortest
// waves (4 samples, so 160 cycles per loop and tick) for 58 positions, 445 s.
constexpr int kLongSongPositions = 58;
inline std::vector<uint8_t> longShortWaveImage() { return image::writeImage(busySong(16, 0, kLongSongPositions)); }

}  // namespace tickplay::bench
