// Chooses the backend by the platform Qt runs on: a program built with both X11
// and Wayland support may run on either. Without one for the platform the caller
// draws and moves its picture as any other.
#include "services/movingpicture.h"

#include <QGuiApplication>

namespace fc::services {

std::unique_ptr<MovingPicture> createMovingPicture(QWindow* window) {
    const QString platform = QGuiApplication::platformName();
#ifdef FC_HAVE_XCB_MOVING_PICTURE
    if (platform == QLatin1String("xcb")) return createXcbMovingPicture(window);
#endif
#ifdef FC_HAVE_WAYLAND_MOVING_PICTURE
    if (platform == QLatin1String("wayland")) return createWaylandMovingPicture(window);
#endif
    Q_UNUSED(platform);
    Q_UNUSED(window);
    return nullptr;
}

}  // namespace fc::services
