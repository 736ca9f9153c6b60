#pragma once

#include "shell/state.h"
#include "ui/design.h"

// The settings window's components by their stored names, written here once: the
// design, the display's reading of the entries, the tests and the benchmark all
// refer to them through these.
namespace fc::settings {

inline const ui::Ref kWindow{shell::kSettingsWindow, {}};

// Entries.
inline const ui::Ref kStartMinutes{shell::kSettingsWindow, QStringLiteral("编辑框1")};
inline const ui::Ref kStartSeconds{shell::kSettingsWindow, QStringLiteral("编辑框2")};
inline const ui::Ref kFlashSeconds{shell::kSettingsWindow, QStringLiteral("编辑框3")};
inline const ui::Ref kTitle{shell::kSettingsWindow, QStringLiteral("编辑框4")};
inline const ui::Ref kTitleSize{shell::kSettingsWindow, QStringLiteral("编辑框5")};
inline const ui::Ref kTextColor{shell::kSettingsWindow, QStringLiteral("颜色选择器1")};
inline const ui::Ref kBackColor{shell::kSettingsWindow, QStringLiteral("颜色选择器2")};
inline const ui::Ref kTitleMode{shell::kSettingsWindow, QStringLiteral("组合框1")};
// The button captioned 确定.
inline const ui::Ref kStartButton{shell::kSettingsWindow, QStringLiteral("开始计时")};

// Labels, each named after its caption.
inline const ui::Ref kStartTimeLabel{shell::kSettingsWindow, QStringLiteral("标签1")};
inline const ui::Ref kMinutesLabel{shell::kSettingsWindow, QStringLiteral("标签2")};
inline const ui::Ref kSecondsLabel{shell::kSettingsWindow, QStringLiteral("标签3")};
inline const ui::Ref kFlashLabel{shell::kSettingsWindow, QStringLiteral("标签4")};
inline const ui::Ref kFlashUnitLabel{shell::kSettingsWindow, QStringLiteral("标签5")};
inline const ui::Ref kTextColorLabel{shell::kSettingsWindow, QStringLiteral("标签6")};
inline const ui::Ref kBackColorLabel{shell::kSettingsWindow, QStringLiteral("标签7")};
inline const ui::Ref kTitleLabel{shell::kSettingsWindow, QStringLiteral("标签8")};
inline const ui::Ref kTitleSizeLabel{shell::kSettingsWindow, QStringLiteral("标签9")};
inline const ui::Ref kKeysLabel{shell::kSettingsWindow, QStringLiteral("标签10")};

}  // namespace fc::settings
