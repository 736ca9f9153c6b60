/*
 * Chooses, for each paint of a one-line caption, the cheapest way to put it on screen and keeps
 * what that way needs between paints. Look setters drop or keep the TextMask coverage, the cached
 * QPixmap and the glyph-colour verdict, then ask for a repaint or tell MovingStrip of the change.
 * choose() turns this state into a PaintChoice, paint() carries it out, filling a null mask first,
 * and note() logs it when it changes. place() hands sideways moves to MovingStrip and takes the
 * line back on any other move or resize.
 */
#include "ui/text/textsurface.h"

#include "ui/text/fastpaths.h"
#include "ui/text/linedrawing.h"
#include "ui/text/movingstrip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace fc::ui {

Q_LOGGING_CATEGORY(paintLog, "fc.paint", QtWarningMsg)

namespace {

// Up to about 64 MB of kept picture.
constexpr qint64 kMaxPicturePixels = qint64(16) << 20;

// The widget as the log names it: its window's name and its own.
QString nameOf(const QWidget& w) {
    // Prefers the window's objectName and uses its title only when no object name is set.
    const QWidget* top = w.window();
    const QString window = top->objectName().isEmpty() ? top->windowTitle() : top->objectName();
    return window + QLatin1Char('/') + w.objectName();
}

}  // namespace

TextSurface::TextSurface(QWidget& widget)
    : widget_(widget), strip_(std::make_unique<MovingStrip>(widget, *this)) {}

TextSurface::~TextSurface() = default;

bool TextSurface::handedOver() const { return strip_->active(); }

int TextSurface::handedMoves() const { return strip_->moves(); }

void TextSurface::setCaption(const QString& caption) {
    // An unchanged caption keeps every cache and asks for no repaint.
    if (caption == look_.caption) return;
    look_.caption = caption;
    colorGlyphs_.reset();
    // Saturates at kCaptionsRecolored: after a colour change sets it to 0, the first new caption
    // makes it 1 and keeps recoloring, and the second makes it 2, so that caption goes through
    // changed() and the mask is dropped.
    if (captionsSinceColorChange_ < kCaptionsRecolored) ++captionsSinceColorChange_;
    // The mask is redrawn at once rather than at paint, because the dirty rectangle needs the new
    // ink's bounds.
    if (!mask_.isNull() && recoloring() && !coverageDeclined() && widget_.isVisible() &&
        !handedOver()) {
        // Only the old ink and the new change.
        const QRect before = mask_.ink();
        renderMask();
        maskDrawn_ = false;
        picture_ = QPixmap();
        const QRect dirty = before | mask_.ink();
        // Both captions without ink leave nothing to bound, so the whole widget is updated.
        if (dirty.isEmpty()) {
            widget_.update();
        } else {
            widget_.update(dirty);
        }
        return;
    }
    changed();
}

void TextSurface::setTextColor(QRgb color) {
    if (color == look_.text) return;
    look_.text = color;
    // Any colour change restarts the count of captions for which coverage is kept.
    captionsSinceColorChange_ = 0;
    // The coverage of the caption stays valid under a new colour; only colored() has to run again,
    // and only over the ink.
    if (!mask_.isNull() && !coverageDeclined() && !mask_.ink().isEmpty() && !handedOver()) {
        // Only the ink changes.
        maskDrawn_ = false;
        picture_ = QPixmap();
        widget_.update(mask_.ink());
        return;
    }
    changed();
}

void TextSurface::setLook(const TextLook& look) {
    // Only a new font or caption can change which glyphs are drawn, so only those clear the
    // colour-glyph verdict and let the strip be tried again.
    const bool glyphs = look.font != look_.font || look.caption != look_.caption;
    look_ = look;
    if (glyphs) {
        colorGlyphs_.reset();
        strip_->allowAgain();
    }
    changed();
}

// Unlike changed(), this asks for no update and sends nothing to the strip.
void TextSurface::sizeChanged() {
    strip_->allowAgain();
    picture_ = QPixmap();
    changedSincePaint_ = true;
    mask_.clear();
    maskDrawn_ = false;
}

