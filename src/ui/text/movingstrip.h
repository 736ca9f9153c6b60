#pragma once

#include "ui/text/textsurface.h"

#include <QImage>
#include <QObject>
#include <QRect>

#include <memory>

namespace fc::services {
class MovingPicture;
}

namespace fc::ui {

// A widget's picture handed to the window system, with the strip of its parent it
// moves in (the widget's rows across the whole parent, in the parent's colour).
// While handed over the widget is hidden: Qt neither paints nor moves it.
class MovingStrip final : public QObject {
public:
    MovingStrip(QWidget& widget, TextSurface& surface);
    ~MovingStrip() override;

    bool active() const { return picture_ != nullptr; }
    // Hands the picture over: HandedOver, or why not.
    PaintReason handOver();
    // Shows the widget again, painted by Qt.
    void takeBack();
    // Follows the widget moved sideways to `r`; false when the picture was taken
    // back instead.
    bool follow(const QRect& r);
    // The picture or strip is to be given again, once for all the changes made in
    // one go (a new caption, colour and size).
    void changed();
    // Tried again after the widget's size or font changed.
    void allowAgain() { refused_ = false; }
    // How many moves were handed to the window system, which draws them itself.
    int moves() const { return moves_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaintReason update();
    bool showsAll() const;  // all of the widget that its parent shows
    bool findStrip(const QImage& picture, QRgb fill, QRect& strip) const;

    QWidget& widget_;
    TextSurface& surface_;
    std::unique_ptr<services::MovingPicture> picture_;
    QRect strip_;   // in the parent
    int left_ = 0;  // the part of the widget handed over
    int span_ = 0;
    QMetaObject::Connection screenWatch_;
    bool refused_ = false;  // until allowed again
    PaintReason refusedWhy_ = PaintReason::NoWindowSystem;
    bool pending_ = false;
    int moves_ = 0;
};

}  // namespace fc::ui
