#pragma once

#include <QString>
#include <QStringList>

// The program's arguments and its console, before any application object exists:
// --help, --version and a bad option need no display.
namespace fc::cli {

// The arguments as the user typed them, the program's name first. On Windows
// they come from the wide command line, so any script survives.
QStringList ProgramArguments(int argc, char* argv[]);

// Writes to standard output or standard error. A Windows program built for the
// desktop has neither: it writes to the console of the command prompt it was
// started from, if any.
void WriteOut(const QString& text);
void WriteError(const QString& text);

}  // namespace fc::cli
