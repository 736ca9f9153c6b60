#pragma once

#include <functional>

// What can be done to the display, in one place for every way of asking: its keys,
// the command line and the remote control all call these.
namespace fc::display {

// F2: starts a run from the start time, or resumes a paused one. Does nothing
// during a run or while the display is not open. True when it acted.
bool StartCountdown();

// F4: pauses a run (the time stays, a flash stops in the digits' colour) or
// resumes a paused one with the running time it had left. Does nothing before a
// run, after its end or while the display is not open. True when it acted.
bool PauseOrResume();

// F3: stops the run and shows the start time again, in the text colour (or the
// warning colour the start time is in). Does
// nothing while the display is not open. True when it acted.
bool ResetCountdown();

// ESC: stops the run and closes the display; the settings window keeps its
// entries. Does nothing while the display is not open. True when it acted.
bool CloseDisplay();

// 确定: opens the display modally, from the event loop rather than inside the
// caller (the modal load runs a nested event loop until the display is closed).
// `whenOpen` runs once the display is up. Does nothing when the display is open,
// or has been opened by the time the load is due (a second call before the
// first has loaded), or when the settings window is gone by then.
void OpenDisplay(std::function<void()> whenOpen = {});

}  // namespace fc::display
