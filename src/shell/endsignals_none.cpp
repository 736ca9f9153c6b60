#include "shell/endsignals.h"

// Windows sends a windowed program no such signals: the session's end reaches it
// as window messages, which Qt handles.
namespace fc::shell {

struct EndOnSignals::Impl {};

EndOnSignals::EndOnSignals(std::function<void()> request) { static_cast<void>(request); }
EndOnSignals::~EndOnSignals() = default;

}  // namespace fc::shell
