#include "ui/widgets/label.h"

#include "ui/widgets/accessible.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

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
      vAlign_(s.vAlign),
      surface_(*this) {
    installAccessibility();
    // Fully painted by paintEvent: no background erase, no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only a followed label takes the focus, and only as its window opens: nothing
    // else is focusable on such a window, and the caption is all there is to read.
    setFocusPolicy(s.followed ? Qt::TabFocus : Qt::NoFocus);
    pixelHeight_ = pointsToPixels(s.fontSizePt, screenDpiY());
    applyFont();
    surface_.setLook(look());
}

Label::~Label() = default;

TextLook Label::look() const {
    return {caption_, font(), toQColor(textColor_).rgb(), toQColor(backColor_).rgb(),
            static_cast<int>(toQt(hAlign_, vAlign_)) | Qt::TextSingleLine};
}

void Label::setCaption(const QString& text, bool tell) {
    if (text == caption_) return;
    caption_ = text;
    surface_.setCaption(caption_);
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
    surface_.setLook(look());
}

void Label::setTextColor(Color c) {
    if (c == textColor_) return;
    textColor_ = c;
    surface_.setTextColor(toQColor(c).rgb());
}

void Label::setBackColor(Color c) {
    if (c == backColor_) return;
    backColor_ = c;
    surface_.setLook(look());
}

void Label::setHAlign(Align a) {
    hAlign_ = a;
    surface_.setLook(look());
}

void Label::setVAlign(Align a) {
    vAlign_ = a;
    surface_.setLook(look());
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

void Label::resizeEvent(QResizeEvent* event) {
    surface_.sizeChanged();
    QWidget::resizeEvent(event);
}

void Label::changeEvent(QEvent* event) {
    // A new font (the application's, or one set on the label) changes the glyphs;
    // a new pixel ratio is caught at the next paint.
    if (event->type() == QEvent::FontChange) surface_.setLook(look());
    QWidget::changeEvent(event);
}

void Label::showEvent(QShowEvent* event) {
    // Kept by the window until it is active, then read with it.
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

void Label::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    surface_.paint(p, event->region());
}

}  // namespace fc::ui