void TextSurface::changed() {
    picture_ = QPixmap();
    changedSincePaint_ = true;
    mask_.clear();
    maskDrawn_ = false;
    if (handedOver()) {
        strip_->changed();
    } else {
        widget_.update();
    }
}

bool TextSurface::recoloring() const { return captionsSinceColorChange_ < kCaptionsRecolored; }

// The checks run from the cheapest to the one that shapes the text, and the first one that fails
// is the reason reported.
std::optional<PaintReason> TextSurface::coverageDeclined() const {
    // In device pixels the same as in the widget's: the ink is copied 1:1.
    constexpr qint64 kMaxMaskPixels = qint64(16) << 20;
    const int pixels = look_.font.pixelSize();
    if (fastPathOff("coverage")) return PaintReason::TurnedOff;
    if (widget_.devicePixelRatioF() != 1.0) return PaintReason::PixelRatio;
    if (pixels <= 0 || !TextMask::suits(pixels)) return PaintReason::SmallText;
    const QSize size = widget_.size();
    if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxMaskPixels) {
        return PaintReason::TooBig;
    }
    // A long caption, or a widget far wider than its parent, is drawn only in part.
    if (look_.caption.size() > kLongLine || keptPart() != widget_.rect()) {
        return PaintReason::LongCaption;
    }
    // Colour glyphs are pictures, not coverage.
    if (!colorGlyphs_) colorGlyphs_ = hasColorGlyphs(look_.font, look_.caption);
    if (*colorGlyphs_) return PaintReason::ColorGlyph;
    return std::nullopt;
}

PaintChoice TextSurface::choose(const QRect& exposed) const {
    if (handedOver()) return {PaintPath::Strip, PaintReason::HandedOver};
    const std::optional<PaintReason> coverage = coverageDeclined();
    // With no mask kept and the colour steady, coverage is passed over for drawing directly.
    if (!coverage && (!mask_.isNull() || recoloring())) {
        const PaintReason why =
            recoloring() ? PaintReason::ColorChanging : PaintReason::CoverageCurrent;
        // A mask not drawn yet comes from kept glyphs when its last one did.
        if (maskGlyphs_ == GlyphDecline::None) return {PaintPath::KeptGlyphs, why};
        return {PaintPath::Coverage, PaintReason::Glyphs, maskGlyphs_};
    }
    // Declined coverage matters only while the colour changes.
    const auto direct = [&](PaintReason why) {
        // Example: coverage declined for SmallText while recoloring reports SmallText; once the
        // colour is steady it reports `why`.
        return PaintChoice{PaintPath::Direct, recoloring() && coverage ? *coverage : why};
    };
    const qreal dpr = widget_.devicePixelRatioF();
    // A picture is reused only at the current pixel ratio and only while it holds the whole
    // exposed rectangle.
    if (!picture_.isNull() && picture_.size() == pictureRect_.size() * dpr &&
        pictureRect_.contains(exposed)) {
        return {PaintPath::Picture, PaintReason::Unchanged};
    }
    // The first paint after a change draws directly, and the next paint with no change between
    // them builds the picture, so a widget that changes at every paint never pays for one.
    if (changedSincePaint_) return direct(PaintReason::ChangesEachPaint);
    if (fastPathOff("picture")) return direct(PaintReason::TurnedOff);
    const QRect part = keptPart();
    const QSize pixels = part.size() * dpr;
    // A bigger picture than that (a huge band on a huge screen) is never kept.
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > kMaxPicturePixels) {
        return direct(PaintReason::TooBig);
    }
    if (!part.contains(exposed)) return direct(PaintReason::LongCaption);
    return {PaintPath::Picture, PaintReason::Unchanged};
}

