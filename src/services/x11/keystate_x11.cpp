#include "services/keystate.h"

// Qt before X11: Xlib's macros (KeyPress, None, Bool...) would break Qt's headers.
#include <QGuiApplication>

#include "services/x11/x11display.h"
#include "services/x11/x11extensions.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Key state from the X server, whichever window has the focus.
//
// "Down now" is asked of the server at each poll. A tap that starts and ends
// between two polls would be missed by that alone, so while watching (the
// display is open) a background thread also listens to XInput2 raw key presses
// on the root window, which the server sends whatever window has the focus and
// even during another client's grab, and remembers those of our keys until the
// next query of that key. Raw events cannot be selected by key, so outside the
// display there is no subscription at all: typing in other programs then never
// wakes this one.
namespace fc::services::detail {
namespace {

using x11::DisplayPtr;
using x11::qtConnection;
using x11::qtDisplay;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct Key {
    int virtualKey;
    KeySym keysym;
    std::vector<KeyCode> codes;  // every key that types this keysym unshifted
};

// Alt, which the poll never asks for itself: F4 counts only without it.
constexpr int kAlt = -1;
constexpr int kAltRight = -2;

using Keys = std::array<Key, 6>;

Keys unmappedKeys() {
    return {{
        {vk::Escape, XK_Escape, {}},
        {vk::F2, XK_F2, {}},
        {vk::F3, XK_F3, {}},
        {vk::F4, XK_F4, {}},
        {kAlt, XK_Alt_L, {}},
        {kAltRight, XK_Alt_R, {}},
    }};
}

bool isAlt(int virtualKey) { return virtualKey == kAlt || virtualKey == kAltRight; }

Keys mapKeys(Display* display) {
    Keys keys = unmappedKeys();
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1,
                                      &perCode);
    if (map != nullptr) {
        for (int code = minCode; code <= maxCode; ++code) {
            const KeySym sym = map[(code - minCode) * perCode];
            for (Key& key : keys) {
                if (sym == key.keysym) {
                    key.codes.push_back(static_cast<KeyCode>(code));
                }
            }
        }
        XFree(map);
    }
    for (Key& key : keys) {
        if (key.codes.empty()) {
            // Only on a shifted level, or not on this keyboard at all (then 0).
            if (const KeyCode code = XKeysymToKeycode(display, key.keysym); code != 0) {
                key.codes.push_back(code);
            }
        }
    }
    return keys;
}

// The server's keymap, one bit per key code, as asked last.
using Keymap = std::array<std::uint8_t, 32>;

bool fetchKeymap(Keymap& keymap) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return false;
    }
    const x11::Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!reply) {
        return false;
    }
    std::copy(std::begin(reply->keys), std::end(reply->keys), keymap.begin());
    return true;
}

// Selects raw key presses on the root window. Returns the XInput opcode, or -1
// when the server has no XInput2.
int selectRawKeyPresses(Display* display) {
    const x11::XInput2* xi = x11::xinput2();
    if (xi == nullptr) {
        return -1;
    }
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        return -1;
    }
    // 2.1 and later deliver raw events during other clients' grabs too.
    int major = 2;
    int minor = 2;
    if (xi->queryVersion(display, &major, &minor) != Success || major < 2) {
        return -1;
    }
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    // Releases too, for Alt: F4 pressed while Alt is held is someone else's.
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{};
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = static_cast<int>(bits.size());
    mask.mask = bits.data();
    xi->selectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Round trip: once we return, every later key press on the server reaches us.
    XSync(display, False);
    return opcode;
}

using KeyCodes = std::bitset<256>;

// The codes of the keys the poll acts on, or of Alt.
KeyCodes codesOf(const Keys& keys, bool alt) {
    KeyCodes codes;
    for (const Key& key : keys) {
        if (isAlt(key.virtualKey) != alt) continue;
        for (const KeyCode code : key.codes) codes.set(code);
    }
    return codes;
}

