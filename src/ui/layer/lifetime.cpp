/*
 * Keeps a process-wide list of exit routines and a replaceable fatal reporter as function-local
 * statics. Registration ignores duplicates, and runExitRoutines empties the list before calling
 * any routine. fatalError first clears the list. It then reports through the reporter if one is
 * set, or in a message box on the UI thread of a widget application, or else on stderr. Finally it
 * ends with _Exit(-1).
 */
#include "ui/layer/lifetime.h"

#include "ui/layer/layer_impl.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fc::ui {
namespace {

std::vector<void (*)()>& exitRoutines() {
    static std::vector<void (*)()> routines;
    return routines;
}

FatalReporter& fatalReporter() {
    static FatalReporter reporter;
    return reporter;
}

}  // namespace

void registerExitRoutine(void (*routine)()) {
    auto& routines = exitRoutines();
    if (std::find(routines.begin(), routines.end(), routine) == routines.end())
        routines.push_back(routine);
}

void runExitRoutines() {
    // Taken out first, so a routine runs once even if another ends the program.
    std::vector<void (*)()> routines;
    routines.swap(exitRoutines());
    for (auto* routine : routines) routine();
}

int exitRoutineCount() { return static_cast<int>(exitRoutines().size()); }

void setFatalReporter(FatalReporter reporter) { fatalReporter() = std::move(reporter); }

void fatalError(const QString& message) {
    exitRoutines().clear();  // a failed program runs none of them
    const QString title = QStringLiteral("错误");
    const QString text = QStringLiteral("运行时出错!\n\n") + message;
    if (fatalReporter()) {
        fatalReporter()(title, text);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
               onUiThread()) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
        box.exec();
    } else {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    // Flushed by hand because _Exit ends the process without flushing stdio buffers or running
    // atexit handlers.
    std::fflush(nullptr);
    std::_Exit(-1);
}

}  // namespace fc::ui
