// Linked into every test that uses the window layer. A failure inside the layer
// would open a message box that no one closes, and the test would only end at
// the CTest timeout with the message lost: print it and let the layer end the
// process at once instead.
#include "ui/layer/layer.h"

#include <QTest>

#include <cstdio>

namespace {

[[maybe_unused]] const bool installed = [] {
    fc::ui::setFatalReporter([](const QString& title, const QString& text) {
        const char* function = QTest::currentTestFunction();
        const char* tag = QTest::currentDataTag();
        std::fprintf(stderr, "FAIL!  : %s(%s) fatal error of the layer: %s: %s\n",
                     function != nullptr ? function : "(no test function)",
                     tag != nullptr ? tag : "", qPrintable(title),
                     qPrintable(QString(text).replace(u'\n', u' ')));
    });
    return true;
}();

}  // namespace
