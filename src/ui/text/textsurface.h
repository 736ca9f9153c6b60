#pragma once

#include "ui/text/textmask.h"

#include <QFont>
#include <QLoggingCategory>
#include <QPixmap>
#include <QRegion>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace fc::ui {

Q_DECLARE_LOGGING_CATEGORY(paintLog)  // fc.paint

class MovingStrip;

// The ways a line of text reaches the screen, the cheapest that fits first.
enum class PaintPath {
    Strip,       // the window system shows and moves a picture of it
    KeptGlyphs,  // coverage put together from glyphs kept from earlier captions
    Coverage,    // coverage drawn once and recoloured
    Picture,     // a picture drawn once and copied
    Direct,      // drawn by the font engine at every paint
};

// Why a path was taken, or why the faster one was declined.
enum class PaintReason {
    HandedOver,        // moving sideways: the window system moves it
    ColorChanging,     // the colour changed within the last captions
    CoverageCurrent,   // coverage of this caption and font is kept
    Unchanged,         // nothing changed since the last paint
    ChangesEachPaint,  // changed since the last paint
    PixelRatio,        // not 1:1 with the screen's pixels
    SmallText,         // Qt's glyph cache does it cheaper
    LongCaption,       // drawn only in part
    ColorGlyph,        // colour pictures are not coverage
    TooBig,            // more memory than it is worth
    NoWindowSystem,    // the platform has no such service, or it refused
    NotShown,          // hidden, or not over its parent's plain background
    SiblingInStrip,    // another widget shares the rows it moves in
    Glyphs,            // see the glyph placement's own reason
    TurnedOff,         // for a benchmark (fastpaths.h)
};

struct PaintChoice {
    PaintPath path = PaintPath::Direct;
    PaintReason reason = PaintReason::ChangesEachPaint;
    GlyphDecline glyphs = GlyphDecline::None;  // with PaintReason::Glyphs

    bool operator==(const PaintChoice&) const = default;
};

const char* describe(PaintPath path);
const char* describe(PaintReason reason);

// What the line looks like: one caption in one font and two opaque colours, placed
// in the widget by `flags` (Qt::AlignmentFlag | Qt::TextSingleLine).
struct TextLook {
    QString caption;
    QFont font;
    QRgb text = 0;
    QRgb back = 0;
    int flags = 0;
};

// A widget that shows a line through a TextSurface (its siblings ask it where it
// is plain).
class TextSurface;
class TextWidget {
public:
    virtual const TextSurface& textSurface() const = 0;

protected:
    ~TextWidget() = default;
};

// Paints one line of text filling a widget, by the cheapest path that gives the
// same pixels as drawing it directly, and moves it sideways through the window
// system where it can. The widget forwards its paint events and its placing here
// and tells of each change of the look.
class TextSurface {
public:
    explicit TextSurface(QWidget& widget);
    ~TextSurface();
    TextSurface(const TextSurface&) = delete;
    TextSurface& operator=(const TextSurface&) = delete;

    const TextLook& look() const { return look_; }
    void setCaption(const QString& caption);
    void setTextColor(QRgb color);
    // Anything else (font, background colour, alignment): all drawn afresh.
    void setLook(const TextLook& look);
    void sizeChanged();

    void paint(QPainter& p, const QRegion& region);
    // Places the widget. Moved sideways (a scrolling title), the line is handed to
    // the window system where it can: it then moves it with no repaint at all,
    // neither of the widget nor of what it uncovers. Any other change of place or
    // size takes it back.
    void place(const QRect& r);

    // The path the widget would be painted by now, and why.
    PaintChoice choose(const QRect& exposed) const;
    // The path of the last paint or move.
    const PaintChoice& lastChoice() const { return last_; }
    // Whether the window system shows the line in the widget's stead.
    bool handedOver() const;
    // How many moves the window system was asked to make (benchmarks count them).
    int handedMoves() const;
    // How many glyphs the last caption took from earlier ones.
    int glyphsReused() const { return mask_.glyphsReused(); }

    // What the last drawing of the text put on the screen, and how many times the
    // text has been drawn: tests and benchmarks tell a real redraw from a copy.
    struct Drawn {
        QString caption;
        QRgb textColor = 0;
        int count = 0;
    };
    const Drawn& drawn() const { return drawn_; }

    // Whether `area` (in the widget) shows nothing but the background colour.
    bool plainIn(const QRect& area) const;

    // The part of the widget a picture of it holds.
    QRect keptPart() const;
    // Draws the look directly, as every path's reference.
    void draw(QPainter& p);
    // Drawn afresh at the next paint, whatever was kept.
    void changed();

private:
    std::optional<PaintReason> coverageDeclined() const;
    bool recoloring() const;
    void note(const PaintChoice& choice);
    void renderMask();
    void paintCoverage(QPainter& p, const QRegion& region);
    void paintPicture(QPainter& p, const QRect& exposed);
    void countDrawing();

    QWidget& widget_;
    TextLook look_;
    PaintChoice last_;
    std::optional<PaintChoice> logged_;
    std::optional<PaintReason> stripDeclined_;  // last said
    Drawn drawn_;

    // A widget painted again without a change (it moved, or was uncovered) is drawn
    // once into a picture and then only copied: big glyphs are drawn as outlines by
    // the font engine every time. A widget that changes at every paint skips it.
    QPixmap picture_;    // null: none kept
    QRect pictureRect_;  // the part of the widget it holds
    bool changedSincePaint_ = true;

    // Big text that changes colour (the flashing time) is kept as coverage: a
    // colour change only recolours the ink and repaints its rectangle, a new
    // caption repaints the old ink and the new.
    // Text whose colour does not change (a plain countdown, the title) is drawn
    // directly, which costs less than drawing a mask and colouring it: the mask is
    // kept while the colour has changed within the last captions.
    static constexpr int kCaptionsRecolored = 2;
    int captionsSinceColorChange_ = kCaptionsRecolored;
    TextMask mask_;  // null: not of the current look
    GlyphDecline maskGlyphs_ = GlyphDecline::None;
    bool maskDrawn_ = false;  // the current caption and colours are on the screen
    mutable std::optional<bool> colorGlyphs_;

    std::unique_ptr<MovingStrip> strip_;
};

}  // namespace fc::ui