void TextSurface::note(const PaintChoice& choice) {
    last_ = choice;
    // Said once each time the path or its reason changes, not at every frame.
    if (logged_ == choice) return;
    logged_ = choice;
    if (choice.reason == PaintReason::Glyphs) {
        qCDebug(paintLog, "%s: %s, glyphs not kept: %s", qPrintable(nameOf(widget_)),
                describe(choice.path), describe(choice.glyphs));
    } else {
        qCDebug(paintLog, "%s: %s (%s)", qPrintable(nameOf(widget_)), describe(choice.path),
                describe(choice.reason));
    }
}

void TextSurface::paint(QPainter& p, const QRegion& region) {
    p.setClipRegion(region);
    PaintChoice choice = choose(region.boundingRect());
    switch (choice.path) {
        case PaintPath::KeptGlyphs:
        case PaintPath::Coverage:
            if (mask_.isNull()) {
                // The re-choice can only move between KeptGlyphs and Coverage; the later note()
                // logs the outcome of this render.
                renderMask();
                // Now known: whether this caption's glyphs were kept.
                choice = choose(region.boundingRect());
            }
            paintCoverage(p, region);
            break;
        case PaintPath::Picture:
            paintPicture(p, region.boundingRect());
            break;
        case PaintPath::Direct:
        case PaintPath::Strip:  // not painted by Qt, but a grab still draws it
            draw(p);
            // Only these paths clear it, so a change followed by paints by coverage keeps the next
            // non-coverage paint direct.
            changedSincePaint_ = false;
            break;
    }
    note(choice);
}

void TextSurface::renderMask() {
    maskGlyphs_ = mask_.renderText(widget_.size(), look_.font, look_.flags, look_.caption);
}

void TextSurface::countDrawing() {
    ++drawn_.count;
    drawn_.caption = look_.caption;
    drawn_.textColor = look_.text;
}

void TextSurface::paintCoverage(QPainter& p, const QRegion& region) {
    if (!maskDrawn_) {
        // Counted once per caption and colour, not once per exposed piece.
        countDrawing();
        maskDrawn_ = true;
    }
    const QRect ink = mask_.ink();
    const QColor back = QColor::fromRgb(look_.back);
    // The background is painted only outside the ink; the coloured image already holds the
    // background inside it.
    for (const QRect& r : region - ink) p.fillRect(r, back);
    if (!ink.isEmpty() && region.intersects(ink)) {
        // The mask is drawn at ratio 1 in widget pixels, so the image goes onto the widget
        // unscaled.
        p.drawImage(ink.topLeft(), mask_.colored(look_.text, look_.back));
    }
}

void TextSurface::paintPicture(QPainter& p, const QRect& exposed) {
    const qreal dpr = widget_.devicePixelRatioF();
    if (picture_.isNull() || picture_.size() != pictureRect_.size() * dpr ||
        !pictureRect_.contains(exposed)) {
        const QRect part = keptPart();
        picture_ = QPixmap(part.size() * dpr);
        picture_.setDevicePixelRatio(dpr);
        QPainter pp(&picture_);
        // The picture's origin is the part's top-left, and the clip stops drawing that falls
        // outside the part.
        if (part != widget_.rect()) {
            pp.translate(-part.topLeft());
            pp.setClipRect(part);
        }
        draw(pp);
        pp.end();
        pictureRect_ = part;
    }
    // Only the part is copied; exposed areas outside it never reach here, since choose() draws
    // those directly.
    p.drawPixmap(pictureRect_.topLeft(), picture_);
}

void TextSurface::draw(QPainter& p) {
    countDrawing();
    p.fillRect(widget_.rect(), QColor::fromRgb(look_.back));
    if (look_.caption.isEmpty()) return;
    p.setPen(QColor::fromRgb(look_.text));
    p.setFont(look_.font);
    // One line, placed by the alignments; the widget's bounds cut what overflows.
    drawLine(p, widget_.rect(), look_.flags | Qt::TextSingleLine, look_.caption);
}

