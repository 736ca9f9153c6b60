#pragma once

#include "settings/entryvalues.h"
#include "state/state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The program's command line: one table of options, each with its own value check.
namespace fc::cli {

// --remote and its companions: where the remote control listens and who may use it.
struct RemoteControl {
    QString address = QStringLiteral("127.0.0.1");  // an IP address
    quint16 port = 0;                               // 0: any free port
    QByteArray token;                               // empty: a fresh random one
    QStringList hosts;                              // names the Host header may carry too
};

// What a command line asks the program to do.
struct Options {
    settings::EntryValues entries;
    bool open = false;   // --open, or --start
    bool start = false;  // --start
    // --screen: the monitor the display covers, by name or number, or "all";
    // checked against the screens once the application exists. Empty: the primary.
    QString screen;
    bool sound = false;  // --sound
    // --overtime, --warning, --until: how a run goes, beyond the settings window.
    state::RunOptions run;
    std::optional<RemoteControl> remote;  // --remote: no socket without it
    QByteArray remoteToken;               // its companions, as given, until --remote is known
    QStringList remoteHosts;
    // Qt's own options that were given (-platform xcb, -session ID...), in the
    // order given, to be handed to the application object.
    QStringList qtArguments;
};

// One option. Options taking a value have a value name; `take` checks the values
// given (all of them, in order, for a repeated option) and stores them. It returns
// the complaint about a bad value, empty when the values are fine.
struct OptionRow {
    QStringList names;  // first the long name, then any short one
    QString valueName;  // empty for a switch
    QString description;
    std::function<QString(const QStringList& values, Options& options)> take;
    bool hidden = false;  // accepted, not listed by --help
};

const std::vector<OptionRow>& OptionTable();

// The result of reading a command line: either the options to run with, or an
// exit status with what to print first.
struct Outcome {
    std::optional<Options> run;
    int exitStatus = 0;
    QString out;    // for standard output: --help, --version
    QString error;  // one line for standard error
};

// `arguments` starts with the program's name.
Outcome ParseArguments(const QStringList& arguments);

// The exit status of a bad option or value.
inline constexpr int kUsageError = 2;

}  // namespace fc::cli
