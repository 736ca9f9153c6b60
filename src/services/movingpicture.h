#pragma once

#include <QImage>
#include <QRect>

#include <memory>

class QWindow;

namespace fc::services {

// A picture the window system keeps and moves by itself inside a strip of one of
// the program's windows. Moving it is one request to the window system: nothing is
// painted again, neither the picture nor the strip it leaves behind, which the
// window system fills with the strip's colour.
//
// All coordinates are the window's device pixels. A picture or strip the window
// system cannot take makes the calls return false; the caller then draws as usual.
class MovingPicture {
public:
    virtual ~MovingPicture() = default;
    MovingPicture(const MovingPicture&) = delete;
    MovingPicture& operator=(const MovingPicture&) = delete;

    // Where the strip lies in the window and the colour it shows around the picture.
    virtual bool setStrip(const QRect& strip, QRgb fill) = 0;
    // The picture itself (opaque), replacing the last one; shown once placed.
    virtual bool setPicture(const QImage& picture) = 0;
    // The picture's top-left corner, relative to the strip's.
    virtual void moveTo(QPoint at) = 0;

protected:
    MovingPicture() = default;
};

// One for `window` (which must exist on the screen), or nothing when the platform
// has no such service: the caller then draws and moves its picture itself.
std::unique_ptr<MovingPicture> createMovingPicture(QWindow* window);

// The backends it chooses from by the platform Qt runs on.
std::unique_ptr<MovingPicture> createXcbMovingPicture(QWindow* window);
std::unique_ptr<MovingPicture> createWaylandMovingPicture(QWindow* window);

}  // namespace fc::services
