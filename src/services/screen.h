#pragma once

#include "services/core/screenchoice.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

namespace fc::services {

// Size of the whole primary screen in pixels (not the work area), asked afresh
// at every call. 0 when there is no screen at all.
int screenWidth();
int screenHeight();

// Where the primary screen's top-left corner lies on the platform's desktop,
// asked afresh at every call. The program's screen coordinates start there, so
// that (0, 0) is the primary screen's corner however the monitors are arranged.
QPoint screenOrigin();

// The platform's screens now, in its order.
std::vector<ScreenInfo> screens();

// Which screens the display covers, as the user chose them (see chooseScreens());
// empty, the default, is the primary screen. Kept as typed and looked up afresh
// at every displayRects(), so that a monitor plugged in later is found.
void setDisplayScreenChoice(const QString& choice);
const QString& displayScreenChoice();

// The whole areas of the chosen screens in the program's screen coordinates, the
// display's own first. A choice that matches no screen any more (its monitor
// was unplugged) falls back to the primary; empty when there is no screen.
std::vector<QRect> displayRects();

}  // namespace fc::services
