#pragma once

#include "cli/options.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace fc::shell {

// Reads the command line, before the application object exists. With no argument
// nothing is read and `options` stays empty. Returns the exit status when the
// program is to end at once (--help, --version, a bad option: already answered on
// the console), nullopt when it is to run.
std::optional<int> ReadCommandLine(int argc, char* argv[], std::optional<cli::Options>& options);

// The arguments handed to QApplication: the given ones untouched when no option
// was read, otherwise the program's name and Qt's own options alone, so that Qt
// takes none of the program's (on X11 it would take --title as a window title).
class QtArguments {
public:
    QtArguments(int argc, char* argv[], const std::optional<cli::Options>& options);
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    // Kept alive with this object, as QApplication requires.
    int& argc() { return argc_; }
    char** argv() { return argv_; }

private:
    std::vector<QByteArray> storage_;
    std::vector<char*> pointers_;
    int argc_ = 0;
    char** argv_ = nullptr;
};

}  // namespace fc::shell
