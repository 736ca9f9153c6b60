// The settings window on real widgets: the window and its controls as created,
// what the layer reads from them, the keyboard rules, and the modal run of the
// display behind 确定 (with a stand-in display that closes itself).
#include "settings/settings_design.h"
#include "settings/settingswindow.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/widgets/colorpicker.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/label.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace fc;
using ui::Layer;
using ui::Prop;
using ui::Ref;

namespace {

// Turns a UTF-16 literal into a QString, so the captions in the data rows compare with the labels'
// captions code unit for code unit.
QString name(const char16_t* s) { return QString::fromUtf16(s); }

// The settings window as the layer holds it under settings::kWindow; null when that window is not
// loaded.
QWidget* settingsWindow() { return Layer::instance().widget(settings::kWindow); }

// Looks a control of the settings window up by its component name; null when there is none, which
// callers check with QVERIFY before they use it.
QWidget* control(const QString& component) {
    return Layer::instance().widget({state::kSettingsWindow, component});
}
// The same lookup for a full Ref, so the settings:: refs can be passed as they are.
QWidget* control(const Ref& ref) { return Layer::instance().widget(ref); }

QString focusName() {
    const QWidget* w = QApplication::focusWidget();
    return w == nullptr ? QStringLiteral("<none>") : w->objectName();
}

// What the display reads from the window, read as it reads it.
QStringList entries() {
    // The list keeps a fixed order: minutes, seconds, flash seconds, title, title size, title
    // mode, text colour, back colour; later tests index into it, e.g. value(0) is the minutes.
    const settings::Entries e = settings::ReadEntries();
    auto colour = [](ui::Color c) {
        // Eight zero-padded hex digits, lowercase as QString::arg writes them: 0xFF becomes
        // "0x000000ff", which is why expected colours below are written in lowercase.
        return QStringLiteral("0x%1").arg(c, 8, 16, QLatin1Char('0'));
    };
    return {e.startMinutes, e.startSeconds, e.flashSeconds,      e.title,
            e.titleSize,    e.titleMode,    colour(e.textColor), colour(e.backColor)};
}

// The stand-in display: records what a run of it saw, then closes itself from its
// own event loop, as ESC would.
struct DisplayRun {
    // How many display windows were created; init resets it for each test.
    int created = 0;
    // Starts true so that a run whose timer never fired fails the check that the settings window
    // was disabled.
    bool settingsEnabledWhileOpen = true;
    bool displayShown = false;
    // The entries as they read when the display window was created, before its event loop ran.
    QStringList entriesSeen;
};
// Global because onCreated takes a capture-less lambda; every test starts from a fresh value set
// in init.
DisplayRun g_run;

// Replaces the real display design: a frameless 200x100 window that records the run and then ends
// it.
ui::WindowDesign standInDisplay() {
    ui::WindowDesign w;
    w.border = ui::Border::None;
    w.outerSize = QSize(200, 100);
    // Runs at creation, so the entries are read as the display would read them on opening.
    w.onCreated = [] {
        ++g_run.created;
        g_run.entriesSeen = entries();
        // The zero timer fires only once an event loop runs, i.e. inside the modal run; there it
        // samples whether the settings window is disabled and the display visible, then destroying
        // the display ends the run.
        QTimer::singleShot(0, qApp, [] {
            g_run.settingsEnabledWhileOpen = settingsWindow()->isEnabled();
            const QWidget* display = Layer::instance().widget({state::kDisplayWindow, {}});
            g_run.displayShown = display != nullptr && display->isVisible();
            Layer::instance().destroy(state::kDisplayWindow);
        });
    };
    return w;
}

// The focusable controls in Tab order.
const QStringList& tabOrder() {
    using namespace settings;
    // Built once. Labels are left out because they take no focus; the start button comes first
    // because it holds the focus when the window opens, and tabCyclesForwardAndBack walks exactly
    // these nine names.
    static const QStringList order = {
        kStartButton.component,  kStartMinutes.component, kStartSeconds.component,
        kFlashSeconds.component, kTextColor.component,    kBackColor.component,
        kTitle.component,        kTitleSize.component,    kTitleMode.component,
    };
    return order;
}

// Reports false when the control is missing or did not take the focus, e.g. when the window is not
// active; callers wrap it in QVERIFY.
bool focusOn(const QString& component) {
    QWidget* w = control(component);
    if (w == nullptr) return false;
    w->setFocus(Qt::OtherFocusReason);
    return w->hasFocus();
}

// Types `text` one character at a time, each as the key event's text
// (QTest::keyClicks only knows Latin-1).
void type(QWidget* w, const QString& text) {
    // Steps over UTF-16 units: a high surrogate followed by a low one (as in 🎉) is sent as one
    // two-unit event and i moves on by 2; any other unit goes alone.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        // Key_unknown with the text attached, so the line edit inserts the text without needing a
        // key code for it.
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, len), Qt::NoModifier);
        i += len;
    }
}

