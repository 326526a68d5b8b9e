#pragma once
// The order in which the player's list of tracks plays: as given, or shuffled (each track once
// in every pass through the list), once, or again and again with --repeat until stopped. A
// pass in which no track could be played ends the repeating: a list whose every track is
// refused does not turn for ever.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tickplay {

class PlayOrder {
public:
    // `seed` chooses the shuffles (the player takes it from std::random_device).
    PlayOrder(size_t tracks, bool shuffle, bool repeat, uint64_t seed);

    // The index of the next track to try, or false when the list is done.
    bool next(size_t* track);
    // Steps back to the track before the one next() gave last, in this pass, and gives it; false,
    // and nothing changed, at the first place of a pass.
    bool previous(size_t* track);
    // The track next() gave last was played (not refused).
    void played() { playedThisPass_ = true; }
    // Where the track next() gave last stands in this pass: 1 for the first.
    size_t place() const { return at_; }

private:
    void startPass();

    std::vector<size_t> order_;  // this pass: a permutation of 0..tracks - 1
    size_t at_ = 0;              // the next place in order_
    bool shuffle_;
    bool repeat_;
    bool playedThisPass_ = false;
    bool started_ = false;
    std::mt19937_64 random_;
};

}  // namespace tickplay
