#pragma once

#include "display/rules/countdown.h"
#include "display/rules/status.h"
#include "ui/design/colorvalue.h"
#include "ui/design/design.h"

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
void RunCountdown(const RunPlan& plan);

// A new run from the start time (or to the end time of day), on a worker of its
// own; false when no worker could be started.
bool StartRun();
// Pauses the run going on: the time stays, a flash stops in the digits' colour,
// the worker ends. False at or after the end of the run, where there is nothing
// left to hold.
bool PauseRun();
// Carries a paused run on with the running time it had left.
void ResumeRun();
bool RunPaused();
// The digits' colour at rest: the text colour, or the warning colour in force.
ui::Color DigitColor();

// Where a warning starts, the sound it makes.
void PlayWarningSound();

// What the display is doing, read on the UI thread.
DisplayStatus CurrentStatus();

// The display goes, however it was closed: its worker goes with it.
void OnDisplayDestroyed();

// Run by the display's timers: the key poll, the title's scroll, the flash.
void OnKeyPollTick();
void OnScrollTick();
void OnFlashTick();

// The face the time panel asks for, and what stands in for it where it is missing.
inline constexpr const char16_t* kTimeFace = u"Adobe 黑体 Std R";
void InstallFontSubstitutes();

}  // namespace fc::display
