#pragma once

#include <functional>
#include <memory>

namespace fc::shell {

// While it lives, SIGTERM, SIGINT and SIGHUP (the session logging out, a terminal
// closed or interrupted, a service manager stopping the program) no longer end
// the process on the spot: `request` runs on the UI thread, from the event loop,
// and ends the program its own way. The signal handler only writes a byte down a
// pipe the event loop watches. Every later signal asks again (a logout may send
// SIGTERM and SIGHUP back to back). Where the platform has no such signals,
// nothing is watched. Make it on the UI thread, after the QApplication.
class EndOnSignals {
public:
    explicit EndOnSignals(std::function<void()> request);
    ~EndOnSignals();
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace fc::shell
