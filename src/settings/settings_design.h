#pragma once

#include "state/state.h"
#include "ui/design/design.h"

// The settings window's components by their stored names, written here once: the
// design, the display's reading of the entries, the tests and the benchmark all
// refer to them through these.
namespace fc::settings {

inline const ui::Ref kWindow{state::kSettingsWindow, {}};

inline const ui::Ref kStartMinutes{state::kSettingsWindow, QStringLiteral("编辑框1")};
inline const ui::Ref kStartSeconds{state::kSettingsWindow, QStringLiteral("编辑框2")};
inline const ui::Ref kFlashSeconds{state::kSettingsWindow, QStringLiteral("编辑框3")};
inline const ui::Ref kTitle{state::kSettingsWindow, QStringLiteral("编辑框4")};
inline const ui::Ref kTitleSize{state::kSettingsWindow, QStringLiteral("编辑框5")};
inline const ui::Ref kTextColor{state::kSettingsWindow, QStringLiteral("颜色选择器1")};
inline const ui::Ref kBackColor{state::kSettingsWindow, QStringLiteral("颜色选择器2")};
inline const ui::Ref kTitleMode{state::kSettingsWindow, QStringLiteral("组合框1")};
// The button captioned 确定.
inline const ui::Ref kStartButton{state::kSettingsWindow, QStringLiteral("开始计时")};

// Labels, each named after its caption.
inline const ui::Ref kStartTimeLabel{state::kSettingsWindow, QStringLiteral("标签1")};
inline const ui::Ref kMinutesLabel{state::kSettingsWindow, QStringLiteral("标签2")};
inline const ui::Ref kSecondsLabel{state::kSettingsWindow, QStringLiteral("标签3")};
inline const ui::Ref kFlashLabel{state::kSettingsWindow, QStringLiteral("标签4")};
inline const ui::Ref kFlashUnitLabel{state::kSettingsWindow, QStringLiteral("标签5")};
inline const ui::Ref kTextColorLabel{state::kSettingsWindow, QStringLiteral("标签6")};
inline const ui::Ref kBackColorLabel{state::kSettingsWindow, QStringLiteral("标签7")};
inline const ui::Ref kTitleLabel{state::kSettingsWindow, QStringLiteral("标签8")};
inline const ui::Ref kTitleSizeLabel{state::kSettingsWindow, QStringLiteral("标签9")};
inline const ui::Ref kKeysLabel{state::kSettingsWindow, QStringLiteral("标签10")};

}  // namespace fc::settings
