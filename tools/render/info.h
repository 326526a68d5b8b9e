#pragma once
// tickplay-render --info [--json] INPUT...: what each module holds, for people and for scripts:
// its title, channels, positions, subsongs with each one's length (played `loops` times, as the
// render would be), and instruments. Text: a block of lines per module. JSON: one object a line.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tickplay::render {

// Exit status: 0, or 1 when an input could not be read or loaded (the others are still printed).
int runInfo(const std::vector<std::string>& inputs, uint32_t loops, bool json, const std::atomic<bool>* stop);

}  // namespace tickplay::render
