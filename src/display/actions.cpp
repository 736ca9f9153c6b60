#include "display/actions.h"

#include "display/display.h"
#include "display/display_design.h"
#include "services/core/threads.h"
#include "state/state.h"
#include "ui/layer/layer.h"

#include <QTimer>

namespace fc::display {
namespace {

using ui::Layer;
using ui::Prop;

bool displayOpen() { return Layer::instance().isOpen(state::kDisplayWindow); }

}  // namespace

bool StartCountdown() {
    if (!displayOpen()) return false;
    if (RunPaused()) {
        ResumeRun();
        return true;
    }
    if (state::isRunning != 0) return false;
    // The last run is over (its end has landed, or it was ended): let go of it
    // before its handle is overwritten.
    ui::Layer::instance().endThread(state::countdownThread);
    // Only a worker that exists is running: a failed start must not lock F2 out.
    return StartRun();
}

bool PauseOrResume() {
    if (!displayOpen()) return false;
    if (RunPaused()) {
        ResumeRun();
        return true;
    }
    if (state::isRunning == 0) return false;
    return PauseRun();
}

bool ResetCountdown() {
    if (!displayOpen()) return false;
    state::isRunning = 0;
    ShowStartTime();
    // A reset display rests in its own colour: a flash left running would go on
    // at rest and make the next run flash from its first second.
    Layer::instance().writeNumber(kFlashTimer, Prop::Period, 0);
    Layer::instance().writeNumber(kPanel, Prop::TextColor, DigitColor());
    return true;
}

bool CloseDisplay() {
    if (!displayOpen()) return false;
    ui::Layer::instance().endThread(state::countdownThread);
    // The run is over: the next display must answer F2 at once.
    state::isRunning = 0;
    Layer::instance().destroy(state::kDisplayWindow);
    return true;
}

void OpenDisplay(std::function<void()> whenOpen) {
    // Checked again when the load is due: a second call made before the first
    // one's load finds the display there by then.
    if (Layer::instance().exists(state::kDisplayWindow)) return;
    QTimer::singleShot(0, [whenOpen = std::move(whenOpen)] {
        Layer& layer = Layer::instance();
        if (layer.exists(state::kDisplayWindow) || !layer.isOpen(state::kSettingsWindow)) return;
        // Queued before the load, so it runs in the display's own event loop, once
        // the display has been created and shown.
        if (whenOpen) QTimer::singleShot(0, whenOpen);
        layer.load(state::kDisplayWindow, true);
    });
}

}  // namespace fc::display