QRect TextSurface::keptPart() const {
    // A widget far wider than its parent (a long scrolling title) is kept where it
    // shows and as far again ahead; the rest is drawn as it comes into view.
    const QWidget* parent = widget_.parentWidget();
    // Example: a parent 400 wide and a widget 2000 wide at x = -500 give span 800 and left
    // clamp(500, 0, 1200) = 500, that is the rectangle (500, 0, 800, height).
    if (parent == nullptr || widget_.width() <= 2 * parent->width()) return widget_.rect();
    // The floor of 1 keeps the span positive when the parent has no width.
    const int span = 2 * std::max(parent->width(), 1);
    return {std::clamp(-widget_.x(), 0, widget_.width() - span), 0, span, widget_.height()};
}

void TextSurface::place(const QRect& r) {
    const QRect was = widget_.geometry();
    // A move is sideways only when the size and the top are unchanged; any other change takes the
    // line back before the geometry is set.
    const bool sideways = r.size() == was.size() && r.top() == was.top();
    if (!sideways) strip_->takeBack();
    widget_.setGeometry(r);
    // Sideways placing at the same left has nothing to move.
    if (!sideways || r.left() == was.left()) return;
    if (!handedOver()) {
        const PaintReason why = strip_->handOver();
        if (why != PaintReason::HandedOver) {
            // Painted by Qt as it moves: said once for all the moves.
            if (stripDeclined_ != why) {
                qCDebug(paintLog, "%s: %s declined (%s)", qPrintable(nameOf(widget_)),
                        describe(PaintPath::Strip), describe(why));
                stripDeclined_ = why;
            }
            return;
        }
        stripDeclined_.reset();
        note({PaintPath::Strip, PaintReason::HandedOver});
    }
    strip_->follow(r);
}

bool TextSurface::plainIn(const QRect& area) const {
    // No caption draws nothing but the background.
    if (look_.caption.isEmpty()) return true;
    // Where the line is laid out, grown to the glyphs' own bounds and a margin for
    // smoothing: nothing is drawn outside that but the background.
    const QFontMetrics fm(look_.font);
    const int flags = look_.flags | Qt::TextSingleLine;
    const QRect line = fm.boundingRect(widget_.rect(), flags, look_.caption);
    // Glyph bounds are measured from the baseline, so they are moved to the line's left edge and
    // down by the ascent to match the line's rectangle.
    const QRect glyphs =
        fm.boundingRect(look_.caption).translated(line.left(), line.top() + fm.ascent());
    // The 2-pixel margin covers antialiasing past the glyphs' bounds; any overlap with `area`
    // counts as not plain.
    return !(line | glyphs).adjusted(-2, -2, 2, 2).intersects(area);
}

const char* describe(PaintPath path) {
    switch (path) {
        case PaintPath::Strip:
            return "the window system's strip";
        case PaintPath::KeptGlyphs:
            return "kept glyphs";
        case PaintPath::Coverage:
            return "kept coverage";
        case PaintPath::Picture:
            return "cached picture";
        case PaintPath::Direct:
            return "direct drawing";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

const char* describe(PaintReason reason) {
    switch (reason) {
        case PaintReason::HandedOver:
            return "moving sideways";
        case PaintReason::ColorChanging:
            return "the colour changes";
        case PaintReason::CoverageCurrent:
            return "coverage current";
        case PaintReason::Unchanged:
            return "unchanged since the last paint";
        case PaintReason::ChangesEachPaint:
            return "changed since the last paint";
        case PaintReason::PixelRatio:
            return "pixel ratio not 1";
        case PaintReason::SmallText:
            return "small text";
        case PaintReason::LongCaption:
            return "drawn only in part";
        case PaintReason::ColorGlyph:
            return "a colour glyph";
        case PaintReason::TooBig:
            return "too big";
        case PaintReason::NoWindowSystem:
            return "not offered by the window system";
        case PaintReason::NotShown:
            return "not shown over a plain parent";
        case PaintReason::SiblingInStrip:
            return "a sibling in the strip";
        case PaintReason::Glyphs:
            return "see the glyphs";
        case PaintReason::TurnedOff:
            return "turned off";
    }
    return "";
}

}  // namespace fc::ui
