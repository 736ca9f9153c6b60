#include "ui/label.h"

#include "services/movingpicture.h"
#include "ui/accessible.h"
#include "ui/linedrawing.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace fc::ui {

double screenDpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

int pointsToPixels(std::int64_t points, double dpiY) {
    if (points <= 0) return 0;
    // Computed in double and capped before the conversion back, so a huge size can
    // neither overflow nor ask the font engine for giant glyphs.
    const double px = std::round(static_cast<double>(points) * dpiY / 72.0);
    return px >= kMaxFontPixels ? kMaxFontPixels : static_cast<int>(px);
}

int pixelsToPoints(int pixels, double dpiY) {
    if (pixels <= 0) return 0;
    return static_cast<int>(std::lround(pixels * 72.0 / dpiY));
}

namespace {

// Up to about 64 MB of kept picture, in the program or in the window system.
constexpr qint64 kMaxPicturePixels = qint64(16) << 20;

Qt::Alignment toQt(Align h, Align v) {
    Qt::Alignment a;
    a |= h == Align::Near ? Qt::AlignLeft : h == Align::Center ? Qt::AlignHCenter : Qt::AlignRight;
    a |= v == Align::Near ? Qt::AlignTop : v == Align::Center ? Qt::AlignVCenter : Qt::AlignBottom;
    return a;
}

}  // namespace

Label::Label(const LabelSettings& s, QWidget* parent)
    : QWidget(parent),
      caption_(s.caption),
      spec_(s.font),
      textColor_(s.textColor),
      backColor_(s.backColor),
      hAlign_(s.hAlign),
      vAlign_(s.vAlign) {
    installAccessibility();
    // Fully painted by paintEvent: no background erase, no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only a followed label takes the focus, and only as its window opens: nothing
    // else is focusable on such a window, and the caption is all there is to read.
    setFocusPolicy(s.followed ? Qt::TabFocus : Qt::NoFocus);
    pixelHeight_ = pointsToPixels(s.fontSizePt, screenDpiY());
    applyFont();
}

Label::~Label() = default;

void Label::setCaption(const QString& text, bool tell) {
    if (text == caption_) return;
    caption_ = text;
    colorGlyphs_.reset();
    if (captionsSinceColorChange_ < kCaptionsRecolored) ++captionsSinceColorChange_;
    if (maskValid_ && recoloring() && usesMask() && isVisible() && !handedOver()) {
        // Only the old ink and the new change.
        const QRect before = mask_.ink();
        renderMask();
        maskDrawn_ = false;
        pictureValid_ = false;
        const QRect dirty = before | mask_.ink();
        if (dirty.isEmpty()) {
            update();
        } else {
            update(dirty);
        }
    } else {
        changed();
    }
    const bool wasTelling = telling_;
    // Only a followed label is told anything: the others are read where they are.
    telling_ = tell && focusPolicy() != Qt::NoFocus;
    if (telling_) told_ = caption_;
    captionChanged(this, wasTelling);
}

void Label::announce(const QString& text) {
    if (focusPolicy() == Qt::NoFocus || text.isEmpty()) return;
    const bool wasTelling = telling_;
    telling_ = true;
    told_ = text;
    captionChanged(this, wasTelling, false);
}

int Label::fontSizePoints() const { return pixelsToPoints(pixelHeight_, screenDpiY()); }

void Label::setFontSizePoints(std::int64_t points) {
    pixelHeight_ = pointsToPixels(points, screenDpiY());
    applyFont();
    changed();
}

void Label::setTextColor(Color c) {
    if (c == textColor_) return;
    textColor_ = c;
    captionsSinceColorChange_ = 0;
    if (maskValid_ && usesMask() && !mask_.ink().isEmpty() && !handedOver()) {
        // Only the ink changes.
        maskDrawn_ = false;
        pictureValid_ = false;
        update(mask_.ink());
    } else {
        changed();
    }
}

void Label::setBackColor(Color c) {
    if (c == backColor_) return;
    backColor_ = c;
    changed();
}

void Label::setHAlign(Align a) {
    hAlign_ = a;
    changed();
}

void Label::setVAlign(Align a) {
    vAlign_ = a;
    changed();
}

void Label::applyFont() {
    QFont f = QApplication::font();
    if (!spec_.face.isEmpty()) f.setFamily(spec_.face);
    f.setWeight(static_cast<QFont::Weight>(spec_.weight));
    f.setItalic(spec_.italic);
    f.setUnderline(spec_.underline);
    f.setStrikeOut(spec_.strikeOut);
    if (pixelHeight_ > 0) f.setPixelSize(pixelHeight_);
    setFont(f);
}

void Label::changed() {
    pictureValid_ = false;
    changedSincePaint_ = true;
    maskValid_ = false;
    maskDrawn_ = false;
    if (handedOver()) {
        surfaceChanged();
    } else {
        update();
    }
}

void Label::resizeEvent(QResizeEvent* event) {
    surfaceRefused_ = false;
    pictureValid_ = false;
    changedSincePaint_ = true;
    maskValid_ = false;
    maskDrawn_ = false;
    QWidget::resizeEvent(event);
}

