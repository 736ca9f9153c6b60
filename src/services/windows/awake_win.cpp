#include "services/awake.h"

#include <windows.h>

// The display stays on (and the system awake) while the thread that asked keeps
// its execution state; both the hold and its release run on the UI thread.
namespace fc::services::detail {
namespace {

class Win32DisplayHold final : public AwakeHold {
public:
    ~Win32DisplayHold() override { ::SetThreadExecutionState(ES_CONTINUOUS); }
};

}  // namespace

std::unique_ptr<AwakeHold> holdWin32Display() {
    if (::SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED) == 0) return nullptr;
    return std::make_unique<Win32DisplayHold>();
}

}  // namespace fc::services::detail
