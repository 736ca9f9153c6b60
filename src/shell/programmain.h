#pragma once

#include <QString>

namespace fc::shell {

// Brings the program up, shows the settings window and runs until it is closed.
// Needs a QApplication. Always returns 0; a failure ends the process instead.
int ProgramMain();

// Process policy, first thing at start: Qt reads and writes no settings file. Its
// colour dialog would otherwise keep its custom colours in one and read them back
// at the next start; now they live as long as the process.
void KeepQtSettingsInProcess();

// The display's screens and sound, as the command line asks (empty and false:
// the primary screen, silent). False, with the list of screens written to
// stderr, when `screen` names none; nothing is changed then.
bool ChooseScreenAndSound(const QString& screen, bool sound);

// Makes the designs of both windows available; nothing is shown. Idempotent.
void PrepareWindows();

}  // namespace fc::shell
