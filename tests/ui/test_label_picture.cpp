// A label shows exactly the picture a direct drawing of its caption gives, after
// any change: big text is kept as coverage and recoloured, and only the changed
// part of the label is repainted, so a stale cache or a missed part would show.
// Each case grabs what reached the screen and compares it, pixel by pixel, with
// a fresh drawing of the same caption, font, size, alignment and colours.
#include "ui/label.h"

#include <QApplication>
#include <QDebug>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace fc;
using ui::Align;
using ui::Label;

Q_DECLARE_METATYPE(std::function<void(Label&)>)

namespace {

using Change = std::function<void(Label&)>;

Qt::Alignment qtAlign(Align h, Align v) {
    Qt::Alignment a;
    a |= h == Align::Near ? Qt::AlignLeft : h == Align::Center ? Qt::AlignHCenter : Qt::AlignRight;
    a |= v == Align::Near ? Qt::AlignTop : v == Align::Center ? Qt::AlignVCenter : Qt::AlignBottom;
    return a;
}

// The label's picture drawn from scratch, as an uncached label would draw it.
QImage reference(const Label& label) {
    const qreal dpr = label.devicePixelRatioF();
    QImage image(label.size() * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.fillRect(label.rect(), ui::toQColor(label.backColor()));
    p.setPen(ui::toQColor(label.textColor()));
    p.setFont(label.font());
    p.drawText(label.rect(),
               static_cast<int>(qtAlign(label.hAlign(), label.vAlign())) | Qt::TextSingleLine,
               label.caption());
    return image;
}

// What the screen shows of the label, once its pending paints are done.
QImage onScreen(Label& label) {
    QWidget* window = label.window();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (label.devicePixelRatioF() != 1.0) {
        // This platform's screen shots do not scale: the label paints itself instead.
        return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QRect part = label.geometry();
    return shot.toImage().copy(part).convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        qWarning() << "sizes differ:" << a.size() << b.size();
        return -1;
    }
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            n += (ra[x] & 0xffffff) != (rb[x] & 0xffffff);
        }
    }
    return n;
}

}  // namespace

class TestLabelPicture : public QObject {
    Q_OBJECT

private slots:
    void showsTheNewPicture_data() {
        QTest::addColumn<int>("fontPt");
        QTest::addColumn<Change>("change");
        const auto row = [](const char* name, int pt, Change c) {
            QTest::newRow(name) << pt << std::move(c);
        };
        const Change caption = [](Label& l) { l.setCaption(QStringLiteral("00:08")); };
        for (int pt : {90, 24}) {  // big text through the coverage, small text directly
            const QByteArray big = pt == 90 ? "big " : "small ";
            row(big + "caption", pt, caption);
            row(big + "longer caption", pt,
                [](Label& l) { l.setCaption(QStringLiteral("100:00")); });
            row(big + "shorter caption", pt, [](Label& l) { l.setCaption(QStringLiteral("9")); });
            row(big + "empty caption", pt, [](Label& l) { l.setCaption(QString()); });
            row(big + "Chinese caption", pt,
                [](Label& l) { l.setCaption(QStringLiteral("时间到")); });
            row(big + "caption wider than the label", pt,
                [](Label& l) { l.setCaption(QStringLiteral("88:88:88:88:88:88:88")); });
            row(big + "text colour", pt, [](Label& l) { l.setTextColor(0x00FFFF); });
            row(big + "text colour twice, back again", pt, [](Label& l) {
                l.setTextColor(0x00FFFF);
                QCoreApplication::processEvents();
                l.setTextColor(0x0000FF);
            });
            row(big + "caption and colour at once", pt, [](Label& l) {
                l.setCaption(QStringLiteral("00:07"));
                l.setTextColor(0x00FFFF);
            });
            row(big + "background colour", pt, [](Label& l) { l.setBackColor(0x404040); });
            row(big + "size", pt, [](Label& l) { l.resize(500, 220); });
            row(big + "font size", pt,
                [](Label& l) { l.setFontSizePoints(l.fontSizePoints() + 7); });
            row(big + "alignment", pt, [](Label& l) {
                l.setHAlign(Align::Far);
                l.setVAlign(Align::Near);
            });
            row(big + "font", pt, [](Label& l) {
                QFont f = l.font();
                f.setItalic(true);
                l.setFont(f);
            });
            row(big + "moved to another screen", pt, [](Label& l) {
                const QList<QScreen*> screens = QGuiApplication::screens();
                QVERIFY(screens.size() > 1);
                QWidget* w = l.window();
                w->windowHandle()->setScreen(screens.at(1));
                w->move(screens.at(1)->geometry().topLeft() + QPoint(10, 10));
                QTRY_COMPARE(w->screen(), screens.at(1));
            });
        }
    }

    void showsTheNewPicture() {
        QFETCH(int, fontPt);
        QFETCH(Change, change);
        QWidget window;
        window.resize(800, 300);
        ui::LabelSettings s;
        s.caption = QStringLiteral("00:09");
        s.fontSizePt = fontPt;
        s.textColor = 0x0000FF;
        s.backColor = 0xE0E0E0;
        s.hAlign = Align::Center;
        s.vAlign = Align::Center;
        Label label(s, &window);
        label.setGeometry(20, 10, 760, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(differingPixels(onScreen(label), reference(label)), 0);
        change(label);
        if (QTest::currentTestFailed()) return;
        const QImage shown = onScreen(label);
        const QImage expected = reference(label);
        if (differingPixels(shown, expected) != 0) {
            shown.save(QStringLiteral("label-shown.png"));
            expected.save(QStringLiteral("label-expected.png"));
        }
        QCOMPARE(differingPixels(shown, expected), 0);
        // A repaint with nothing changed (the label uncovered) gives it again.
        label.update();
        QCOMPARE(differingPixels(onScreen(label), expected), 0);
    }
};

QTEST_MAIN(TestLabelPicture)
#include "test_label_picture.moc"
