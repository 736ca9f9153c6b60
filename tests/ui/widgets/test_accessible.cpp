// What a screen reader learns of the label and the colour picker: their roles,
// names, values and children. The events that tell it of changes reach it only
// through a platform's bridge (Qt drops them while none is active, as on the
// offscreen platform), so they are checked over AT-SPI by test_accessibility.
#include "ui/widgets/colorpicker.h"
#include "ui/widgets/colorpicker_accessible.h"
#include "ui/widgets/label.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace fc::ui;

namespace {

QAccessibleInterface* iface(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

LabelSettings labelSettings(const QString& caption, bool followed = false) {
    LabelSettings s;
    s.caption = caption;
    s.followed = followed;
    return s;
}

}  // namespace

class AccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void labelIsStaticTextNamedByItsCaption() {
        QWidget window;
        auto* label = new Label(labelSettings(QStringLiteral("起始倒计时：")), &window);
        window.show();
        QAccessibleInterface* text = iface(label);
        QCOMPARE(text->role(), QAccessible::StaticText);
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("起始倒计时："));
        QCOMPARE(text->childCount(), 0);
        QVERIFY(!text->state().focusable);
        QVERIFY(!text->state().invisible);
        // The name follows the caption, as the countdown writes it.
        label->setCaption(QStringLiteral("00:59"));
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("00:59"));
        // Showing nothing, it is not there to be read.
        label->setCaption(QString());
        QCOMPARE(text->text(QAccessible::Name), QString());
        QVERIFY(text->state().invisible);
        // Only a followed label is told anything.
        label->setCaption(QStringLiteral("时间到"));
        QCOMPARE(text->childCount(), 0);
        QVERIFY(text->child(0) == nullptr);
        // A name given to the widget wins over the caption.
        label->setAccessibleName(QStringLiteral("别名"));
        label->setCaption(QStringLiteral("新"));
        QCOMPARE(text->text(QAccessible::Name), QStringLiteral("别名"));
    }

    void followedLabelHasTheFocusAndATellingNotification() {
        QWidget window;
        auto* label = new Label(labelSettings(QStringLiteral("时间到"), true), &window);
        // Set up before the window shows, as the display writes its start time.
        label->setCaption(QStringLiteral("00:12"));
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(label->hasFocus());
        QAccessibleInterface* panel = iface(label);
        QCOMPARE(panel->role(), QAccessible::StaticText);
        QVERIFY(panel->state().focusable);
        QCOMPARE(panel->childCount(), 1);
        QAccessibleInterface* note = panel->child(0);
        QVERIFY(note != nullptr);
        QCOMPARE(note->role(), QAccessible::Notification);
        QCOMPARE(note->parent(), panel);
        QCOMPARE(panel->indexOfChild(note), 0);
        QCOMPARE(panel->child(0), note);  // one interface, kept
        QCOMPARE(note->text(QAccessible::Name), QStringLiteral("00:12"));
        QCOMPARE(note->rect(), QRect(label->mapToGlobal(QPoint(0, 0)), label->size()));

        // Table: the caption written, whether it is told, then what the notification
        // says and whether it shows. It is never nameless once there.
        struct Step {
            const char* caption;
            bool tell;
            const char* name;
            bool showing;
        };
        const Step steps[] = {
            {"00:11", false, "00:12", false},  // a second not told: the old one hides
            {"00:10", true, "00:10", true},   {"00:09", true, "00:09", true},
            {"时间到", true, "时间到", true}, {"00:12", true, "00:12", true},  // F3
        };
        for (const Step& step : steps) {
            label->setCaption(QString::fromUtf8(step.caption), step.tell);
            QCOMPARE(panel->text(QAccessible::Name), QString::fromUtf8(step.caption));
            QCOMPARE(note->text(QAccessible::Name), QString::fromUtf8(step.name));
            QCOMPARE(!note->state().invisible, step.showing);
        }
        // A hidden label shows no notification.
        label->hide();
        QVERIFY(note->state().invisible);
    }

    void pickerReportsItsColour_data() {
        QTest::addColumn<Color>("color");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("palette red") << Color(0x0000FF) << "红色";
        QTest::newRow("palette black") << Color(0x000000) << "黑色";
        QTest::newRow("last cell") << Color(0x606060) << "深灰";
        QTest::newRow("not in the palette: #RRGGBB") << Color(0x563412) << "#123456";
        QTest::newRow("almost red") << Color(0x0000FE) << "#FE0000";
        QTest::newRow("the default colour") << kDefaultColor << "透明";
    }
    void pickerReportsItsColour() {
        QFETCH(Color, color);
        QFETCH(QString, spoken);
        QWidget window;
        auto* picker = new ColorPicker(&window);
        picker->setAccessibleName(QStringLiteral("文字颜色"));
        QAccessibleInterface* button = iface(picker);
        picker->setColor(color);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("文字颜色"));
        QCOMPARE(button->text(QAccessible::Value), spoken);
        // Qt's bridge on Linux passes no text value on: the description carries it.
        QCOMPARE(button->text(QAccessible::Description), spoken);
        QCOMPARE(colorName(color), spoken);
    }

    void pickerIsAButtonWithAPopup() {
        QWidget window;
        auto* picker = new ColorPicker(&window);
        picker->setGeometry(10, 10, 136, 24);
        picker->setColor(0x0000FF);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* button = iface(picker);
        QCOMPARE(button->role(), QAccessible::ButtonMenu);
        QVERIFY(button->state().hasPopup);
        QVERIFY(button->state().focusable);
        QVERIFY(button->state().collapsed);
        QVERIFY(!button->state().expanded);
        QVERIFY(button->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        QCOMPARE(button->childCount(), 1);
        QCOMPARE(button->child(0)->role(), QAccessible::List);
        QVERIFY(button->child(0)->focusChild() == nullptr);

        // Pressed by a screen reader: the popup opens, its highlight on the colour.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QPointer<ColorPopup> popup = picker->popup();
        QVERIFY(popup != nullptr);
        QVERIFY(button->state().expanded);
        QAccessibleInterface* list = iface(popup);
        QCOMPARE(list, button->child(0));
        QCOMPARE(button->indexOfChild(list), 0);
        QCOMPARE(list->parent(), button);
        QCOMPARE(list->childCount(), kPaletteSize + 1);
        for (int i = 0; i < kPaletteSize; ++i) {
            QAccessibleInterface* cell = list->child(i);
            QCOMPARE(cell->role(), QAccessible::ListItem);
            QCOMPARE(cell->text(QAccessible::Name),
                     QString::fromUtf16(paletteColors()[static_cast<std::size_t>(i)].name));
            QCOMPARE(list->indexOfChild(cell), i);
            QCOMPARE(cell->parent(), list);
            const QRect r = cell->rect();
            QCOMPARE(r.size(), QSize(ColorPopup::kCellSize, ColorPopup::kCellSize));
            QCOMPARE(list->childAt(r.center().x(), r.center().y()), cell);
        }
        QCOMPARE(list->child(kPaletteSize)->text(QAccessible::Name), QStringLiteral("其它颜色..."));
        QVERIFY(list->child(kPaletteSize + 1) == nullptr);

        constexpr int kRed = 12;
        constexpr int kMagenta = 13;
        constexpr int kBelowMagenta = kMagenta + kPaletteColumns;
        QCOMPARE(list->focusChild(), list->child(kRed));
        QVERIFY(list->child(kRed)->state().focused);
        QVERIFY(list->child(kRed)->state().selected);

        // The keyboard moves the highlight, and the screen reader's focus with it.
        QTest::keyClick(popup, Qt::Key_Right);
        QCOMPARE(list->focusChild(), list->child(kMagenta));
        QTest::keyClick(popup, Qt::Key_Down);
        QCOMPARE(list->focusChild(), list->child(kBelowMagenta));
        QVERIFY(!list->child(kRed)->state().focused);
        QVERIFY(list->child(kBelowMagenta)->state().focused);

        QTest::keyClick(popup, Qt::Key_Return);
        QVERIFY(picker->popup() == nullptr);
        QVERIFY(!button->state().expanded);
        QCOMPARE(button->text(QAccessible::Value),
                 QString::fromUtf16(paletteColors()[kBelowMagenta].name));
        QVERIFY(list->focusChild() == nullptr);
        QVERIFY(list->child(kBelowMagenta)->state().invisible);
    }

    void transparentEntryComesFirst() {
        QWidget window;
        auto* picker = new ColorPicker(&window);
        picker->setAllowTransparent(true);
        picker->setColor(kDefaultColor);
        window.show();
        picker->showPopup();
        QVERIFY(picker->popup() != nullptr);
        QAccessibleInterface* list = iface(picker->popup());
        QCOMPARE(list->childCount(), kPaletteSize + 2);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("透明"));
        QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("黑色"));
        QCOMPARE(list->focusChild(), list->child(0));
        QCOMPARE(iface(picker)->text(QAccessible::Value), QStringLiteral("透明"));
    }

    // The interfaces of the popup's items go with the picker.
    void itemsGoWithThePicker() {
        auto window = std::make_unique<QWidget>();
        auto* picker = new ColorPicker(window.get());
        QAccessibleInterface* cell = iface(picker)->child(0)->child(3);
        const QAccessible::Id id = QAccessible::uniqueId(cell);
        QVERIFY(QAccessible::accessibleInterface(id) != nullptr);
        window.reset();
        QVERIFY(QAccessible::accessibleInterface(id) == nullptr);
    }
};

QTEST_MAIN(AccessibleTest)
#include "test_accessible.moc"