void Label::changeEvent(QEvent* event) {
    // A new font (the application's, or one set on the label) changes the glyphs;
    // a new pixel ratio is caught at the next paint.
    if (event->type() == QEvent::FontChange) {
        colorGlyphs_.reset();
        pictureValid_ = false;
        changedSincePaint_ = true;
        maskValid_ = false;
        maskDrawn_ = false;
        surfaceRefused_ = false;
        if (handedOver()) surfaceChanged();
    }
    // The strip around a handed-over picture shows the parent's colour.
    if (event->type() == QEvent::PaletteChange && handedOver()) surfaceChanged();
    QWidget::changeEvent(event);
}

bool Label::recoloring() const { return captionsSinceColorChange_ < kCaptionsRecolored; }

bool Label::usesMask() const {
    // In device pixels the same as in the widget's: the ink is copied 1:1.
    constexpr qint64 kMaxMaskPixels = qint64(16) << 20;
    // Colour glyphs are pictures, not coverage; a long caption, or a label far
    // wider than its parent, is drawn only in part.
    return devicePixelRatioF() == 1.0 && pixelHeight_ > 0 && TextMask::suits(pixelHeight_) &&
           !size().isEmpty() && qint64(width()) * height() <= kMaxMaskPixels &&
           caption_.size() <= kLongLine && keptPart() == rect() && !colorGlyphs();
}

bool Label::colorGlyphs() const {
    if (!colorGlyphs_) colorGlyphs_ = hasColorGlyphs(font(), caption_);
    return *colorGlyphs_;
}

void Label::renderMask() {
    const int flags = static_cast<int>(toQt(hAlign_, vAlign_)) | Qt::TextSingleLine;
    mask_.renderText(size(), font(), flags, caption_);
    maskValid_ = true;
}

void Label::paintMasked(QPainter& p, const QRegion& region) {
    if (!maskValid_ || mask_.isNull()) renderMask();
    if (!maskDrawn_) {
        ++drawn_.count;
        drawn_.caption = caption_;
        drawn_.textColor = textColor_;
        maskDrawn_ = true;
    }
    const QColor back = toQColor(backColor_);
    const QRect ink = mask_.ink();
    for (const QRect& r : region - ink) p.fillRect(r, back);
    if (!ink.isEmpty() && region.intersects(ink)) {
        p.drawImage(ink.topLeft(), mask_.colored(toQColor(textColor_).rgb(), back.rgb()));
    }
}

void Label::draw(QPainter& p) {
    ++drawn_.count;
    drawn_.caption = caption_;
    drawn_.textColor = textColor_;
    p.fillRect(rect(), toQColor(backColor_));
    if (caption_.isEmpty()) return;
    p.setPen(toQColor(textColor_));
    p.setFont(font());
    // One line, placed by the alignments; the label's bounds cut what overflows.
    drawLine(p, rect(), static_cast<int>(toQt(hAlign_, vAlign_)) | Qt::TextSingleLine, caption_);
}

void Label::showEvent(QShowEvent* event) {
    // Kept by the window until it is active, then read with it.
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

void Label::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    if (usesMask() && (maskValid_ || recoloring())) {
        paintMasked(p, event->region());
        return;
    }
    const qreal dpr = devicePixelRatioF();
    if (pictureValid_ && picture_.size() == pictureRect_.size() * dpr &&
        pictureRect_.contains(event->rect())) {
        p.drawPixmap(pictureRect_.topLeft(), picture_);
        return;
    }
    const QRect part = keptPart();
    const QSize pixels = part.size() * dpr;
    // A bigger picture than that (a huge band on a huge screen) is never kept.
    if (changedSincePaint_ || pixels.isEmpty() ||
        qint64(pixels.width()) * pixels.height() > kMaxPicturePixels ||
        !part.contains(event->rect())) {
        draw(p);
        changedSincePaint_ = false;
        return;
    }
    picture_ = QPixmap(pixels);
    picture_.setDevicePixelRatio(dpr);
    QPainter pp(&picture_);
    if (part != rect()) {
        pp.translate(-part.topLeft());
        pp.setClipRect(part);
    }
    draw(pp);
    pp.end();
    pictureValid_ = true;
    pictureRect_ = part;
    p.drawPixmap(part.topLeft(), picture_);
}

QRect Label::keptPart() const {
    // A label far wider than its parent (a long scrolling title) is kept where it
    // shows and as far again ahead; the rest is drawn as it comes into view.
    const QWidget* parent = parentWidget();
    if (parent == nullptr || width() <= 2 * parent->width()) return rect();
    const int span = 2 * std::max(parent->width(), 1);
    return {std::clamp(-x(), 0, width() - span), 0, span, height()};
}

void Label::place(const QRect& r) {
    const QRect was = geometry();
    const bool sideways = r.size() == was.size() && r.top() == was.top();
    if (!sideways) takeBack();
    setGeometry(r);
    if (!sideways || r.left() == was.left()) return;
    if (!handedOver() && !handOver()) return;
    if (!surfaceShowsAll() && !updateSurface()) {
        takeBack();
        return;
    }
    surface_->moveTo(r.topLeft() + QPoint(surfaceLeft_, 0) - strip_.topLeft());
    ++handedMoves_;
}

