#pragma once

#include "settings/entryvalues.h"
#include "ui/design/design.h"

#include <QStringList>

// The start-up window, where every setting of a countdown is entered.
namespace fc::settings {

// The window as it is at start.
ui::WindowDesign SettingsWindowDesign();

// What the window holds, read through the layer as the display reads it: texts as
// they stand (an empty box reads as a null text), colours as picked.
struct Entries {
    QString startMinutes;
    QString startSeconds;
    QString flashSeconds;
    ui::Color textColor = 0;
    ui::Color backColor = 0;
    QString title;
    QString titleSize;
    QString titleMode;  // the combo box's selected entry
};

// Reads every entry; the window must be open.
Entries ReadEntries();

// Writes the given values into the open window as a user would put them there: a
// box takes its text as if pasted over its whole content (refused whole when it
// would pass the box's length limit) and tidied as when the focus leaves it; the
// pickers and the title mode take what they are given. Returns the names of the
// values a box refused, by their command-line names ("seconds", "flash"...);
// those boxes keep what they held.
QStringList ApplyEntries(const EntryValues& values);

// Stores the design with the layer.
void RegisterSettingsWindow();

// 确定: opens the display modally; returns once it has been closed.
void OnStartClicked();

}  // namespace fc::settings
