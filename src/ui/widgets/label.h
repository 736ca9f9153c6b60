#pragma once

#include "ui/design/color.h"
#include "ui/design/design.h"
#include "ui/text/textsurface.h"

#include <QWidget>

#include <cstdint>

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
class Label final : public QWidget, public TextWidget {
    Q_OBJECT
public:
    Label(const LabelSettings& settings, QWidget* parent);
    ~Label() override;

    // Places the label in its parent; moved sideways (a scrolling title), the
    // window system may move its picture instead (see TextSurface::place).
    void place(const QRect& r) { surface_.place(r); }
    // Whether the label is on the screen, by itself or through the window system.
    bool shown() const { return isVisible() || surface_.handedOver(); }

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

    // How the caption reaches the screen.
    const TextSurface& textSurface() const override { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFont();
    TextLook look() const;

    QString caption_;
    FontSpec spec_;
    int pixelHeight_ = 0;
    Color textColor_;
    Color backColor_;
    Align hAlign_;
    Align vAlign_;
    QString told_;
    bool telling_ = false;
    TextSurface surface_;
};

// The vertical resolution that point sizes are converted with.
double screenDpiY();

}  // namespace fc::ui
