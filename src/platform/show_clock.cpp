/*
 * Runs one DeviceTickClock under a mutex, so the audio callback's played-sample reports and a
 * worker thread that gives the timer's ticks and watches for stalls share one count. start
 * launches run on that thread; stop clears running_, wakes the thread and joins it. Every entry
 * takes mutex_, and ticks are handed out while it is held, so a tick callback must not call back
 * into this object.
 */
#include "platform/show_clock.h"

#include <cstdio>

namespace {

// How often the thread looks for a stalled device while the samples count.
constexpr auto kStallWatchPeriod = std::chrono::milliseconds(50);

} // namespace

void ShowClock::start(TickCallback tick, uint64_t rate) {
  // Joins any thread from an earlier start before its state is replaced.
  stop();
  std::lock_guard lock(mutex_);
  origin_ = Clock::now();
  clock_ = DeviceTickClock(rate, 0);
  // With rate 0 no samples will ever come, so the device counts as lost from time 0 and the timer
  // runs from the origin.
  if (rate == 0) clock_.lose_device(0);
  tick_ = tick;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void ShowClock::stop() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool ShowClock::played(uint64_t samples) {
  std::lock_guard lock(mutex_);
  if (!running_) return true;
  hand_out(clock_.played(samples, now_us()));
  // False tells the audio callback that the timer now counts and the device should get silence.
  return !clock_.on_timer();
}

bool ShowClock::lose_device() {
  std::lock_guard lock(mutex_);
  if (!running_ || !clock_.lose_device(now_us())) return false;
  // Wakes run so it waits for the timer's next tick instead of the stall-watch period.
  wake_.notify_all();
  return true;
}

void ShowClock::pause(bool paused) {
  {
    std::lock_guard lock(mutex_);
    if (paused)
      clock_.pause(now_us());
    else
      clock_.resume(now_us());
  }
  wake_.notify_all();
}

bool ShowClock::step_timer() {
  std::lock_guard lock(mutex_);
  if (!running_ || !clock_.on_timer()) return false;
  hand_out(clock_.step_timer());
  return true;
}

void ShowClock::go_to_tick(uint64_t tick) {
  std::lock_guard lock(mutex_);
  clock_.go_to_tick(tick, now_us());
}

uint64_t ShowClock::samples_for_next_tick() {
  std::lock_guard lock(mutex_);
  return clock_.samples_for_next_tick();
}

uint64_t ShowClock::now_us() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin_).count());
}

void ShowClock::hand_out(uint64_t ticks) {
  for (; ticks > 0; --ticks)
    if (tick_) tick_();
}

void ShowClock::run() {
  std::unique_lock lock(mutex_);
  while (running_) {
    const uint64_t now = now_us();
    if (clock_.stalled(now) && clock_.lose_device(now)) {
      std::fputs("snowfall: the sound device stopped playing; the show goes on without sound\n",
                 stderr);
      std::fflush(stderr);
    }
    hand_out(clock_.timed(now));
    // Example: on the timer with 3 ticks done, the next wake is origin_ plus ceil(4 x 1,000,000 /
    // 70) = 57,143 µs. Otherwise the thread checks for a stall every 50 ms.
    const auto wake = clock_.on_timer() && !clock_.paused()
                          ? origin_ + std::chrono::microseconds(clock_.next_timed_tick_us())
                          : Clock::now() + kStallWatchPeriod;
    // The wait releases the mutex, so played and pause can run; early wakes just go round the loop
    // again.
    wake_.wait_until(lock, wake);
  }
}
