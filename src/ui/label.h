#pragma once

#include "ui/color.h"
#include "ui/design.h"
#include "ui/textmask.h"

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>

namespace fc::services {
class MovingPicture;
}

namespace fc::ui {

// Largest character height the layer asks of the font engine, in pixels: the
// same bound as any other size the layer takes.
inline constexpr int kMaxFontPixels = kMaxCoordinate;

// Font size in points <-> character height in pixels at a vertical resolution.
// Negative sizes count as 0; 0 means the platform's default height.
int pointsToPixels(std::int64_t points, double dpiY);
int pixelsToPoints(int pixels, double dpiY);

// An opaque, single-line text label. The caption is clipped at the label's edges
// without ellipsis or wrapping.
class Label final : public QWidget {
    Q_OBJECT
public:
    Label(const LabelSettings& settings, QWidget* parent);
    ~Label() override;

    // Places the label in its parent. A label moved sideways (a scrolling title)
    // hands its picture to the window system where it can: the window system then
    // moves it with no repaint at all, neither of the label nor of what it uncovers.
    // Any other change of place or size takes the picture back.
    void place(const QRect& r);
    // Whether the window system shows the label's picture in its stead.
    bool handedOver() const { return surface_ != nullptr; }
    // Whether the label is on the screen, by itself or through the window system.
    bool shown() const { return isVisible() || handedOver(); }

    const QString& caption() const { return caption_; }
    // `tell`: a screen reader hears the new caption (if the label is followed).
    void setCaption(const QString& text, bool tell = true);
    // Tells a screen reader following the label `text`, in turn like a told
    // caption, while the caption stays as it is ("已暂停 04:31" over 04:31).
    void announce(const QString& text);
    // The text last told, and whether it is still current.
    const QString& told() const { return told_; }
    bool telling() const { return telling_; }

    int fontSizePoints() const;
    void setFontSizePoints(std::int64_t points);
    int fontPixelHeight() const { return pixelHeight_; }

    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    Color backColor() const { return backColor_; }
    void setBackColor(Color c);

    Align hAlign() const { return hAlign_; }
    void setHAlign(Align a);
    Align vAlign() const { return vAlign_; }
    void setVAlign(Align a);

    // What the last drawing of the text put on the screen, and how many times the
    // text has been drawn: tests and benchmarks tell a real redraw from a copy.
    struct Drawn {
        QString caption;
        Color textColor = 0;
        int count = 0;
    };
    const Drawn& drawn() const { return drawn_; }
    // How many moves were handed to the window system (which draws them itself).
    int handedMoves() const { return handedMoves_; }

    // Whether `area` (in the label) shows nothing but the background colour.
    bool plainIn(const QRect& area) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFont();
    void changed();  // the picture must be drawn afresh
    void draw(QPainter& p);
    bool usesMask() const;
    bool colorGlyphs() const;  // in the caption, in the label's font
    void renderMask();
    void paintMasked(QPainter& p, const QRegion& region);

    QString caption_;
    FontSpec spec_;
    int pixelHeight_ = 0;
    Color textColor_;
    Color backColor_;
    Align hAlign_;
    Align vAlign_;
    QString told_;
    bool telling_ = false;
    // A label painted again without a change (it moved, or was uncovered) is drawn
    // once into a picture and then only copied: big glyphs are drawn as outlines by
    // the font engine every time. A label that changes at every paint skips it.
    QPixmap picture_;
    QRect pictureRect_;  // the part of the label it holds
    QRect keptPart() const;
    bool pictureValid_ = false;
    bool changedSincePaint_ = true;
    // Big text that changes colour (the flashing time) is kept as coverage: a
    // colour change only recolours the ink and repaints its rectangle, a new
    // caption repaints the old ink and the new.
    // A label whose colour does not change (a plain countdown, the title) draws
    // its text directly, which costs less than drawing a mask and colouring it:
    // the mask is kept while the colour has changed within the last captions.
    bool recoloring() const;
    static constexpr int kCaptionsRecolored = 2;
    TextMask mask_;
    mutable std::optional<bool> colorGlyphs_;
    bool maskValid_ = false;
    bool maskDrawn_ = false;  // the current caption and colours are on the screen
    int captionsSinceColorChange_ = kCaptionsRecolored;
    Drawn drawn_;
    int handedMoves_ = 0;

    // The picture handed to the window system, with the strip of the parent it
    // moves in (the label's rows across the whole parent, in the parent's colour).
    bool handOver();
    void takeBack();
    bool updateSurface();
    void surfaceChanged();  // the picture or strip is to be given again, once
    bool findStrip(const QImage& picture, QRgb fill, QRect& strip) const;
    bool surfaceShowsAll() const;  // all of the label that its parent shows
    QRect strip_;                  // in the parent
    int surfaceLeft_ = 0;          // the part of the label handed over
    int surfaceSpan_ = 0;
    std::unique_ptr<services::MovingPicture> surface_;
    QMetaObject::Connection screenWatch_;
    bool surfaceRefused_ = false;  // until the label's size or font changes
    bool surfaceUpdatePending_ = false;
};

// The vertical resolution that point sizes are converted with.
double screenDpiY();

}  // namespace fc::ui
