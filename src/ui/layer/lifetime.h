#pragma once

#include <QString>

#include <functional>

// The program's end: the exit routines of a normal end, and the fatal error.
namespace fc::ui {

// Exit routines: run once, in order of registration, at a normal end.
void registerExitRoutine(void (*routine)());
void runExitRoutines();
int exitRoutineCount();

// A failure inside the layer: a "错误" box whose text begins "运行时出错!", then the
// process ends with exit code -1 and no exit routine runs.
[[noreturn]] void fatalError(const QString& message);

// Tests replace how the box is shown (the process still ends).
using FatalReporter = std::function<void(const QString& title, const QString& text)>;
void setFatalReporter(FatalReporter reporter);

}  // namespace fc::ui
