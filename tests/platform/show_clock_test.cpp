// The window's clock without sound: started at rate 0 it counts on its timer
// from the first moment, and never takes the silence for a stalled device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/show_clock.h"

namespace {

std::atomic<int> ticks{0};
void count_tick() { ++ticks; }

TEST(ShowClock, WithoutSoundTheTimerCountsAtOnceAndNoDeviceStalls) {
  using namespace std::chrono_literals;
  ticks = 0;
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  int early = 0;
  bool on_timer = false;
  {
    ShowClock clock;
    clock.start(count_tick, 0);
    on_timer = !clock.played(0); // false: the samples do not count
    // 200 ms make 14 ticks; at least 10 only says the timer runs from the
    // start rather than after a stall watch gives up on the device.
    std::this_thread::sleep_until(start + 200ms);
    early = ticks.load();
    // Past the time a device standing still counts as stalled (0.4 s).
    std::this_thread::sleep_until(start + 600ms);
    clock.stop();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(on_timer) << "the timer counts from the start";
  EXPECT_GE(early, 10) << "ticks in the first 200 ms";
  EXPECT_EQ(err.find("sound device"), std::string::npos) << err;
}

} // namespace
