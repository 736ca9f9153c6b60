#pragma once

#include "state/state.h"
#include "ui/design/design.h"

// The display's components by their stored names, written here once: the design,
// the display's handlers, the tests and the benchmark all refer to them through these.
namespace fc::display {

inline const ui::Ref kWindow{state::kDisplayWindow, {}};

inline const ui::Ref kBand{state::kDisplayWindow, QStringLiteral("标签1")};   // the title
inline const ui::Ref kPanel{state::kDisplayWindow, QStringLiteral("标签2")};  // the time
inline const ui::Ref kScrollTimer{state::kDisplayWindow, QStringLiteral("时钟1")};
inline const ui::Ref kKeyPollTimer{state::kDisplayWindow, QStringLiteral("时钟2")};
inline const ui::Ref kFlashTimer{state::kDisplayWindow, QStringLiteral("时钟3")};

}  // namespace fc::display
