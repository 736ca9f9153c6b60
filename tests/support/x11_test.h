#pragma once

// For the tests that need a real X server. Without one they start on the offscreen
// platform instead (the xcb platform would abort), so that they can say why they
// skip.
#include <QApplication>
#include <QTest>

// After Qt: Xlib's macros clash with Qt's headers.
#include "services/x11/x11display.h"

namespace fc::test {

// Before the QApplication exists.
inline void offscreenWithoutX11() {
    if (const services::x11::DisplayPtr probe(XOpenDisplay(nullptr)); !probe) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

inline bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace fc::test

// In initTestCase.
#define FC_SKIP_WITHOUT_X11()                                                         \
    do {                                                                              \
        if (!fc::test::onX11()) {                                                     \
            QSKIP(                                                                    \
                "No X display (DISPLAY unset or unreachable): these tests need an X " \
                "server, e.g. xvfb-run -a");                                          \
        }                                                                             \
    } while (false)

// QTEST_MAIN for these tests.
#define FC_X11_TEST_MAIN(TestObject)            \
    int main(int argc, char** argv) {           \
        fc::test::offscreenWithoutX11();        \
        QApplication app(argc, argv);           \
        TestObject test;                        \
        return QTest::qExec(&test, argc, argv); \
    }
