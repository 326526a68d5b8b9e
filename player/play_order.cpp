/*
 * Walks a list of track numbers pass by pass, with at_ as the one cursor that next() and
 * previous() both move.
 */
#include "player/play_order.h"

#include <algorithm>
#include <numeric>

namespace tickplay {

PlayOrder::PlayOrder(size_t tracks, bool shuffle, bool repeat, uint64_t seed)
    : order_(tracks), shuffle_(shuffle), repeat_(repeat), random_(seed) {}

void PlayOrder::startPass() {
    std::iota(order_.begin(), order_.end(), size_t{0});
    // The generator runs on between passes and does not start again from the seed.
    if (shuffle_) std::shuffle(order_.begin(), order_.end(), random_);
    at_ = 0;
    playedThisPass_ = false;
    started_ = true;
}

bool PlayOrder::next(size_t* track) {
    if (!started_) startPass();
    if (at_ == order_.size()) {
        if (!repeat_ || !playedThisPass_) return false;
        startPass();
    }
    if (order_.empty()) return false;
    *track = order_[at_++];
    return true;
}

bool PlayOrder::previous(size_t* track) {
    if (at_ < 2) return false;
    // With at_ 3 this goes to 1, gives order_[1] and leaves at_ 2.
    at_ -= 2;
    *track = order_[at_++];
    return true;
}

}  // namespace tickplay
