// The order of the player's list: as given or shuffled, once or again and again, and the step
// back of the previous-track key.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/play_order.h"

namespace tickplay {
namespace {

std::vector<size_t> takeAll(PlayOrder* order, size_t most) {
    std::vector<size_t> taken;
    size_t track = 0;
    while (taken.size() < most && order->next(&track)) {
        taken.push_back(track);
        order->played();
    }
    return taken;
}

TEST(PlayOrder, InOrderOnceOrRepeated) {
    PlayOrder once(3, false, false, 1);
    EXPECT_EQ(takeAll(&once, 10), (std::vector<size_t>{0, 1, 2}));
    PlayOrder repeated(2, false, true, 1);
    EXPECT_EQ(takeAll(&repeated, 5), (std::vector<size_t>{0, 1, 0, 1, 0}));
}

TEST(PlayOrder, AShuffleTakesEachTrackOnceAPass) {
    PlayOrder order(20, true, true, 42);
    std::vector<size_t> pass = takeAll(&order, 20);
    std::vector<size_t> sorted = pass;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < 20; ++k) EXPECT_EQ(sorted[k], k);
}

TEST(PlayOrder, PreviousStepsBackWithinThePass) {
    PlayOrder order(3, false, true, 1);
    size_t track = 9;
    EXPECT_FALSE(order.previous(&track));  // nothing played yet
    ASSERT_TRUE(order.next(&track));
    EXPECT_FALSE(order.previous(&track));  // the first place: nothing before it
    EXPECT_EQ(order.place(), 1u);
    ASSERT_TRUE(order.next(&track));
    ASSERT_TRUE(order.next(&track));
    EXPECT_EQ(track, 2u);
    ASSERT_TRUE(order.previous(&track));
    EXPECT_EQ(track, 1u);
    EXPECT_EQ(order.place(), 2u);
    ASSERT_TRUE(order.next(&track));  // on again from there
    EXPECT_EQ(track, 2u);
    order.played();
    ASSERT_TRUE(order.next(&track));  // the next pass
    EXPECT_EQ(track, 0u);
    EXPECT_FALSE(order.previous(&track));  // a pass's first place, also after the first pass
}

}  // namespace
}  // namespace tickplay
