#include "ui/text/movingstrip.h"

#include "services/movingpicture.h"
#include "ui/text/fastpaths.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace fc::ui {

namespace {

// Up to about 64 MB of picture in the window system.
constexpr qint64 kMaxPicturePixels = qint64(16) << 20;

bool uniformRows(const QImage& picture, int top, int bottom, QRgb colour) {
    for (int y = std::max(top, 0); y <= bottom && y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::any_of(row, row + picture.width(), [&](QRgb p) { return p != colour; })) {
            return false;
        }
    }
    return true;
}

}  // namespace

MovingStrip::MovingStrip(QWidget& widget, TextSurface& surface)
    : widget_(widget), surface_(surface) {}

MovingStrip::~MovingStrip() = default;

PaintReason MovingStrip::handOver() {
    QWidget* parent = widget_.parentWidget();
    if (refused_) return refusedWhy_;
    if (fastPathOff("strip")) return PaintReason::TurnedOff;
    if (!widget_.isVisible() || parent == nullptr || !parent->autoFillBackground()) {
        return PaintReason::NotShown;
    }
    if (widget_.devicePixelRatioF() != 1.0) return PaintReason::PixelRatio;
    if (widget_.size().isEmpty() ||
        qint64(widget_.width()) * widget_.height() > kMaxPicturePixels) {
        return PaintReason::TooBig;
    }
    picture_ = services::createMovingPicture(widget_.window()->windowHandle());
    const PaintReason why = picture_ == nullptr ? PaintReason::NoWindowSystem : update();
    if (why != PaintReason::HandedOver) {
        picture_.reset();
        refused_ = true;
        refusedWhy_ = why;
        return why;
    }
    // Shown by the window system from now on: Qt neither paints nor moves it.
    parent->installEventFilter(this);
    widget_.installEventFilter(this);
    // Pictures are handed over 1:1; a screen of another pixel ratio takes it back.
    screenWatch_ = connect(widget_.window()->windowHandle(), &QWindow::screenChanged, this, [this] {
        if (widget_.devicePixelRatioF() != 1.0) {
            takeBack();
        } else {
            changed();
        }
    });
    widget_.hide();
    return PaintReason::HandedOver;
}

void MovingStrip::takeBack() {
    if (!active()) return;
    widget_.parentWidget()->removeEventFilter(this);
    widget_.removeEventFilter(this);
    disconnect(screenWatch_);
    const std::unique_ptr<services::MovingPicture> picture = std::move(picture_);
    pending_ = false;
    // Shown before the picture goes: until the widget is painted, the screen keeps it.
    surface_.changed();
    widget_.show();
}

bool MovingStrip::follow(const QRect& r) {
    if (!showsAll() && update() != PaintReason::HandedOver) {
        takeBack();
        return false;
    }
    picture_->moveTo(r.topLeft() + QPoint(left_, 0) - strip_.topLeft());
    ++moves_;
    return true;
}

bool MovingStrip::showsAll() const {
    const int from = std::max(0, -widget_.x());
    const int to = std::min(widget_.width(), widget_.parentWidget()->width() - widget_.x());
    return from >= to || (from >= left_ && to <= left_ + span_);
}

PaintReason MovingStrip::update() {
    const QWidget* parent = widget_.parentWidget();
    const QRect part = surface_.keptPart();
    QImage picture(part.size(), QImage::Format_RGB32);
    QPainter p(&picture);
    if (part != widget_.rect()) {
        p.translate(-part.topLeft());
        p.setClipRect(part);
    }
    surface_.draw(p);
    p.end();
    const QRgb fill = parent->palette().color(parent->backgroundRole()).rgb();
    QRect strip;
    if (!findStrip(picture, fill, strip)) return PaintReason::SiblingInStrip;
    const QPoint origin = parent->mapTo(widget_.window(), QPoint(0, 0));
    if (!picture_->setStrip(strip.translated(origin), fill) || !picture_->setPicture(picture)) {
        return PaintReason::NoWindowSystem;
    }
    strip_ = strip;
    left_ = part.left();
    span_ = part.width();
    picture_->moveTo(widget_.pos() + QPoint(part.left(), 0) - strip.topLeft());
    return PaintReason::HandedOver;
}

void MovingStrip::changed() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!pending_) return;
            pending_ = false;
            if (active() && update() != PaintReason::HandedOver) takeBack();
        },
        Qt::QueuedConnection);
}

bool MovingStrip::eventFilter(QObject* watched, QEvent* event) {
    // The strip spans the parent; around the picture it shows the parent's colour.
    if (active() && ((watched == widget_.parentWidget() && event->type() == QEvent::Resize) ||
                     (watched == &widget_ && event->type() == QEvent::PaletteChange))) {
        changed();
    }
    return QObject::eventFilter(watched, event);
}

bool MovingStrip::findStrip(const QImage& picture, QRgb fill, QRect& strip) const {
    // The widget's rows across the whole parent, as much of them as the parent shows.
    const QWidget* parent = widget_.parentWidget();
    strip = QRect(0, widget_.y(), parent->width(), widget_.height()) & parent->rect();
    // A sibling may share rows at the strip's top or bottom edge; those rows are
    // left to the window's own painting when that shows them as they were.
    const QObjectList& siblings = parent->children();
    const qsizetype me = siblings.indexOf(&widget_);
    for (qsizetype i = 0; i < siblings.size() && !strip.isEmpty(); ++i) {
        const auto* w = qobject_cast<const QWidget*>(siblings[i]);
        if (w == nullptr || i == me || w->isWindow() || !w->isVisible()) continue;
        const QRect g = w->geometry();
        if (!g.intersects(strip)) continue;
        QRect rows;
        if (g.top() <= strip.top()) {
            rows = QRect(QPoint(strip.left(), strip.top()), QPoint(strip.right(), g.bottom()));
        } else if (g.bottom() >= strip.bottom()) {
            rows = QRect(QPoint(strip.left(), g.top()), QPoint(strip.right(), strip.bottom()));
        } else {
            return false;  // inside the strip
        }
        // Left to the window, those rows show the sibling where it is and the
        // window's colour elsewhere.
        const int y = widget_.y();
        const bool plainHere = uniformRows(picture, rows.top() - y, rows.bottom() - y, fill);
        bool same = false;
        if (i > me) {
            // Stacked above: it showed there already. This widget showed where the
            // sibling does not reach.
            same = (g.left() <= strip.left() && g.right() >= strip.right()) || plainHere;
        } else {
            // Stacked below: this widget showed over it. Where the sibling shows
            // only its background there, in the window's colour, those rows look
            // the same left to the window (this widget plain there too) or kept in
            // the strip, which shows this widget's picture in them and the
            // window's colour around it.
            const auto* text = dynamic_cast<const TextWidget*>(w);
            if (text == nullptr || text->textSurface().look().back != fill ||
                !text->textSurface().plainIn(rows.translated(-g.topLeft()))) {
                return false;
            }
            if (!plainHere) continue;
            same = true;
        }
        if (!same) return false;
        if (rows.top() == strip.top()) {
            strip.setTop(rows.bottom() + 1);
        } else {
            strip.setBottom(rows.top() - 1);
        }
    }
    return !strip.isEmpty();
}

}  // namespace fc::ui
