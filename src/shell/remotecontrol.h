#pragma once

#include "cli/options.h"

namespace fc::shell {

// Starts the remote control the command line asked for, prints the operator page's
// address (and a warning off loopback) on standard error, and keeps it running
// until the program ends. False, with the reason printed, when it cannot listen.
bool StartRemoteControl(const cli::RemoteControl& request);

}  // namespace fc::shell
