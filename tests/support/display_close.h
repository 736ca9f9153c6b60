#pragma once
// For tests of what the display lets go of when it goes: the ways it can go, and a
// key state whose ESC the test holds down.
#include "display/display.h"
#include "services/keystate.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QMetaType>
#include <QWidget>

#include <cstdint>

namespace fc::testsupport {

// Reports ESC while `escape` is set, and records whether the poll watches the keys.
class EscapeKey final : public services::KeyState {
public:
    std::uint32_t query(int vk) override {
        return vk == services::vk::Escape && escape ? 0x8000u : 0u;
    }
    void setWatching(bool on) override { watching = on; }
    bool escape = false;
    bool watching = false;
};

enum class CloseWay { Escape, WindowClosed, ProgramEnd };

// Closes the open display the given way; `keys` is the installed key state.
inline void closeDisplay(CloseWay way, EscapeKey& keys) {
    switch (way) {
        case CloseWay::Escape:
            keys.escape = true;
            display::OnKeyPollTick();
            keys.escape = false;
            break;
        case CloseWay::WindowClosed:
            // As a window manager's close request arrives.
            ui::Layer::instance().widget({state::kDisplayWindow, {}})->close();
            break;
        case CloseWay::ProgramEnd:
            // What the application's destruction runs with windows still open.
            ui::Layer::instance().closeAll();
            break;
    }
}

}  // namespace fc::testsupport

Q_DECLARE_METATYPE(fc::testsupport::CloseWay)
