#pragma once

#include "display/countdown.h"
#include "ui/design.h"

// The full-screen countdown window: its design, set-up and handlers.
namespace fc::display {

ui::WindowDesign DisplayWindowDesign();
void RegisterDisplayWindow();

// Created event: covers the primary screen, copies the settings, lays out.
void OnDisplayCreated();
void LayoutTitleBand();
void LayoutTimePanel();

// Ends the recorded worker and shows the start time.
void ShowStartTime();

// The countdown worker's run.
void RunCountdown(const RunSpec& spec);

// F2: starts a run, or resumes a paused one; a run going on stays as it is.
void StartOrResume();
// F4: pauses a run (the time and colour stay, the flash stops), or resumes a
// paused one. Nothing before F2 or after the end.
void PauseOrResume();
bool RunPaused();

// Where a warning starts, the sound it makes.
void PlayWarningSound();

// The display goes, however it was closed: its worker goes with it.
void OnDisplayDestroyed();

// Timer handlers.
void OnKeyPollTick();
void OnScrollTick();
void OnFlashTick();

// The face the time panel asks for, and what stands in for it where it is missing.
inline constexpr const char16_t* kTimeFace = u"Adobe 黑体 Std R";
void InstallFontSubstitutes();

}  // namespace fc::display
