/*
 * Implements the colour picker control and its palette popup. ColorPicker paints a swatch with a
 * drop-down arrow; a left press, or Space, F4 or Alt+Up/Down, calls showPopup, which copies the
 * picker's colour and transparency setting into the popup, places it with popupPosition and shows
 * it. ColorPopup lays out its items from the constants below: an optional transparent entry, the
 * grid of cells, then the more-colours entry. The mouse and arrow keys move its highlight, and
 * activating an item closes the popup and then emits colorChosen or moreColorsRequested. The
 * picker turns a choice into confirm (setColor, then colorChanged), runs the full dialog from a
 * queued call, and keeps screen readers informed through pickerColorChanged, popupHighlightMoved
 * and pickerPopupClosed.
 */
#include "ui/widgets/colorpicker.h"

#include "ui/widgets/accessible.h"
#include "ui/widgets/colorpicker_accessible.h"

#include <qdrawutil.h>
#include <QColorDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace fc::ui {

namespace {

constexpr int kPad = 6;  // popup edge (2 px frame + 4 px margin) to its content
constexpr int kGap = 4;  // between cells
// Distance from one cell's top-left corner to the next: 18 + 4 = 22 px.
constexpr int kPitch = ColorPopup::kCellSize + kGap;
// Ceiling division: for example, 32 cells in 7 columns give (32 + 6) / 7 = 5 rows, with the last
// row only partly filled.
constexpr int kRows = (kPaletteSize + kPaletteColumns - 1) / kPaletteColumns;
// With 7 columns this is 7 * 18 + 6 * 4 = 150 px, and both entries are drawn at this same width.
constexpr int kGridWidth = kPaletteColumns * ColorPopup::kCellSize + (kPaletteColumns - 1) * kGap;
constexpr int kGridHeight = kRows * ColorPopup::kCellSize + (kRows - 1) * kGap;
constexpr int kEntryHeight = 22;
constexpr int kSpacing = 6;  // between the grid and an entry
constexpr int kArrowWidth = 16;

const QColor kCellBorder(64, 64, 64);

// These labels are painted on the entries and also returned by itemName, so the screen and a
// screen reader give the same text.
QString transparentText() { return QStringLiteral("透明"); }
QString moreText() { return QStringLiteral("其它颜色..."); }

// Cells are 0..kPaletteSize-1; kTransparentItem (-1), kMoreItem (kPaletteSize) and kNoItem (-2)
// all fall outside this range.
bool isCell(int item) { return item >= 0 && item < kPaletteSize; }

// One provider is shared by every picker; while it is an empty function, openColorDialog falls
// back to defaultColorDialog.
ColorDialogProvider& dialogProvider() {
    static ColorDialogProvider provider;
    return provider;
}

// QColorDialog::getColor returns an invalid colour on cancel, which becomes nullopt here.
std::optional<QColor> defaultColorDialog(const QColor& initial, QWidget* parent) {
    const QColor chosen = QColorDialog::getColor(initial, parent);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

bool isActivationKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool isNavigationKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

const std::array<NamedColor, kPaletteSize>& paletteColors() { return kPalette; }

QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& screen) {
    int x = anchor.left();
    int y = anchor.bottom() + 1;
    // Example: a screen spanning 0..1079 in height and a 146 px popup under an anchor at y
    // 1000..1021 give y = 1022, and 1168 > 1080, so the popup opens above at 1000 - 146 = 854.
    if (y + size.height() > screen.bottom() + 1) {
        // No room below: open above the control, or as low as the screen allows.
        y = anchor.top() - size.height();
        // When it fits neither below nor above, it is pinned to the screen's bottom edge; a popup
        // taller than the screen is then pushed down to the top edge by the final clamp.
        if (y < screen.top()) y = screen.bottom() + 1 - size.height();
    }
    // The right edge is clamped first and the left edge wins, so a popup wider than the screen
    // starts at the left edge; for example, anchor.left 1800 on a 1920 px screen gives min(1800,
    // 1920 - 162) = 1758.
    x = std::max(std::min(x, screen.right() + 1 - size.width()), screen.left());
    y = std::max(y, screen.top());
    return {x, y};
}

// ---------------------------------------------------------------------------
// ColorPopup

ColorPopup::ColorPopup(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    // Lets mouseMoveEvent move the highlight while no button is held.
    setMouseTracking(true);
    // Allows cell tooltips even when the popup window is not the active window.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // showPopup resizes and places it again on every open.
    resize(sizeHint());
}

void ColorPopup::setAllowTransparent(bool allow) {
    if (allow == m_allowTransparent) return;
    m_allowTransparent = allow;
    // Once the transparent entry is gone, the highlight falls back to cell 0 so it never names an
    // item that is not drawn; the size shrinks because gridTop moves up.
    if (!allow && m_highlighted == kTransparentItem) m_highlighted = 0;
    resize(sizeHint());
    update();
}

void ColorPopup::highlightColor(Color current) {
    // kDefaultColor maps to the transparent entry only when that entry is offered; otherwise it is
    // searched among the cells like any other colour.
    if (m_allowTransparent && current == kDefaultColor) {
        setHighlighted(kTransparentItem);
        return;
    }
    const auto& colors = paletteColors();
    const auto it = std::find_if(colors.begin(), colors.end(),
                                 [current](const NamedColor& c) { return c.value == current; });
    // A colour that is in no cell highlights cell 0.
    setHighlighted(it == colors.end() ? 0 : static_cast<int>(it - colors.begin()));
}

void ColorPopup::setHighlighted(int item) {
    // Items that are not shown (the transparent entry while hidden, kNoItem, out-of-range numbers)
    // have an empty rect and are ignored.
    if (itemRect(item).isEmpty()) return;
    // The column is recorded even when the highlight does not change, so moving up or down from an
    // entry returns to the last column visited.
    if (isCell(item)) m_column = item % kPaletteColumns;
    if (item == m_highlighted) return;
    m_highlighted = item;
    update();
    // Announces the newly highlighted item as the accessible focus; this does nothing while the
    // popup is hidden.
    popupHighlightMoved(this);
}

QString ColorPopup::itemName(int item) {
    if (isCell(item)) return QString::fromUtf16(paletteColors()[item].name);
    if (item == kTransparentItem) return transparentText();
    if (item == kMoreItem) return moreText();
    return {};
}

// 34 px with the transparent entry on top (6 + 22 + 6), otherwise 6 px.
int ColorPopup::gridTop() const {
    return kPad + (m_allowTransparent ? kEntryHeight + kSpacing : 0);
}

// Example: cell 9 with 7 columns is column 2, row 1, so x = 6 + 2 * 22 = 50 and y = gridTop() +
// 22.
QRect ColorPopup::cellRect(int index) const {
    if (!isCell(index)) return {};
    return {kPad + (index % kPaletteColumns) * kPitch,
            gridTop() + (index / kPaletteColumns) * kPitch, kCellSize, kCellSize};
}

QRect ColorPopup::itemRect(int item) const {
    if (isCell(item)) return cellRect(item);
    if (item == kTransparentItem)
        return m_allowTransparent ? QRect(kPad, kPad, kGridWidth, kEntryHeight) : QRect();
    if (item == kMoreItem)
        return {kPad, gridTop() + kGridHeight + kSpacing, kGridWidth, kEntryHeight};
    return {};
}

// Walks kTransparentItem..kMoreItem in turn. A hidden entry's empty rect contains nothing, and
// points in gaps or padding give kNoItem.
int ColorPopup::itemAt(const QPoint& pos) const {
    for (int item = kTransparentItem; item <= kMoreItem; ++item) {
        if (itemRect(item).contains(pos)) return item;
    }
    return kNoItem;
}

// Without the transparent entry and with 5 rows, the more entry spans 118..139, so the height is
// 139 + 1 + 6 = 146 and the width is 150 + 12 = 162.
QSize ColorPopup::sizeHint() const {
    return {kGridWidth + 2 * kPad, itemRect(kMoreItem).bottom() + 1 + kPad};
}

// From the more entry, moving up goes to the last row in the remembered column, or to the row
// above when the short last row has no cell there: m_column 5 gives 4 * 7 + 5 = 33, which is past
// 31, so the result is 26. The top row wraps to the transparent entry or to the more entry.
int ColorPopup::itemAbove(int item) const {
    if (item == kTransparentItem) return kMoreItem;
    if (item == kMoreItem) {
        const int last = (kRows - 1) * kPaletteColumns + m_column;
        return last < kPaletteSize ? last : last - kPaletteColumns;
    }
    if (item >= kPaletteColumns) return item - kPaletteColumns;
    return m_allowTransparent ? kTransparentItem : kMoreItem;
}

// A cell with nothing below it goes to the more entry, and the more entry wraps to the top: the
// transparent entry when shown, otherwise the top-row cell in the remembered column.
int ColorPopup::itemBelow(int item) const {
    if (item == kTransparentItem) return m_column;
    if (item == kMoreItem) return m_allowTransparent ? kTransparentItem : m_column;
    return item + kPaletteColumns < kPaletteSize ? item + kPaletteColumns : kMoreItem;
}

// Left and right walk the order transparent entry, cells, more entry, wrapping at both ends;
// before cell 0 comes -1, which is kTransparentItem when that entry is shown.
int ColorPopup::itemBefore(int item) const {
    const int first = m_allowTransparent ? kTransparentItem : 0;
    return item == first ? kMoreItem : item - 1;
}

int ColorPopup::itemAfter(int item) const {
    const int first = m_allowTransparent ? kTransparentItem : 0;
    return item == kMoreItem ? first : item + 1;
}

void ColorPopup::activate(int item) {
    // close() runs hideEvent, so closed is emitted before the choice signals.
    if (itemRect(item).isEmpty()) return;
    close();
    // Emitted last: a receiver may delete the picker and with it this popup.
    if (item == kMoreItem) {
        emit moreColorsRequested();
    } else {
        // The transparent entry yields kDefaultColor and a cell yields its palette value.
        emit colorChosen(item == kTransparentItem ? kDefaultColor : paletteColors()[item].value);
    }
}

bool ColorPopup::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The popup owns the keyboard: no shortcut of another window may take these keys.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || isActivationKey(key) || isNavigationKey(key)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::ToolTip: {
            const auto* help = static_cast<QHelpEvent*>(event);
            const int item = itemAt(help->pos());
            // Only cells have tooltips; elsewhere, including over the entries, any tooltip shown
            // is hidden.
            if (isCell(item)) {
                QToolTip::showText(help->globalPos(),
                                   QString::fromUtf16(paletteColors()[item].name), this,
                                   itemRect(item));
            } else {
                QToolTip::hideText();
                event->ignore();
            }
            return true;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

void ColorPopup::drawEntry(QPainter& painter, int item, const QString& text) const {
    const QRect r = itemRect(item);
    // The highlighted entry is filled with the active highlight colours; the others get a
    // one-pixel shaded frame.
    if (item == m_highlighted) {
        painter.fillRect(r, palette().color(QPalette::Active, QPalette::Highlight));
        painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
    } else {
        qDrawShadeRect(&painter, r, palette(), false, 1);
        painter.setPen(palette().color(QPalette::ButtonText));
    }
    painter.drawText(r, Qt::AlignCenter, text);
}

void ColorPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    qDrawWinPanel(&painter, rect(), palette(), false);

    if (m_allowTransparent) drawEntry(painter, kTransparentItem, transparentText());

    const auto& colors = paletteColors();
    for (int i = 0; i < kPaletteSize; ++i) {
        const QRect r = cellRect(i);
        // A 3 px ring in the highlight colour with a 1 px white ring inside it; the cell's own
        // fill then covers the centre.
        if (i == m_highlighted) {
            painter.fillRect(r.adjusted(-3, -3, 3, 3),
                             palette().color(QPalette::Active, QPalette::Highlight));
            painter.fillRect(r.adjusted(-1, -1, 1, 1), Qt::white);
        }
        painter.fillRect(r, toQColor(colors[static_cast<std::size_t>(i)].value));
        painter.setPen(kCellBorder);
        painter.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the outline stays inside the cell's rect.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }

    drawEntry(painter, kMoreItem, moreText());
}

void ColorPopup::mouseMoveEvent(QMouseEvent* event) {
    const int item = itemAt(event->position().toPoint());
    // Moving over gaps or padding keeps the current highlight.
    if (item != kNoItem) setHighlighted(item);
}

void ColorPopup::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // As a Qt::Popup it also receives presses outside itself; such a press only closes it.
    if (!rect().contains(pos)) {
        // A press on the picker that opened us only closes the popup: it must not
        // reach the picker again and reopen it.
        if (auto* picker = parentWidget()) {
            const QPoint onPicker = picker->mapFromGlobal(event->globalPosition().toPoint());
            // Set only when the outside press lands on the picker; showPopup clears it again on
            // the next open.
            if (picker->rect().contains(onPicker)) setAttribute(Qt::WA_NoMouseReplay);
        }
        // Only a release that follows a press inside the popup can activate an item.
        m_pressInside = false;
        close();
        return;
    }
    m_pressInside = true;
    const int item = itemAt(pos);
    if (item != kNoItem) setHighlighted(item);
    event->accept();
}

void ColorPopup::mouseReleaseEvent(QMouseEvent* event) {
    // The flag is cleared on every release, whatever the button, so a later release never reuses
    // an old press.
    const bool pressedHere = std::exchange(m_pressInside, false);
    if (event->button() != Qt::LeftButton || !pressedHere) return;
    const int item = itemAt(event->position().toPoint());
    if (item != kNoItem) activate(item);
}

void ColorPopup::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    event->accept();  // the popup owns the keyboard while it is open
    if (key == Qt::Key_Escape) {
        close();
    } else if (isActivationKey(key)) {
        // Only the first press activates, not auto-repeats.
        if (!event->isAutoRepeat()) activate(m_highlighted);
    } else if (key == Qt::Key_Up) {
        setHighlighted(itemAbove(m_highlighted));
    } else if (key == Qt::Key_Down) {
        setHighlighted(itemBelow(m_highlighted));
    } else if (key == Qt::Key_Left) {
        setHighlighted(itemBefore(m_highlighted));
    } else if (key == Qt::Key_Right) {
        setHighlighted(itemAfter(m_highlighted));
    }
}

void ColorPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pressInside = false;
    // Emitted on every hide: Escape, activation, an outside press or hidePopup.
    emit closed();
}

// ---------------------------------------------------------------------------
// ColorPicker

ColorPicker::ColorPicker(QWidget* parent) : QWidget(parent), m_popup(new ColorPopup(this)) {
    // Installs the accessibility factory so that both the picker and its popup are described to
    // screen readers.
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(m_popup, &ColorPopup::colorChosen, this, &ColorPicker::confirm);
    connect(m_popup, &ColorPopup::moreColorsRequested, this, [this] {
        // Leave the popup's event handler before running the dialog's modal loop.
        QMetaObject::invokeMethod(this, &ColorPicker::openColorDialog, Qt::QueuedConnection);
    });
    // Repaints the arrow button in its released state.
    connect(m_popup, &ColorPopup::closed, this, qOverload<>(&QWidget::update));
    connect(m_popup, &ColorPopup::closed, this, [this] { pickerPopupClosed(this); });
}

// The same colour gives no repaint and no accessibility event; colorChanged is never emitted here.
void ColorPicker::setColor(Color color) {
    if (color == m_color) return;
    m_color = color;
    update();
    pickerColorChanged(this);
}

// Takes effect on the next showPopup, which copies it into the popup.
void ColorPicker::setAllowTransparent(bool allow) { m_allowTransparent = allow; }

