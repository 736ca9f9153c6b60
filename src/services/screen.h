#pragma once

#include <QPoint>

namespace fc::services {

// Size of the whole primary screen in pixels (not the work area), asked afresh
// at every call. 0 when there is no screen at all.
int screenWidth();
int screenHeight();

// Where the primary screen's top-left corner lies on the platform's desktop,
// asked afresh at every call. The program's screen coordinates start there, so
// that (0, 0) is the primary screen's corner however the monitors are arranged.
QPoint screenOrigin();

}  // namespace fc::services
