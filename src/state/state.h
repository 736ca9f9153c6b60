#pragma once

#include "display/rules/countdown.h"
#include "services/core/threads.h"
#include "ui/design/colorvalue.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The program state shared by the windows and the countdown worker. It lives for
// the whole process, starts zero-filled and is never saved.
namespace fc::state {

inline const QString kSettingsWindow = QStringLiteral("SettingsWindow");
inline const QString kDisplayWindow = QStringLiteral("DisplayWindow");

// The title modes the settings window offers, in its order (Settings::titleModeText
// holds one); the display scrolls its title in the second.
inline const QString kStillTitleMode = QStringLiteral("活动标题居中不滚动");
inline const QString kScrollingTitleMode = QStringLiteral("活动标题滚动播放");

struct Settings {
    // Read by the countdown worker while the UI thread may write them: atomic, so
    // each value is read and written whole.
    std::atomic<std::int32_t> startMinutes{0};
    std::atomic<std::int32_t> startSeconds{0};
    std::atomic<std::int32_t> flashSeconds{0};
    ui::Color textColor = 0;
    ui::Color backColor = 0;
    // A null text is absent and counts as the empty text.
    QString titleText;
    QString titleSizeText;
    QString titleModeText;
};

// What the command line asks of a run beyond the settings window; all off unless
// given, and then the program is exactly as without them.
struct RunOptions {
    bool overtime = false;                   // count on past the end: +00:01, ...
    std::vector<display::Warning> warnings;  // digit colours from a time left on
    std::optional<int> untilMinuteOfDay;     // count to this time of day (minutes)
};

// Filled by the shell before the first window opens; read on the UI thread.
extern RunOptions StageOptions;

// Filled each time the display is created.
extern Settings CountdownSettings;
// The most recently started countdown worker; 0 until the first start.
extern services::ThreadHandle countdownThread;
// 1 while a countdown runs: set by F2, cleared by F3 and by the end of a run.
extern std::atomic<std::int32_t> isRunning;

// The exit routine: lets go of the setting texts of the last opening.
void ReleaseSettingTexts();

}  // namespace fc::state
