// The kit's periodic timer. Real time: its own thread calls the callback at absolute deadlines
// (no drift). Virtual time: the callbacks that fell due run at each yield, exactly
// floor(k x rate / fps) after k frames.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"

namespace {

struct TimerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    uint32_t rateMilliHz = 0;
    void (*tick)() = nullptr;
    uint64_t virtualStartFrame = 0;
    uint64_t virtualTicksRun = 0;
    uint64_t hostStartMicros = 0;
    uint64_t startShowMicros = 0;  // the show clock when the timer started (tick 0)
};
// Never destroyed: a process ended by exit() elsewhere (a library giving up) must not run into
// the destructor of a thread that is still joinable.
TimerState& Timer = *new TimerState;

// Tick k (counted from 1) falls due at start + k / rate.
void TimerThreadMain(uint32_t rateMilliHz, void (*tick)(), MachineSteadyClock::time_point start,
                     uint64_t ticksDone) {
    std::unique_lock<std::mutex> lock(Timer.mutex);
    for (uint64_t k = ticksDone + 1;; ++k) {
        // Absolute deadlines: a late wake-up runs the missed ticks at once instead of drifting.
        const auto deadline =
            start + std::chrono::nanoseconds(MulDiv(k, 1000000000000ull, rateMilliHz));
        if (Timer.wake.wait_until(lock, deadline, [] { return Timer.stop; })) {
            return;
        }
        lock.unlock();
        tick();
        lock.lock();
        Timer.virtualTicksRun = k;  // where a halted timer goes on from
        if (Timer.stop) {
            return;
        }
    }
}

}  // namespace

uint32_t TimerRate() {
    std::lock_guard<std::mutex> lock(Timer.mutex);
    return Timer.rateMilliHz;
}

void TimerRunDueVirtualTicks(uint64_t frame, uint64_t now) {
    void (*tick)() = nullptr;
    uint64_t count = 0;
    {
        std::lock_guard<std::mutex> lock(Timer.mutex);
        if (!Timer.tick || Timer.rateMilliHz == 0 || Timer.thread.joinable()) {
            return;
        }
        const uint64_t due =
            ClockIsHostKept()
                ? MulDiv(now - std::min(now, Timer.hostStartMicros), Timer.rateMilliHz, 1000000000)
                : MulDiv(frame - Timer.virtualStartFrame, Timer.rateMilliHz,
                         uint64_t{MachineVirtualFps()} * 1000);
        // A host clock that stepped back runs nothing until it is past the last tick run.
        if (due <= Timer.virtualTicksRun) {
            return;
        }
        count = due - Timer.virtualTicksRun;
        Timer.virtualTicksRun = due;
        tick = Timer.tick;
    }
    for (uint64_t i = 0; i < count; ++i) {
        tick();
    }
}

void TimerGoReal() {
    std::lock_guard<std::mutex> lock(Timer.mutex);
    if (!Timer.tick || Timer.rateMilliHz == 0 || Timer.thread.joinable()) {
        return;
    }
    if (ClockIsHostKept()) {
        // The yields go on running it, against the host's clock from the same start.
        Timer.hostStartMicros = Timer.startShowMicros;
        return;
    }
    // The timer started at startShowMicros on the show clock, which the real clock now
    // continues: its deadlines go on from there.
    const auto start = ClockRealEpoch() + std::chrono::microseconds(Timer.startShowMicros);
    Timer.thread =
        std::thread(TimerThreadMain, Timer.rateMilliHz, Timer.tick, start, Timer.virtualTicksRun);
}

void MachineStartTimer(uint32_t rateMilliHz, void (*tick)()) {
    MachineStopTimer();
    std::lock_guard<std::mutex> lock(Timer.mutex);
    Timer.rateMilliHz = rateMilliHz;
    Timer.tick = tick;
    Timer.stop = false;
    Timer.virtualStartFrame = ClockVirtualFrames();
    Timer.virtualTicksRun = 0;
    Timer.hostStartMicros = ShowClockMicros();
    Timer.startShowMicros = Timer.hostStartMicros;
    if (!MachineClockIsVirtual() && !ClockIsHostKept() && tick && rateMilliHz > 0) {
        Timer.thread =
            std::thread(TimerThreadMain, rateMilliHz, tick, MachineSteadyClock::now(), uint64_t{0});
    }
}

void MachineStopTimer() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(Timer.mutex);
        Timer.stop = true;
        Timer.tick = nullptr;
        thread = std::move(Timer.thread);
    }
    Timer.wake.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // stopped from its own callback: it ends after this tick
        } else {
            thread.join();
        }
    }
}

void TimerHalt(bool rewind) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(Timer.mutex);
        Timer.stop = true;
        thread = std::move(Timer.thread);
    }
    Timer.wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard<std::mutex> lock(Timer.mutex);
    Timer.stop = false;
    if (rewind) {
        // As if it had started with the music, at 0 on a new virtual clock.
        Timer.virtualStartFrame = 0;
        Timer.virtualTicksRun = 0;
        Timer.hostStartMicros = 0;
        Timer.startShowMicros = 0;
    }
}