// Presses of our keys since their last query, by keycode: written by the
// listener, read and cleared by queries.
struct Presses {
    std::mutex mutex;
    std::array<bool, 256> sinceQuery{};  // guarded by mutex

    void clear() {
        const std::lock_guard lock(mutex);
        sinceQuery.fill(false);
    }
};

// The thread that reads raw key presses from a connection of its own; it stops
// and the connection closes when this goes.
class Listener {
public:
    // nullptr when no thread could be started.
    // `altOnly`: the keys whose presses do not count while Alt is held.
    static std::unique_ptr<Listener> start(DisplayPtr events, int xiOpcode, KeyCodes wanted,
                                           KeyCodes alt, KeyCodes altOnly, Presses& presses) {
        std::array<int, 2> fds{};
        if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
            return nullptr;
        }
        return std::unique_ptr<Listener>(new Listener(std::move(events), xiOpcode, wanted, alt,
                                                      altOnly, presses, Fd(fds[0]), Fd(fds[1])));
    }

    ~Listener() {
        // Only our own connection is touched here; Qt's may be gone already.
        const char byte = 1;
        while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        // A connection whose server went away is not closed: Xlib would take the
        // close for a fatal I/O error and end the process from here.
        if (serverGone_) static_cast<void>(events_.release());
    }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    Listener(DisplayPtr events, int xiOpcode, KeyCodes wanted, KeyCodes alt, KeyCodes altOnly,
             Presses& presses, Fd wakeRead, Fd wakeWrite)
        : events_(std::move(events)),
          xiOpcode_(xiOpcode),
          wanted_(wanted),
          alt_(alt),
          altOnly_(altOnly),
          presses_(presses),
          wakeRead_(std::move(wakeRead)),
          wakeWrite_(std::move(wakeWrite)),
          thread_([this] { run(); }) {}

    // The only user of events_ while it runs.
    void run() {
        Display* display = events_.get();
        std::array<pollfd, 2> fds{{
            {ConnectionNumber(display), POLLIN, 0},
            {wakeRead_.get(), POLLIN, 0},
        }};
        for (;;) {
            // XPending also reads whatever has arrived; events Xlib has already
            // queued would never wake poll(), so drain before waiting.
            while (XPending(display) > 0) {
                XEvent event{};
                XNextEvent(display, &event);
                handle(display, event);
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;  // asked to stop
            }
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                serverGone_ = true;  // Xlib would end the process on the next read
                return;
            }
        }
    }

    void handle(Display* display, XEvent& event) {
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != xiOpcode_ ||
            !XGetEventData(display, &cookie)) {
            return;
        }
        if (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease) {
            const int detail = static_cast<const XIRawEvent*>(cookie.data)->detail;
            const bool pressed = cookie.evtype == XI_RawKeyPress;
            // Any other key is dropped here, unlooked at.
            if (detail >= 0 && detail < static_cast<int>(wanted_.size())) {
                const auto code = static_cast<std::size_t>(detail);
                if (alt_.test(code)) {
                    altDown_.set(code, pressed);
                } else if (pressed && wanted_.test(code) &&
                           !(altOnly_.test(code) && altDown_.any())) {
                    const std::lock_guard lock(presses_.mutex);
                    presses_.sinceQuery[code] = true;
                }
            }
        }
        XFreeEventData(display, &cookie);
    }

    DisplayPtr events_;
    bool serverGone_ = false;  // written by the thread, read once it has been joined
    const int xiOpcode_;
    const KeyCodes wanted_;
    const KeyCodes alt_;
    const KeyCodes altOnly_;
    KeyCodes altDown_;  // Alt keys held, as heard
    Presses& presses_;
    Fd wakeRead_;
    Fd wakeWrite_;
    std::thread thread_;  // last: started once everything above exists
};

class X11KeyState final : public KeyState {
public:
    explicit X11KeyState(std::string displayName) : displayName_(std::move(displayName)) {}

