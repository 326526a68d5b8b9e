#pragma once
// The fuzz harness shared by the libFuzzer target and the corpus runner.
#include <cstddef>
#include <cstdint>

namespace tickplay::fuzz {

// Builds the process-wide wave tables; call once before runOne.
void initialize();

// Loads the bytes as a module image; when accepted, starts every subsong in turn, renders a
// bounded number of blocks of each, checks the engine's contracts after every block, and frees
// the song. A broken contract aborts with one line on standard error.
void runOne(const uint8_t* data, size_t size);

}  // namespace tickplay::fuzz
