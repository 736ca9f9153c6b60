/*
 * Reads Qt's screens afresh on every call and keeps only the user's screen choice, in a
 * function-local static string. displayRects() resolves that choice against the current screens
 * through chooseScreens() and falls back to the empty choice when it matches nothing. It then
 * shifts every chosen rectangle so that the primary screen's corner becomes (0, 0).
 */
#include "services/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace fc::services {
namespace {

QRect primaryGeometry() {
    // Without a primary screen the rectangle is empty, so the width, height and origin all come
    // out as 0.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

QString& choice() {
    static QString chosen;
    return chosen;
}

}  // namespace

int screenWidth() { return primaryGeometry().width(); }
int screenHeight() { return primaryGeometry().height(); }
QPoint screenOrigin() { return primaryGeometry().topLeft(); }

std::vector<ScreenInfo> screens() {
    std::vector<ScreenInfo> all;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        all.push_back({screen->name(), screen->geometry(), screen == primary});
    }
    return all;
}

void setDisplayScreenChoice(const QString& chosen) { choice() = chosen; }
const QString& displayScreenChoice() { return choice(); }

std::vector<QRect> displayRects() {
    const std::vector<ScreenInfo> all = screens();
    std::optional<std::vector<int>> chosen = chooseScreens(choice(), all);
    // A stored choice whose monitor is gone yields nothing, so the empty default is tried before
    // giving up.
    if (!chosen) chosen = chooseScreens(QString(), all);
    std::vector<QRect> rects;
    if (!chosen) return rects;
    const QPoint origin = screenOrigin();
    for (int i : *chosen)
        rects.push_back(all[static_cast<std::size_t>(i)].geometry.translated(-origin));
    return rects;
}

}  // namespace fc::services
