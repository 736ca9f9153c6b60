/*
 * Holds the process-wide player in a function-local static that starts as the silent one.
 * createPlatformSound() picks the compiled-in backend and substitutes silence when none is
 * compiled in or it returns nullptr. enableSound() and setSound() replace the held player. A null
 * player is swapped for silence, so sound() always has a player to dereference.
 */
#include "services/sound.h"

#include <QtGlobal>

#include <atomic>
#include <utility>

namespace fc::services {

Q_LOGGING_CATEGORY(soundLog, "fc.sound", QtInfoMsg)

namespace {

class Silence final : public Sound {
public:
    void timeUp() override {}
    void warning() override {}
    const char* name() const override { return "none"; }
};

std::unique_ptr<Sound>& instance() {
    static std::unique_ptr<Sound> player = std::make_unique<Silence>();
    return player;
}

}  // namespace

std::unique_ptr<Sound> createPlatformSound() {
    std::unique_ptr<Sound> player;
#if defined(Q_OS_WIN)
    player = detail::createWin32Sound();
#elif defined(Q_OS_MACOS)
    player = detail::createMacSound();
#elif defined(FC_HAVE_CANBERRA)
    player = detail::createCanberraSound();
#endif
    // Each backend gives nullptr when its interface is missing at run time.
    if (!player) player = std::make_unique<Silence>();
    return player;
}

Sound& sound() { return *instance(); }

void enableSound() {
    std::unique_ptr<Sound> player = createPlatformSound();
    qCInfo(soundLog, "sound through %s", player->name());
    instance() = std::move(player);
}

void setSound(std::unique_ptr<Sound> player) {
    // Passing nullptr restores silence rather than leaving sound() with nothing to dereference.
    instance() = player ? std::move(player) : std::make_unique<Silence>();
}

}  // namespace fc::services
