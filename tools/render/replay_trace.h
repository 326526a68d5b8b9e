#pragma once
// A text trace of the replay: one line per tick and channel with the sequencer's place and the
// channel's pitch, volume, wave and read position, taken after playTick and after that tick's
// frames were mixed. The format is the one of the reference traces in tests/data/vectors, so
// the two can be compared line by line (tickplay-render --trace N MODULE - | diff - vNNN.trace).

#include <cstdint>
#include <functional>
#include <string>

namespace tickplay {
struct Song;

constexpr const char* kTraceHeader = "# tick pos row tpr end | ch per vol step mv fp sw wf env phase";

// The line of one channel after tick `tick` (1-based).
std::string traceLine(const Song& song, uint32_t tick, int channel);

// Plays `ticks` ticks with renderOneTick, the step renderTick repeats, and hands every
// channel's line of every tick to `emit`, channel 0 first.
void traceTicks(Song* song, uint32_t ticks, const std::function<void(const std::string&)>& emit);

}  // namespace tickplay
