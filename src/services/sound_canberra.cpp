// The desktop's event sounds through libcanberra, so that the user's sound theme,
// sound server and volume apply. The library is loaded only when sound is asked
// for, and everything it does happens on a thread of its own: opening the sound
// server connection or decoding a sound may take a while, and the countdown must
// never wait for that.
#include "services/sound.h"

#include <canberra.h>
#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace fc::services::detail {
namespace {

struct Canberra {
    decltype(&::ca_context_create) create;
    decltype(&::ca_context_destroy) destroy;
    decltype(&::ca_context_open) open;
    decltype(&::ca_context_change_props) changeProps;
    decltype(&::ca_context_cache) cache;
    decltype(&::ca_context_play) play;
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Never unloaded: its sound server connection may keep threads of its own.
const Canberra* canberra() {
    static const std::optional<Canberra> loaded = []() -> std::optional<Canberra> {
        void* library = dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_LOCAL);
        Canberra f{};
        if (library == nullptr || !find(library, "ca_context_create", f.create) ||
            !find(library, "ca_context_destroy", f.destroy) ||
            !find(library, "ca_context_open", f.open) ||
            !find(library, "ca_context_change_props", f.changeProps) ||
            !find(library, "ca_context_cache", f.cache) ||
            !find(library, "ca_context_play", f.play)) {
            return std::nullopt;
        }
        return f;
    }();
    return loaded ? &*loaded : nullptr;
}

// Names from the freedesktop sound theme's naming rules, found in the user's
// theme or, failing that, in the freedesktop theme.
constexpr const char* kTimeUpEvent = "alarm-clock-elapsed";
constexpr const char* kWarningEvent = "bell";

class CanberraSound final : public Sound {
public:
    explicit CanberraSound(const Canberra& ca) : ca_(ca), thread_([this] { run(); }) {}
    ~CanberraSound() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void timeUp() override { post(kTimeUpEvent, "时间到"); }
    void warning() override { post(kWarningEvent, "倒计时提醒"); }
    const char* name() const override { return "canberra"; }

private:
    struct Event {
        const char* id;
        const char* description;
    };

    void post(const char* id, const char* description) {
        qCDebug(soundLog, "%s", id);
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back({id, description});
        }
        wake_.notify_one();
    }

    void run() {
        ca_context* context = nullptr;
        if (ca_.create(&context) != CA_SUCCESS) context = nullptr;
        if (context != nullptr) {
            ca_.changeProps(context, CA_PROP_APPLICATION_NAME, "全屏倒计时", CA_PROP_APPLICATION_ID,
                            "fullscreen-countdown", nullptr);
            // Connected and the sounds in the sound server before they are needed:
            // the alarm then starts at once when time is up.
            ca_.open(context);
            for (const char* id : {kTimeUpEvent, kWarningEvent}) {
                ca_.cache(context, CA_PROP_EVENT_ID, id, nullptr);
            }
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            const Event event = queue_.front();
            queue_.pop_front();
            lock.unlock();
            if (context != nullptr) {
                ca_.play(context, 0, CA_PROP_EVENT_ID, event.id, CA_PROP_EVENT_DESCRIPTION,
                         event.description, CA_PROP_MEDIA_ROLE, "event",
                         CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
            }
            lock.lock();
        }
        lock.unlock();
        if (context != nullptr) ca_.destroy(context);
    }

    const Canberra& ca_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Event> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace

std::unique_ptr<Sound> createCanberraSound() {
    const Canberra* ca = canberra();
    if (ca == nullptr) return nullptr;
    return std::make_unique<CanberraSound>(*ca);
}

}  // namespace fc::services::detail
