#pragma once

#include "cli/options.h"

#include <optional>

namespace fc::shell {

// Brings the program up, shows the settings window and runs until it is closed,
// or until SIGTERM, SIGINT or SIGHUP closes its windows in turn; before it
// returns, its windows and platform objects are gone. Options from the command
// line fill the window and may open the display at once; without them the
// program starts as it always has. Needs a QApplication. Returns 0, 1 when the
// remote control asked for cannot listen, or 2 when --screen names no screen;
// another failure ends the process instead.
int ProgramMain(const std::optional<cli::Options>& options = std::nullopt);

// The display's screens and sound, as the command line asks (empty and false:
// the primary screen, silent). False, with the list of screens written to
// standard error, when `screen` names none; nothing is changed then.
bool ChooseScreenAndSound(const QString& screen, bool sound);

// Process policy, first thing at start: Qt reads and writes no settings file. Its
// colour dialog would otherwise keep its custom colours in one and read them back
// at the next start; now they live as long as the process.
void KeepQtSettingsInProcess();

// Makes the designs of both windows available; nothing is shown. Idempotent.
void PrepareWindows();

}  // namespace fc::shell
