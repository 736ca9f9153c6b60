#include "services/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace fc::services {
namespace {

QRect primaryGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

}  // namespace

int screenWidth() { return primaryGeometry().width(); }
int screenHeight() { return primaryGeometry().height(); }
QPoint screenOrigin() { return primaryGeometry().topLeft(); }

}  // namespace fc::services
