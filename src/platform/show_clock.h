// The window's 70 Hz tick as a running show meets it: counted from the
// samples the sound device has played (the audio callback hands them over)
// and, without sound or once the device is lost, by a thread of its own, all
// through one DeviceTickClock. The thread also watches for a device whose
// played-sample count stands still, and says on stderr when it takes over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/tick_clock.h"

class ShowClock {
public:
  ShowClock() = default;
  ShowClock(const ShowClock &) = delete;
  ShowClock &operator=(const ShowClock &) = delete;
  ~ShowClock() { stop(); }

  // Starts the count: from played samples at `rate`, or with `rate` 0 (no
  // sound) from the timer at once. `tick` is called once per tick.
  void start(TickCallback tick, uint64_t rate);
  // Ends the count; no tick comes after it returns.
  void stop();

  // The device has played `samples` in all; false once the timer counts.
  bool played(uint64_t samples);

  // The device is gone: the timer counts from the tick reached. False when
  // it already did (or nothing counts).
  bool lose_device();

  // The music paused or resumed on purpose: while paused the count holds and
  // a device that plays nothing is no stalled one.
  void pause(bool paused);
  // While paused on the timer: its next tick at once; false when the samples
  // count (the caller renders the next tick's samples unheard instead).
  bool step_timer();
  // The music goes on from tick `tick`'s first sample.
  void go_to_tick(uint64_t tick);
  // The samples the device must have played for the next tick.
  uint64_t samples_for_next_tick();

private:
  using Clock = std::chrono::steady_clock;
  uint64_t now_us() const;
  void hand_out(uint64_t ticks);
  void run();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  Clock::time_point origin_{};
  DeviceTickClock clock_{0, 0};
  TickCallback tick_ = nullptr;
};