ColorPopup* ColorPicker::popup() const { return m_popup->isVisible() ? m_popup : nullptr; }

void ColorPicker::showPopup() {
    // No opening while the dialog's modal loop runs, or while the picker is disabled or not
    // visible.
    if (m_popup->isVisible() || m_dialogOpen || !isEnabled() || !isVisible()) return;
    m_popup->setAllowTransparent(m_allowTransparent);
    m_popup->highlightColor(m_color);
    // Clears the no-replay flag that a previous press outside the popup may have set.
    m_popup->setAttribute(Qt::WA_NoMouseReplay, false);
    const QSize size = m_popup->sizeHint();
    const QRect anchor(mapToGlobal(QPoint(0, 0)), this->size());
    // The screen under the anchor's centre, or the widget's own screen when no screen contains
    // that point.
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = this->screen();
    m_popup->setGeometry(QRect(popupPosition(anchor, size, screen->availableGeometry()), size));
    m_popup->show();
    popupHighlightMoved(m_popup);  // the screen reader follows the highlight from here
    update();
}

void ColorPicker::hidePopup() { m_popup->close(); }

void ColorPicker::setColorDialogProvider(ColorDialogProvider provider) {
    dialogProvider() = std::move(provider);
}

QSize ColorPicker::sizeHint() const { return {72, 22}; }

