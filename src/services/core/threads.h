#pragma once

#include "services/core/clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The countdown worker: started and ended from the UI thread. Ending is
// cooperative but immediate: the worker only ever blocks in waitUntil()/waitMs(),
// which wake at once on an end request, and it never waits for the UI thread, so
// endThread() can join it without any risk of a deadlock.
namespace fc::services {

using ThreadHandle = std::uint32_t;  // 0 stands for no thread

// Starts `entry` on a new thread. Returns 0 when no thread could be made.
ThreadHandle startThread(std::function<void()> entry);

// How endThread() found the worker.
enum class Ended {
    NotRunning,  // a handle of 0, an unknown one or one already ended: nothing done
    Stopped,     // it was still at work and has been stopped
    Finished,    // it had returned on its own before the request
};

// Ends the thread: once this returns, it runs none of its remaining steps. A handle
// of 0, an unknown handle or one already ended is ignored. What the worker handed to
// other threads is the caller's to settle: it belongs to a completed run only when
// the worker Finished (the window layer's Layer::endThread does that for its writes).
Ended endThread(ThreadHandle handle);

// The handle of the calling worker, 0 on any other thread.
ThreadHandle currentThread();

// True once the calling worker has been asked to end.
bool stopRequested();

// Sleeps until `deadline` has passed (strictly), or until the worker is ended.
// Returns false when it was ended.
bool waitUntil(Clock::TimePoint deadline);

// Waits n milliseconds; n <= 0 returns at once.
bool waitMs(int n);

// Test hook: makes the next thread starts fail as a full system would.
void failThreadStartsForTesting(bool fail);

// Number of workers still running (tests).
int liveThreadCount();

// Number of workers the registry keeps: those not yet ended, running or not (tests).
std::size_t workerEntryCount();

}  // namespace fc::services