    std::uint32_t query(int virtualKey) override {
        mapKeysOnce();
        const Key* key = find(virtualKey);
        if (key == nullptr || key->codes.empty()) {
            return 0;
        }
        bool pressed = false;
        {
            const std::lock_guard lock(presses_.mutex);
            for (const KeyCode code : key->codes) {
                pressed = pressed || presses_.sinceQuery[code];
                presses_.sinceQuery[code] = false;
            }
        }
        bool down = anyDownNow(key->codes);
        if (down && virtualKey == vk::F4) {
            for (const Key& alt : keys_) {
                if (isAlt(alt.virtualKey) && anyDownNow(alt.codes)) down = false;
            }
        }
        return (down ? 0x8000u : 0u) | (pressed ? 1u : 0u);
    }

    void setWatching(bool on) override {
        if (!on) {
            listener_.reset();
            // Nothing heard while watching outlives it.
            presses_.clear();
            return;
        }
        if (listener_) {
            return;
        }
        DisplayPtr events(XOpenDisplay(displayName_.c_str()));
        if (!events) {
            return;  // down-now only
        }
        // Read afresh: the keyboard may have changed since the last display.
        keys_ = mapKeys(events.get());
        mapped_ = true;
        const int xiOpcode = selectRawKeyPresses(events.get());
        if (xiOpcode < 0) {
            return;
        }
        presses_.clear();
        KeyCodes altOnly;
        if (const Key* f4 = find(vk::F4)) {
            for (const KeyCode code : f4->codes) altOnly.set(code);
        }
        listener_ = Listener::start(std::move(events), xiOpcode, codesOf(keys_, false),
                                    codesOf(keys_, true), altOnly, presses_);
    }

    const char* name() const override { return "x11"; }

private:
    // The display's poll asks for its keys at once: they share one keymap,
    // instead of a round trip to the server each. A keymap is reused only for
    // questions asked within a few ms of it, well inside one poll period.
    bool anyDownNow(const std::vector<KeyCode>& codes) {
        const auto now = std::chrono::steady_clock::now();
        if (!keymapValid_ || now - keymapTime_ > kKeymapReuse) {
            keymapValid_ = fetchKeymap(keymap_);
            keymapTime_ = now;
        }
        if (!keymapValid_) {
            return false;
        }
        for (const KeyCode code : codes) {
            if ((keymap_[code / 8] & (1u << (code % 8))) != 0) {
                return true;
            }
        }
        return false;
    }

    // The keys are first mapped when asked for, through Qt's own connection: the
    // display needs them, the settings window's first frame does not.
    void mapKeysOnce() {
        if (mapped_) {
            return;
        }
        if (Display* display = qtDisplay(); display != nullptr) {
            keys_ = mapKeys(display);
            mapped_ = true;
        }
    }

    const Key* find(int virtualKey) const {
        for (const Key& key : keys_) {
            if (key.virtualKey == virtualKey) {
                return &key;
            }
        }
        return nullptr;
    }

    const std::string displayName_;
    Keys keys_ = unmappedKeys();
    bool mapped_ = false;
    static constexpr std::chrono::milliseconds kKeymapReuse{20};
    Keymap keymap_{};
    bool keymapValid_ = false;
    std::chrono::steady_clock::time_point keymapTime_;
    Presses presses_;
    std::unique_ptr<Listener> listener_;  // last: it writes to presses_ until it goes
};

}  // namespace

std::unique_ptr<KeyState> createX11KeyState() {
    // "Down now" is asked on Qt's own connection.
    if (qtConnection() == nullptr) {
        return nullptr;
    }
    // The listener will need a connection of its own to the same server (it
    // blocks on it, and Qt's event queue is not ours to read); none is opened
    // before the display watches.
    Display* display = qtDisplay();
    if (display == nullptr) {
        return nullptr;
    }
    return std::make_unique<X11KeyState>(DisplayString(display));
}

}  // namespace fc::services::detail
