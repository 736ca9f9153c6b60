#include "shell/endsignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

namespace fc::shell {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while nothing is watched.
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free fd");

extern "C" void onEndSignal(int) {
    const int saved = errno;
    const int fd = g_wakeWrite.load();
    const char byte = 1;
    // Non-blocking: with the pipe full, a request is already waiting.
    if (fd >= 0) static_cast<void>(::write(fd, &byte, 1));
    errno = saved;
}

}  // namespace

struct EndOnSignals::Impl {
    std::function<void()> request;
    std::array<int, 2> fds{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;  // a pipe, not a socket, despite the name
    std::array<struct sigaction, kSignals.size()> previous{};
    std::array<bool, kSignals.size()> installed{};
};

EndOnSignals::EndOnSignals(std::function<void()> request) : d_(std::make_unique<Impl>()) {
    d_->request = std::move(request);
    if (::pipe(d_->fds.data()) != 0) return;  // signals end it as before
    for (const int fd : d_->fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    d_->notifier = std::make_unique<QSocketNotifier>(d_->fds[0], QSocketNotifier::Read);
    QObject::connect(d_->notifier.get(), &QSocketNotifier::activated, d_->notifier.get(),
                     [impl = d_.get()] {
                         std::array<char, 64> bytes{};
                         while (::read(impl->fds[0], bytes.data(), bytes.size()) > 0) {
                         }
                         if (impl->request) impl->request();
                     });
    g_wakeWrite.store(d_->fds[1]);
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the program's own calls need not retry.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &d_->previous[i]);
        // A signal the program was started ignoring (nohup, a background job's
        // SIGINT) stays ignored.
        if (d_->previous[i].sa_handler == SIG_IGN) continue;
        sigaction(kSignals[i], &action, nullptr);
        d_->installed[i] = true;
    }
}

EndOnSignals::~EndOnSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (d_->installed[i]) sigaction(kSignals[i], &d_->previous[i], nullptr);
    }
    g_wakeWrite.store(-1);
    d_->notifier.reset();
    for (const int fd : d_->fds) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace fc::shell