QSize ColorPicker::minimumSizeHint() const { return {kArrowWidth + 20, 16}; }

void ColorPicker::confirm(Color color) {
    setColor(color);
    // Emitted even when the colour equals the current one, although setColor then changes nothing.
    emit colorChanged(color);
}

void ColorPicker::openColorDialog() {
    if (m_dialogOpen) return;
    m_dialogOpen = true;
    // The dialog runs a modal loop during which the picker may be deleted; if so, nothing of it is
    // touched afterwards.
    const QPointer<ColorPicker> self(this);
    const auto& provider = dialogProvider();
    const std::optional<QColor> chosen =
        provider ? provider(toQColor(m_color), this) : defaultColorDialog(toQColor(m_color), this);
    if (!self) return;
    m_dialogOpen = false;
    // The validity check also covers a provider that returns an invalid colour.
    if (chosen && chosen->isValid()) confirm(fromQColor(*chosen));
}

QRect ColorPicker::arrowRect() const {
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    // Example: a 72x22 picker gives an inner area of 2..69 by 2..19, so the arrow spans x 54..69
    // and is 18 px high.
    return {inner.right() + 1 - kArrowWidth, inner.top(), kArrowWidth, inner.height()};
}

bool ColorPicker::event(QEvent* event) {
    // While the popup is open, Escape is kept from the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && m_popup->isVisible() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();  // ESC belongs to the open popup, not to the window
        return true;
    }
    return QWidget::event(event);
}

void ColorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QBrush base = pal.brush(QPalette::Base);
    qDrawWinPanel(&painter, rect(), pal, true, &base);

    // Drop-down button at the right, pressed while the popup is open.
    const QRect arrow = arrowRect();
    const bool open = m_popup->isVisible();
    const QBrush button = pal.brush(QPalette::Button);
    qDrawWinButton(&painter, arrow, pal, open, &button);
    QStyleOption option;
    option.initFrom(this);
    // The arrow shifts 1 px down and right while the popup is open, like a pressed button.
    option.rect = arrow.adjusted(3, 3, -3, -3).translated(open ? QPoint(1, 1) : QPoint());
    // Clearing hover and focus makes the style draw a plain arrow.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);

    // Swatch of the current colour with the focus rectangle around it.
    const QRect area(rect().left() + 2, arrow.top(), arrow.left() - rect().left() - 2,
                     arrow.height());
    // For a 72x22 picker the area spans x 2..53, so the swatch covers 5..50.
    const QRect swatch = area.adjusted(3, 3, -3, -3);
    if (swatch.isValid()) {
        // A disabled picker shows the button colour instead of its colour.
        painter.fillRect(swatch, isEnabled() ? toQColor(m_color) : pal.color(QPalette::Button));
        painter.setPen(isEnabled() ? kCellBorder : pal.color(QPalette::Disabled, QPalette::Text));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        painter.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
}

void ColorPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_popup->isVisible())
        hidePopup();
    else
        showPopup();
}

void ColorPicker::keyPressEvent(QKeyEvent* event) {
    // Only Shift, Ctrl and Alt count, so other modifiers such as keypad do not stop the keys
    // below.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    const bool opens = (mods == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_F4)) ||
                       (mods == Qt::AltModifier && (key == Qt::Key_Down || key == Qt::Key_Up));
    if (opens && !event->isAutoRepeat()) {
        event->accept();
        showPopup();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ColorPicker::hideEvent(QHideEvent* event) {
    // The popup is its own top-level window, so it is closed explicitly when the picker hides.
    hidePopup();
    QWidget::hideEvent(event);
}

void ColorPicker::changeEvent(QEvent* event) {
    // Disabling the picker closes an open popup.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) hidePopup();
    QWidget::changeEvent(event);
}

}  // namespace fc::ui
