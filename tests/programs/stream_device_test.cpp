// The device semantics the playback loop relies on, on the threaded device base: buffers
// finish in order, release answers "still playing" until then, the event is set after each,
// reset finishes everything queued, and close plays out unless reset.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/stream_device.h"
#include "audio/system_event.h"

namespace tickplay::audio {
namespace {

// A stream that plays a buffer only when the test lets it.
class GatedStream final : public StreamDevice {
public:
    std::atomic<int> permits{0};
    std::atomic<int> played{0};
    std::atomic<int> drops{0};
    int closedWithPlayOut = -1;

protected:
    Error openStream(const PcmFormat&) override { return {}; }
    void playBuffer(const uint8_t*, uint32_t) override {
        while (!resetPending()) {
            int left = permits.load();
            if (left > 0 && permits.compare_exchange_weak(left, left - 1)) {
                played.fetch_add(1);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void dropStream() override { drops.fetch_add(1); }
    void closeStream(bool playOut) override { closedWithPlayOut = playOut ? 1 : 0; }
};

constexpr PcmFormat kFormat = {1, 2, 44100, 176400, 4, 16};

class StreamDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 4; ++k) {
            headers_[k].data = bytes_[k];
            headers_[k].length = sizeof bytes_[k];
        }
        ASSERT_EQ(device_.open(kFormat, &event_).message, "");
    }
    void queue(int k) {
        device_.prepare(&headers_[k]);
        device_.write(&headers_[k]);
    }
    // Waits as the playback loop does: release first, wait only while still playing.
    void waitUntilFree(int k) {
        while (device_.release(&headers_[k]) == ReleaseResult::StillPlaying) {
            event_.wait();
            event_.reset();
        }
    }

    GatedStream device_;
    SystemEvent event_;
    uint8_t bytes_[4][16] = {};
    BufferHeader headers_[4];
};

TEST_F(StreamDeviceTest, BuffersFinishInOrderAndReleaseWaitsForThem) {
    for (int k = 0; k < 3; ++k) queue(k);
    EXPECT_EQ(device_.release(&headers_[0]), ReleaseResult::StillPlaying);
    EXPECT_EQ(device_.release(&headers_[2]), ReleaseResult::StillPlaying);
    device_.permits = 1;
    event_.wait();  // set once buffer 0 is done
    event_.reset();
    EXPECT_EQ(device_.release(&headers_[0]), ReleaseResult::Free);
    EXPECT_EQ(device_.release(&headers_[1]), ReleaseResult::StillPlaying);
    device_.permits = 2;
    waitUntilFree(2);
    EXPECT_EQ(device_.release(&headers_[1]), ReleaseResult::Free);
    EXPECT_EQ(device_.played.load(), 3);
    device_.close();
    EXPECT_EQ(device_.closedWithPlayOut, 1);
}

TEST_F(StreamDeviceTest, ResetFinishesEveryQueuedBufferWithoutPlayingIt) {
    for (int k = 0; k < 4; ++k) queue(k);
    device_.reset();
    for (int k = 0; k < 4; ++k) waitUntilFree(k);
    EXPECT_EQ(device_.played.load(), 0);
    EXPECT_EQ(device_.drops.load(), 1);
    device_.close();
    EXPECT_EQ(device_.closedWithPlayOut, 0);
}

TEST_F(StreamDeviceTest, PlaysOnAfterAReset) {
    queue(0);
    device_.reset();
    waitUntilFree(0);
    queue(1);
    device_.permits = 1;
    waitUntilFree(1);
    EXPECT_EQ(device_.played.load(), 1);
    device_.close();
    EXPECT_EQ(device_.closedWithPlayOut, 1);
}

TEST_F(StreamDeviceTest, UnqueuedBufferIsFree) {
    EXPECT_EQ(device_.release(&headers_[3]), ReleaseResult::Free);
    device_.close();
}

}  // namespace
}  // namespace tickplay::audio