// A key pressed and released on the window, as the platform delivers it: to the
// focused control, through the window's shortcut handling.
void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Sent to the window handle rather than the widget, so the event takes the shortcut-override
    // path a real key takes before reaching the focused control; ESC and Tab handling depend on
    // that.
    QTest::keyClick(settingsWindow()->windowHandle(), key, mods);
}

// Lets the deferred destruction of a window happen, if one was asked for.
void settle() {
    // Delivers queued events and then runs the loop once, so whatever a key press posted has
    // happened before the assertions look.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Picks which block of checks in controls() applies to a data row.
enum class Kind { Label, EditBox, ComboBox, ColorPicker, Button };

}  // namespace

// Needed so Kind can be a QTest data column.
Q_DECLARE_METATYPE(Kind)

class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Layer& layer = Layer::instance();
        // Removes windows a previous test may have left, before the designs are registered again.
        layer.closeAll();
        shell::PrepareWindows();
        // Must come after PrepareWindows, which would otherwise register the real display design
        // over this one.
        layer.setDesign(state::kDisplayWindow, standInDisplay());
        g_run = DisplayRun{};
        // The display design is in place and g_run cleared before the settings window exists, so
        // no run can be recorded against stale data.
        QVERIFY(layer.load(state::kSettingsWindow, false));
        QWidget* window = settingsWindow();
        QVERIFY(window != nullptr);
        // The layer asks for activation; the offscreen platform grants it once
        // the event loop has run.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void cleanup() { Layer::instance().closeAll(); }

    void window() {
        QWidget* w = settingsWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("VelmorTarquane程序-Ostrevin"));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Registered a second time on a screen of odd size; make sure it took.
        const QByteArray expectedScreen = qgetenv("FC_TEST_SCREEN");
        if (!expectedScreen.isEmpty()) {
            QCOMPARE(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
                     QString::fromLatin1(expectedScreen));
        }
        // Centred with integer division: on 1920x1080 the frame sits at ((1920-387)/2,
        // (1080-383)/2) = (766, 348).
        const QRect outer((screen.width() - 387) / 2, (screen.height() - 383) / 2, 387, 383);
        QCOMPARE(w->frameGeometry(), outer);
        Layer& layer = Layer::instance();
        const Ref& ref = settings::kWindow;
        // The layer reports the outer frame, title bar included, not the client area.
        QCOMPARE(layer.readNumber(ref, Prop::Left), outer.left());
        QCOMPARE(layer.readNumber(ref, Prop::Top), outer.top());
        QCOMPARE(layer.readNumber(ref, Prop::Width), 387);
        QCOMPARE(layer.readNumber(ref, Prop::Height), 383);

        // Titled, with system menu, close and minimize but no maximize, framed and not kept on
        // top.
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::FramelessWindowHint));
        QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
        // The user cannot resize it.
        QCOMPARE(w->minimumSize(), w->size());
        QCOMPARE(w->maximumSize(), w->size());
        // The window face uses the application's button colour rather than the window colour.
        QCOMPARE(w->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
    }

    void controls_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        // Columns a row's kind does not use are filled with 0 or false.
        QTest::addColumn<int>("align");     // horizontal Qt alignment
        QTest::addColumn<uint>("colour");   // label text colour, picker colour
        QTest::addColumn<bool>("integer");  // edit boxes
        QTest::addColumn<int>("maxBytes");  // edit boxes

        const int left = Qt::AlignLeft;
        const int centre = Qt::AlignHCenter;
        const int right = Qt::AlignRight;
        // Rows are tagged by component name; controls() recovers the component from the data tag.
        auto row = [](const Ref& ref) -> QTestData& {
            return QTest::newRow(ref.component.toUtf8().constData());
        };
        // Label colour defaults to 0, black in the 0x00BBGGRR form used here.
        auto label = [&](const Ref& ref, QRect place, const char16_t* caption, int align,
                         uint colour = 0) {
            row(ref) << Kind::Label << place << name(caption) << align << colour << false << 0;
        };
        // Edit rows carry the initial content, the integer-only flag and the byte limit the box
        // reports.
        auto edit = [&](const Ref& ref, QRect place, const char* content, int align, bool integer,
                        int maxBytes) {
            row(ref) << Kind::EditBox << place << QString::fromUtf8(content) << align << 0u
                     << integer << maxBytes;
        };
        using namespace settings;
        label(kStartTimeLabel, {52, 40, 72, 32}, u"起始倒计时：", right);
        // Geometry is relative to the settings window.
        edit(kStartMinutes, {128, 40, 40, 32}, "", centre, true, 0);
        label(kMinutesLabel, {176, 40, 24, 32}, u"分", left);
        edit(kStartSeconds, {200, 40, 40, 32}, "", centre, true, 2);
        label(kSecondsLabel, {248, 40, 24, 32}, u"秒", left);
        label(kFlashLabel, {88, 80, 40, 32}, u"倒数：", right);
        edit(kFlashSeconds, {128, 80, 40, 32}, "", centre, true, 2);
        label(kFlashUnitLabel, {176, 80, 112, 32}, u"秒开始闪动提示", left);
        label(kTextColorLabel, {64, 120, 64, 32}, u"文字颜色：", right);
        // 0x000000FF in 0x00BBGGRR is red.
        row(kTextColor) << Kind::ColorPicker << QRect(132, 125, 136, 24) << QString() << 0
                        << 0x000000FFu << false << 0;
        label(kBackColorLabel, {64, 152, 64, 32}, u"背景颜色：", right);
        // Zero is black.
        row(kBackColor) << Kind::ColorPicker << QRect(132, 157, 136, 24) << QString() << 0
                        << 0x00000000u << false << 0;
        label(kTitleLabel, {64, 200, 64, 32}, u"活动名称：", right);
        edit(kTitle, {128, 200, 224, 32}, "", left, false, 0);
        label(kTitleSizeLabel, {32, 240, 96, 32}, u"活动文字大小：", right);
        // The only box with initial content.
        edit(kTitleSize, {128, 240, 56, 32}, "73", centre, true, 0);
        // The text column holds the mode expected as the current item.
        row(kTitleMode) << Kind::ComboBox << QRect(200, 244, 152, 20) << state::kStillTitleMode << 0
                        << 0u << false << 0;
        // 0x00FF0000 in 0x00BBGGRR is blue.
        label(kKeysLabel, {80, 296, 152, 24}, u"F2 开始  F3重置  ESC退出", left, 0x00FF0000u);
        row(kStartButton) << Kind::Button << QRect(272, 286, 80, 40) << QStringLiteral("确定") << 0
                          << 0u << false << 0;
    }
    void controls() {
        QFETCH(Kind, kind);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(int, align);
        QFETCH(uint, colour);
        QFETCH(bool, integer);
        QFETCH(int, maxBytes);
        // The data tag is the component name, set by row() above.
        const QString component = QString::fromUtf8(QTest::currentDataTag());
        QWidget* w = control(component);
        QVERIFY(w != nullptr);
        QCOMPARE(w->geometry(), place);
        QVERIFY(w->isVisible());
        QVERIFY(w->isEnabled());

        switch (kind) {
            case Kind::Label: {
                auto* label = qobject_cast<ui::Label*>(w);
                QVERIFY(label != nullptr);
                QCOMPARE(label->caption(), text);
                // Maps the Qt alignment to the label's 0, 1, 2 for left, centre, right.
                QCOMPARE(static_cast<int>(label->hAlign()), align == Qt::AlignLeft      ? 0
                                                            : align == Qt::AlignHCenter ? 1
                                                                                        : 2);
                QCOMPARE(label->vAlign(), ui::Align::Center);
                QCOMPARE(label->textColor(), colour);
                QCOMPARE(label->backColor(), ui::kDefaultColor);
                // Labels stay out of the Tab chain, matching tabOrder().
                QCOMPARE(label->focusPolicy(), Qt::NoFocus);
                break;
            }
            case Kind::EditBox: {
                auto* box = qobject_cast<ui::EditBox*>(w);
                QVERIFY(box != nullptr);
                QCOMPARE(box->text(), text);
                // Horizontal part from the row; the vertical part is always centred.
                QCOMPARE(static_cast<int>(box->alignment() & Qt::AlignHorizontal_Mask), align);
                QCOMPARE(static_cast<int>(box->alignment() & Qt::AlignVertical_Mask),
                         static_cast<int>(Qt::AlignVCenter));
                QCOMPARE(box->integerOnly(), integer);
                QCOMPARE(box->maxBytes(), maxBytes);
                QVERIFY(box->hasFrame());
                QVERIFY(!box->isReadOnly());
                QCOMPARE(box->echoMode(), QLineEdit::Normal);
                // Black text on white, whatever the window's palette.
                QCOMPARE(box->palette().color(QPalette::Text), QColor(0, 0, 0));
                QCOMPARE(box->palette().color(QPalette::Base), QColor(255, 255, 255));
                break;
            }
            case Kind::ComboBox: {
                auto* combo = qobject_cast<QComboBox*>(w);
                QVERIFY(combo != nullptr);
                QVERIFY(!combo->isEditable());
                // Exactly two modes, still then scrolling, with still selected.
                QCOMPARE(combo->count(), 2);
                QCOMPARE(combo->itemText(0), state::kStillTitleMode);
                QCOMPARE(combo->itemText(1), state::kScrollingTitleMode);
                QCOMPARE(combo->currentIndex(), 0);
                QCOMPARE(combo->currentText(), text);
                break;
            }
            case Kind::ColorPicker: {
                auto* picker = qobject_cast<ui::ColorPicker*>(w);
                QVERIFY(picker != nullptr);
                QCOMPARE(picker->color(), colour);
                // Transparency is not offered by either picker.
                QVERIFY(!picker->allowTransparent());
                break;
            }
            case Kind::Button: {
                auto* button = qobject_cast<QPushButton*>(w);
                QVERIFY(button != nullptr);
                QCOMPARE(button->text(), text);
                // Neither default nor auto-default, so Return and Enter never click it;
                // enterDoesNothing depends on that.
                QVERIFY(!button->isDefault());
                QVERIFY(!button->autoDefault());
                break;
            }
        }
    }

    // Nineteen controls and nothing else, none overlapping another.
    void controlsStandApart() {
        const ui::WindowDesign* design = Layer::instance().design(state::kSettingsWindow);
        QVERIFY(design != nullptr);
        // 10 labels, 5 boxes, 2 pickers, a combo and a button: the 19 rows of controls_data.
        QCOMPARE(design->components.size(), std::size_t{19});
        std::set<QString> names;
        for (const ui::ComponentDesign& c : design->components) names.insert(c.name);
        // A duplicate name would shrink the set below 19.
        QCOMPARE(names.size(), std::size_t{19});
        // Each unordered pair once: 19*18/2 = 171 checks; QRect::intersects ignores rectangles
        // that only touch.
        for (std::size_t i = 0; i < design->components.size(); ++i) {
            for (std::size_t j = i + 1; j < design->components.size(); ++j) {
                const ui::ComponentDesign& a = design->components[i];
                const ui::ComponentDesign& b = design->components[j];
                QVERIFY2(!a.place.intersects(b.place), qPrintable(a.name + " / " + b.name));
            }
        }
    }

    // The keys label is painted blue (0x00FF0000 is blue in 0x00BBGGRR), the others black.
    void labelTextIsPaintedInItsColour_data() {
        // Expected ink in RGB, the reverse of the 0x00BBGGRR values.
        QTest::addColumn<QColor>("ink");
        QTest::newRow(settings::kKeysLabel.component.toUtf8().constData()) << QColor(0, 0, 255);
        QTest::newRow(settings::kStartTimeLabel.component.toUtf8().constData()) << QColor(0, 0, 0);
    }
    void labelTextIsPaintedInItsColour() {
        QFETCH(QColor, ink);
        QWidget* label = control(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(label != nullptr);
        // The label rendered on its own, over the window face.
        const QImage image = label->grab().toImage();
        // Pixels in the face colour are background and skipped.
        const QColor face = QApplication::palette().color(QPalette::Button);
        int inked = 0;
        int foreign = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c == face) continue;
                // Anti-aliased edges lie between the ink and the face; anything
                // else has a hue of its own.
                const bool between = [&] {
                    // Member function pointers check red, green and blue in turn; each must lie
                    // between ink and face with 8 to spare: with blue ink (0,0,255) on a face of
                    // (240,240,240), red may range from -8 to 248.
                    for (auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
                        const int lo = std::min((ink.*channel)(), (face.*channel)());
                        const int hi = std::max((ink.*channel)(), (face.*channel)());
                        if ((c.*channel)() < lo - 8 || (c.*channel)() > hi + 8) return false;
                    }
                    return true;
                }();
                if (!between) ++foreign;
                // Counts pixels within a Manhattan distance of 60 of the ink, so anti-aliased text
                // still yields ink pixels.
                if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                        std::abs(c.blue() - ink.blue()) <
                    60) {
                    ++inked;
                }
            }
        }
        // Some text painted in the ink, and no pixel of another hue.
        QVERIFY2(inked > 0, "no pixel in the text colour");
        QCOMPARE(foreign, 0);
    }

    void untouchedWindowReadings() {
        Layer& layer = Layer::instance();
        using namespace settings;
        // Colours read as numbers in 0x00BBGGRR.
        QCOMPARE(layer.readNumber(kTextColor, Prop::CurrentColor), 0x000000FF);
        QCOMPARE(layer.readNumber(kBackColor, Prop::CurrentColor), 0x00000000);
        // An empty box reads as absent.
        QVERIFY(layer.readText(kStartMinutes, Prop::Content).isNull());
        QVERIFY(layer.readText(kStartSeconds, Prop::Content).isNull());
        QVERIFY(layer.readText(kFlashSeconds, Prop::Content).isNull());
        QVERIFY(layer.readText(kTitle, Prop::Content).isNull());
        QCOMPARE(layer.readText(kTitleSize, Prop::Content), QStringLiteral("73"));
        // The combo is read through Prop::Text, not Prop::Content.
        QCOMPARE(layer.readText(kTitleMode, Prop::Text), state::kStillTitleMode);
    }

    void initialFocusOnStartButton() { QCOMPARE(focusName(), settings::kStartButton.component); }

    void tabCyclesForwardAndBack() {
        QStringList forward;
        // Nine Tabs from the start button visit every other control and come back to it.
        for (int i = 0; i < tabOrder().size(); ++i) {
            press(Qt::Key_Tab);
            forward << focusName();
        }
        // Expected forward order: the list rotated by one.
        QStringList expected = tabOrder().mid(1);
        expected << tabOrder().first();
        QCOMPARE(forward, expected);

        // Starts where the forward loop ended, on the start button, so the first Shift+Tab lands
        // on the title mode.
        QStringList backward;
        for (int i = 0; i < tabOrder().size(); ++i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            backward << focusName();
        }
        expected.clear();
        for (int i = tabOrder().size() - 1; i >= 0; --i) expected << tabOrder()[i];
        QCOMPARE(backward, expected);
    }

    // Each box as the user fills it: typed, then left with Tab, read by the display.
    void typingThenTab_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");

        using namespace settings;
        const QString minutes = kStartMinutes.component;
        const QString seconds = kStartSeconds.component;
        const QString flash = kFlashSeconds.component;
        const QString title = kTitle.component;
        // Ten digits too many: the box shows 2147483647, the largest int.
        QTest::newRow("eleven nines in minutes") << minutes << "99999999999"
                                                 << "2147483647";
        // Letters and the full stop are dropped.
        QTest::newRow("letter and full stop in minutes") << minutes << "1a.5"
                                                         << "15";
        // A lone 0 in seconds leaves the box empty.
        QTest::newRow("0 in seconds") << seconds << "0"
                                      << "";
        // The box holds two bytes, so the third digit is dropped.
        QTest::newRow("third digit in seconds") << seconds << "123"
                                                << "12";
        // A minus sign is kept in front of digits.
        QTest::newRow("-5 in flash") << flash << "-5"
                                     << "-5";
        QTest::newRow("99 in flash") << flash << "999"
                                     << "99";
        // Mixed text, emoji included, is kept as typed.
        QTest::newRow("title") << title << "年会 007 🎉 v1.0"
                               << "年会 007 🎉 v1.0";
        // 200 copies of one character, all kept: the title box has a byte limit of 0.
        QTest::newRow("long title") << title << QString(200, u'长') << QString(200, u'长');
        // A minus typed after 73 is dropped.
        QTest::newRow("after 73 in title size") << kTitleSize.component << "-"
                                                << "73";
    }
    void typingThenTab() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QVERIFY(focusOn(box));
        auto* edit = qobject_cast<QLineEdit*>(control(box));
        // Cursor to the end without selecting, so typing appends to the existing content instead
        // of replacing it.
        edit->end(false);
        type(edit, typed);
        press(Qt::Key_Tab);
        // Tab must move the focus on; leaving the box is when its content is tidied.
        QVERIFY(!edit->hasFocus());
        QCOMPARE(edit->text(), shown);
        const QString read =
            Layer::instance().readText({state::kSettingsWindow, box}, Prop::Content);
        QCOMPARE(read, shown);
        // An empty box reads as absent.
        QCOMPARE(read.isNull(), shown.isEmpty());
    }

    void enterDoesNothing_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<int>("key");
        // Every focusable control with both keys: 18 rows.
        for (const QString& c : tabOrder()) {
            QTest::newRow(qPrintable(c + " Return")) << c << int(Qt::Key_Return);
            QTest::newRow(qPrintable(c + " Enter")) << c << int(Qt::Key_Enter);
        }
    }
    void enterDoesNothing() {
        QFETCH(QString, component);
        QFETCH(int, key);
        QVERIFY(focusOn(component));
        const QStringList before = entries();
        // The keypad key carries KeypadModifier as a real keypad press would.
        const Qt::KeyboardModifiers mods =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        press(static_cast<Qt::Key>(key), mods);
        settle();
        // No display run, no focus move, no popup, no changed entry and the window still open.
        QCOMPARE(g_run.created, 0);
        QCOMPARE(focusName(), component);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(entries(), before);
        QVERIFY(Layer::instance().isOpen(state::kSettingsWindow));
    }

    void spaceOnStartOpensDisplay() {
        const QStringList before = entries();
        QVERIFY(focusOn(settings::kStartButton.component));
        // keyClick presses and releases; the button clicks on release, and the modal run has
        // finished before keyClick returns.
        press(Qt::Key_Space);
        // The key release clicked the button, and the modal run is over by now.
        QCOMPARE(g_run.created, 1);
        QVERIFY(g_run.displayShown);
        // The settings window was disabled while the display was open.
        QVERIFY(!g_run.settingsEnabledWhileOpen);
        QCOMPARE(g_run.entriesSeen, before);
        // The display is gone, the settings window enabled and active again, with the focus back
        // on the button.
        QVERIFY(!Layer::instance().exists(state::kDisplayWindow));
        QVERIFY(settingsWindow()->isEnabled());
        QVERIFY(QTest::qWaitForWindowActive(settingsWindow()));
        QCOMPARE(focusName(), settings::kStartButton.component);
    }

    // The title mode's drop-down list carries the name a screen reader reads when
    // Alt+Down opens it (the list is made only then).
    void titleModeListIsNamedWhenItOpens() {
        auto* combo = qobject_cast<QComboBox*>(control(settings::kTitleMode));
        QVERIFY(combo != nullptr);
        // Alt+Down opens the popup; the list view only exists from then on.
        QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        // Shown through the event loop, hence the retry.
        QTRY_VERIFY(combo->view()->isVisible());
        QCOMPARE(combo->view()->accessibleName(), QStringLiteral("活动标题方式"));
        // Closed again so the next test starts without a popup.
        combo->hidePopup();
    }

    // The entries the user made survive a run of the display, which sees them as
    // they were, and the focus goes back where it was.
    void modalRunKeepsEntriesAndFocus() {
        Layer& layer = Layer::instance();
        using namespace settings;
        // keyClicks appends to what the box already holds.
        auto fill = [&](const Ref& box, const QString& text) {
            QVERIFY(focusOn(box.component));
            QTest::keyClicks(control(box), text);
        };
        fill(kStartMinutes, QStringLiteral("5"));
        fill(kStartSeconds, QStringLiteral("30"));
        fill(kFlashSeconds, QStringLiteral("10"));
        // Appended to the initial 73, this gives the "730" expected below.
        fill(kTitleSize, QStringLiteral("0"));
        QVERIFY(focusOn(kTitle.component));
        QTest::keyClicks(control(kTitle), QStringLiteral("Keynote"));
        // Mode and colours are set directly on the widgets, not through the keyboard.
        qobject_cast<QComboBox*>(control(kTitleMode))->setCurrentIndex(1);
        qobject_cast<ui::ColorPicker*>(control(kTextColor))->setColor(0x0000FFFF);
        qobject_cast<ui::ColorPicker*>(control(kBackColor))->setColor(0x00800000);
        const QStringList before = entries();
        // In entries() order; colours in lowercase hex as entries() writes them.
        QCOMPARE(before, (QStringList{"5", "30", "10", "Keynote", "730", state::kScrollingTitleMode,
                                      "0x0000ffff", "0x00800000"}));

        // The focus stays in the title box while the handler runs, as with a shortcut.
        settings::OnStartClicked();
        QCOMPARE(g_run.created, 1);
        QVERIFY(!g_run.settingsEnabledWhileOpen);
        QCOMPARE(g_run.entriesSeen, before);
        QVERIFY(settingsWindow()->isEnabled());
        QVERIFY(QTest::qWaitForWindowActive(settingsWindow()));
        QCOMPARE(entries(), before);
        // After the run the focus is back in the box that had it.
        QCOMPARE(focusName(), kTitle.component);

        // A second run reads the same entries again.
        QVERIFY(focusOn(kStartButton.component));
        // The second run goes through the button, as spaceOnStartOpensDisplay does.
        press(Qt::Key_Space);
        QCOMPARE(g_run.created, 2);
        QCOMPARE(g_run.entriesSeen, before);
        // The title box still holds what was typed.
        QCOMPARE(layer.readText(kTitle, Prop::Content), QStringLiteral("Keynote"));
    }

    void escClosesWindow_data() {
        QTest::addColumn<QString>("component");
        // One row per focusable control.
        for (const QString& c : tabOrder()) QTest::newRow(qPrintable(c)) << c;
    }
    void escClosesWindow() {
        QFETCH(QString, component);
        QVERIFY(focusOn(component));
        press(Qt::Key_Escape);
        // Asked to go at once, gone once the event loop has run.
        QVERIFY(!Layer::instance().isOpen(state::kSettingsWindow));
        // Retried because the destruction is deferred to the event loop.
        QTRY_VERIFY(!Layer::instance().exists(state::kSettingsWindow));
    }

    // ESC in an open drop-down belongs to the drop-down: it closes that and keeps
    // the window and the entries.
    void escInPopupClosesOnlyThePopup_data() {
        QTest::addColumn<QString>("component");
        // The two controls that open a popup on Space: the text colour picker and the title mode
        // combo.
        for (const Ref* ref : {&settings::kTextColor, &settings::kTitleMode})
            QTest::newRow(ref->component.toUtf8().constData()) << ref->component;
    }
    void escInPopupClosesOnlyThePopup() {
        QFETCH(QString, component);
        QVERIFY(focusOn(component));
        const QStringList before = entries();
        press(Qt::Key_Space);
        // Space must have opened the popup.
        QWidget* popup = QApplication::activePopupWidget();
        QVERIFY(popup != nullptr);
        // ESC goes to the popup's own window, so the popup handles it.
        QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
        // The popup closes through the event loop.
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        // Any deferred reaction to the ESC has happened before the window is checked.
        settle();
        QVERIFY(Layer::instance().isOpen(state::kSettingsWindow));
        QCOMPARE(entries(), before);
        QCOMPARE(focusName(), component);
    }

    // Only a fresh, plain ESC closes the window.
    void escVariantsKeepWindow_data() {
        // Modifiers are stored as an int.
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("autoRepeat");
        QTest::newRow("auto-repeated") << int(Qt::NoModifier) << true;
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << false;
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << false;
        QTest::newRow("Alt") << int(Qt::AltModifier) << false;
        QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    }
    void escVariantsKeepWindow() {
        QFETCH(int, mods);
        QFETCH(bool, autoRepeat);
        QVERIFY(focusOn(settings::kTitle.component));
        QWidget* box = control(settings::kTitle);
        const auto modifiers = static_cast<Qt::KeyboardModifiers>(mods);
        // keyClick cannot mark a key as auto-repeated, so the event is built with autorep true and
        // sent to the title box directly.
        if (autoRepeat) {
            // "\x1b" is the ESC character a real key press carries as its text.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, modifiers, QStringLiteral("\x1b"),
                             true);
            QApplication::sendEvent(box, &repeat);
        } else {
            press(Qt::Key_Escape, modifiers);
        }
        // A deferred close would have taken effect by now.
        settle();
        QVERIFY(Layer::instance().isOpen(state::kSettingsWindow));
        QVERIFY(settingsWindow()->isVisible());
    }

    // A number pasted into a box that still has the focus when 确定 is clicked
    // (push buttons on macOS take no focus) reaches the display tidied, not wrapped.
    void pastedNumberInTheFocusedBoxIsTidiedBeforeTheDisplayReadsIt() {
        QVERIFY(focusOn(settings::kStartMinutes.component));
        // insert() puts the whole text in at once, unlike typing, and the box keeps the focus.
        qobject_cast<QLineEdit*>(control(settings::kStartMinutes))
            ->insert(QStringLiteral("99999999999"));
        // click() moves no focus, so the box still has it when the display reads the entries.
        qobject_cast<QPushButton*>(control(settings::kStartButton))->click();
        QCOMPARE(g_run.created, 1);
        // The minutes entry, first in entries(), reaches the display already tidied to the largest
        // int.
        QCOMPARE(g_run.entriesSeen.value(0), QStringLiteral("2147483647"));
        // The box itself shows the tidied value too.
        QCOMPARE(Layer::instance().readText(settings::kStartMinutes, Prop::Content),
                 QStringLiteral("2147483647"));
    }
};

// A full application, since the tests create widgets.
QTEST_MAIN(SettingsWindowTest)
#include "test_settings_window.moc"
