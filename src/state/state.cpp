/*
 * Defines the process-wide state, zero- or empty-initialised; releasing the title texts sets them
 * to null, which counts as absent.
 */
#include "state/state.h"

namespace fc::state {

RunOptions StageOptions;
Settings CountdownSettings;
services::ThreadHandle countdownThread = 0;
std::atomic<std::int32_t> isRunning{0};

void ReleaseSettingTexts() {
    CountdownSettings.titleText = QString();
    CountdownSettings.titleSizeText = QString();
    CountdownSettings.titleModeText = QString();
}

}  // namespace fc::state