bool Label::surfaceShowsAll() const {
    const int from = std::max(0, -x());
    const int to = std::min(width(), parentWidget()->width() - x());
    return from >= to || (from >= surfaceLeft_ && to <= surfaceLeft_ + surfaceSpan_);
}

bool Label::plainIn(const QRect& area) const {
    if (caption_.isEmpty()) return true;
    // Where the line is laid out, grown to the glyphs' own bounds and a margin for
    // smoothing: nothing is drawn outside that but the background.
    const QFontMetrics fm(font());
    const int flags = static_cast<int>(toQt(hAlign_, vAlign_)) | Qt::TextSingleLine;
    const QRect line = fm.boundingRect(rect(), flags, caption_);
    const QRect glyphs =
        fm.boundingRect(caption_).translated(line.left(), line.top() + fm.ascent());
    return !(line | glyphs).adjusted(-2, -2, 2, 2).intersects(area);
}

namespace {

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

bool Label::findStrip(const QImage& picture, QRgb fill, QRect& strip) const {
    // The label's rows across the whole parent, as much of them as the parent shows.
    const QWidget* parent = parentWidget();
    strip = QRect(0, y(), parent->width(), height()) & parent->rect();
    // A sibling may share rows at the strip's top or bottom edge; those rows are
    // left to the window's own painting when that shows them as they were.
    const QObjectList& siblings = parent->children();
    const qsizetype me = siblings.indexOf(this);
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
        const bool plainLabel = uniformRows(picture, rows.top() - y(), rows.bottom() - y(), fill);
        bool same = false;
        if (i > me) {
            // Stacked above the label: it showed there already. The label showed
            // where the sibling does not reach.
            same = (g.left() <= strip.left() && g.right() >= strip.right()) || plainLabel;
        } else {
            // Stacked below: the label showed over it. Where the sibling shows only
            // its background there, in the window's colour, those rows look the
            // same left to the window (the label plain there too) or kept in the
            // strip, which shows the label's picture in them and the window's
            // colour around it.
            const auto* label = qobject_cast<const Label*>(w);
            if (label == nullptr || toQColor(label->backColor()).rgb() != fill ||
                !label->plainIn(rows.translated(-g.topLeft()))) {
                return false;
            }
            if (!plainLabel) continue;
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

bool Label::handOver() {
    QWidget* parent = parentWidget();
    if (surfaceRefused_ || !isVisible() || parent == nullptr || !parent->autoFillBackground() ||
        devicePixelRatioF() != 1.0 || size().isEmpty() ||
        qint64(width()) * height() > kMaxPicturePixels) {
        return false;
    }
    surface_ = services::createMovingPicture(window()->windowHandle());
    if (surface_ == nullptr || !updateSurface()) {
        surface_.reset();
        surfaceRefused_ = true;
        return false;
    }
    // Shown by the window system from now on: Qt neither paints nor moves it.
    parent->installEventFilter(this);
    // Pictures are handed over 1:1; a screen of another pixel ratio takes it back.
    screenWatch_ = connect(window()->windowHandle(), &QWindow::screenChanged, this, [this] {
        if (devicePixelRatioF() != 1.0) {
            takeBack();
        } else {
            surfaceChanged();
        }
    });
    hide();
    return true;
}

void Label::takeBack() {
    if (!handedOver()) return;
    parentWidget()->removeEventFilter(this);
    disconnect(screenWatch_);
    const std::unique_ptr<services::MovingPicture> surface = std::move(surface_);
    surfaceUpdatePending_ = false;
    // Shown before the picture goes: until the label is painted, the screen keeps it.
    changed();
    show();
}

bool Label::updateSurface() {
    const QWidget* parent = parentWidget();
    const QRect part = keptPart();
    QImage picture(part.size(), QImage::Format_RGB32);
    QPainter p(&picture);
    if (part != rect()) {
        p.translate(-part.topLeft());
        p.setClipRect(part);
    }
    draw(p);
    p.end();
    const QRgb fill = parent->palette().color(parent->backgroundRole()).rgb();
    QRect strip;
    if (!findStrip(picture, fill, strip)) return false;
    const QPoint origin = parent->mapTo(window(), QPoint(0, 0));
    if (!surface_->setStrip(strip.translated(origin), fill) || !surface_->setPicture(picture)) {
        return false;
    }
    strip_ = strip;
    surfaceLeft_ = part.left();
    surfaceSpan_ = part.width();
    surface_->moveTo(pos() + QPoint(part.left(), 0) - strip.topLeft());
    return true;
}

void Label::surfaceChanged() {
    // Once for all the changes made in one go (a new caption, colour and size).
    if (surfaceUpdatePending_) return;
    surfaceUpdatePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!surfaceUpdatePending_) return;
            surfaceUpdatePending_ = false;
            if (handedOver() && !updateSurface()) takeBack();
        },
        Qt::QueuedConnection);
}

bool Label::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && handedOver()) {
        surfaceChanged();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace fc::ui
