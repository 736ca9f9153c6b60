// A label moved sideways on Wayland hands its picture to the compositor, which
// shows it in a sub-surface of the window at each new place. The test starts a
// compositor of its own, weston with its X11 backend on the X server of the
// tests, runs on Wayland inside it, and reads what weston shows from weston's
// window on the X server: the label's rows across its window, pixel by pixel,
// against the window's colour and a fresh drawing of the label at its place.
// Without weston, or when it does not start, the test skips.
#include "ui/widgets/label.h"

#include "../support/label_pixels.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/x11/x11display.h"  // last: it brings in Xlib

#include <X11/Xutil.h>

extern char** environ;

using namespace fc;
using ui::Align;
using ui::Label;

Q_DECLARE_METATYPE(std::function<void(Label&)>)

namespace {

using fc::test::differingPixels;
using fc::test::qtAlign;
using Change = std::function<void(Label&)>;

constexpr QColor kWindowColour{0x20, 0x30, 0x40};
constexpr QSize kOutput{800, 300};

// Weston on the tests' X server, for as long as the test runs.
class Weston {
public:
    // Why it is not running, or empty.
    QString start() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("no X server (DISPLAY)");
        if (!dir_.isValid()) return QStringLiteral("no temporary folder");
        QFile::setPermissions(
            dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
        const QByteArray log = QFile::encodeName(dir_.filePath(QStringLiteral("weston.log")));
        const QByteArray width = "--width=" + QByteArray::number(kOutput.width());
        const QByteArray height = "--height=" + QByteArray::number(kOutput.height());
        const QByteArray logArg = "--log=" + log;
        std::vector<const char*> argv = {
            "weston",          "--backend=x11-backend.so", "--use-pixman",
            width.constData(), height.constData(),         "--socket=fc-test",
            "--idle-time=0",   logArg.constData(),         nullptr};
        if (posix_spawnp(&pid_, "weston", nullptr, nullptr, const_cast<char**>(argv.data()),
                         environ) != 0) {
            pid_ = 0;
            return QStringLiteral("weston is not installed");
        }
        QElapsedTimer t;
        t.start();
        const QString socket = dir_.filePath(QStringLiteral("fc-test"));
        while (t.elapsed() < 20000) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return QStringLiteral("weston ended: ") + tail(log);
            }
            QFile file(QFile::decodeName(log));
            if (QFile::exists(socket) && file.open(QIODevice::ReadOnly)) {
                const auto m =
                    QRegularExpression(QStringLiteral("window id (\\d+)")).match(file.readAll());
                if (m.hasMatch()) {
                    window_ = m.captured(1).toULong();
                    qputenv("WAYLAND_DISPLAY", "fc-test");
                    qputenv("QT_QPA_PLATFORM", "wayland");
                    return {};
                }
            }
            usleep(50000);
        }
        return QStringLiteral("weston made no socket or window in 20 s: ") + tail(log);
    }
    ~Weston() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Window window() const { return window_; }

private:
    static QString tail(const QByteArray& log) {
        QFile file(QFile::decodeName(log));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll().right(300));
    }
    QTemporaryDir dir_;
    pid_t pid_ = 0;
    Window window_ = 0;
};

std::optional<Weston> weston;
QString westonMissing;

// The label's rows across its parent as they should look: the parent's colour, and
// the label's picture, drawn from scratch, at its place.
QImage expectedRows(const Label& label) {
    QImage picture(label.size(), QImage::Format_RGB32);
    picture.fill(ui::toQColor(label.backColor()));
    QPainter pp(&picture);
    pp.setPen(ui::toQColor(label.textColor()));
    pp.setFont(label.font());
    pp.drawText(picture.rect(),
                static_cast<int>(qtAlign(label.hAlign(), label.vAlign())) | Qt::TextSingleLine,
                label.caption());
    pp.end();
    const QWidget* parent = label.parentWidget();
    QImage image(parent->width(), label.height(), QImage::Format_RGB32);
    image.fill(parent->palette().color(QPalette::Window));
    QPainter p(&image);
    p.drawImage(label.x(), 0, picture);
    return image;
}

// The same rows as weston shows them on the X server (the window fills its output).
QImage rowsOnScreen(Display* x, const Label& label) {
    const QPoint at = label.parentWidget()->mapTo(label.window(), QPoint(0, label.y()));
    const int width = label.parentWidget()->width();
    QImage rows(width, label.height(), QImage::Format_RGB32);
    XImage* image = XGetImage(x, weston->window(), at.x(), at.y(), unsigned(width),
                              unsigned(label.height()), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    for (int yy = 0; yy < rows.height(); ++yy) {
        auto* row = reinterpret_cast<QRgb*>(rows.scanLine(yy));
        for (int xx = 0; xx < width; ++xx) {
            row[xx] = 0xff000000u | QRgb(XGetPixel(image, xx, yy) & 0xffffff);
        }
    }
    XDestroyImage(image);
    return rows;
}

// The compositor shows a change at its next repaint: the rows are read until they
// match, for up to two seconds, and the last reading is what is judged.
#define COMPARE_ROWS(label)                                                            \
    do {                                                                               \
        const QImage wanted = expectedRows(label);                                     \
        QImage shown;                                                                  \
        int differing = -1;                                                            \
        QElapsedTimer waited;                                                          \
        waited.start();                                                                \
        do {                                                                           \
            QCoreApplication::processEvents();                                         \
            shown = rowsOnScreen(x_.get(), label);                                     \
            differing = differingPixels(shown, wanted);                                \
            if (differing != 0) QTest::qWait(20);                                      \
        } while (differing != 0 && waited.elapsed() < 2000);                           \
        if (differing != 0) {                                                          \
            shown.save(QStringLiteral("moving-picture-wayland-shown.png"));            \
            wanted.save(QStringLiteral("moving-picture-wayland-wanted.png"));          \
        }                                                                              \
        QVERIFY2(differing == 0,                                                       \
                 qPrintable(QStringLiteral("%1 pixels differ at x %2 (saved as "       \
                                           "moving-picture-wayland-shown/wanted.png)") \
                                .arg(differing)                                        \
                                .arg((label).x())));                                   \
    } while (false)

// A full-screen window with its colour, and the label in it.
struct Scene {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Label* label = nullptr;

    Scene() {
        window->setWindowFlag(Qt::FramelessWindowHint);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, kWindowColour);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        ui::LabelSettings s;
        s.caption = QStringLiteral("年度大会 Annual");
        s.fontSizePt = 40;
        s.textColor = 0x0000FF;  // red, as stored (0x00BBGGRR)
        s.backColor = 0x000000;
        s.hAlign = Align::Near;
        s.vAlign = Align::Center;
        label = new Label(s, window.get());
        label->setGeometry(kOutput.width(), 20, 420, 90);
    }
    bool show() {
        window->showFullScreen();
        return QTest::qWaitForWindowExposed(window.get()) &&
               QTest::qWaitFor([&] { return window->size() == kOutput; });
    }
    // Sideways, as the scrolling title moves.
    void moveTo(int x) { label->place(QRect(QPoint(x, label->y()), label->size())); }
};

}  // namespace

class TestMovingPictureWayland : public QObject {
    Q_OBJECT

    services::x11::DisplayPtr x_;

private slots:
    void initTestCase() {
        if (!westonMissing.isEmpty()) QSKIP(qPrintable(westonMissing));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        x_.reset(XOpenDisplay(nullptr));
        QVERIFY(x_ != nullptr);
        // Weston draws the pointer into its output: parked in its bottom right
        // corner, far below the label's rows.
        XWarpPointer(x_.get(), 0, weston->window(), 0, 0, 0, 0, kOutput.width() - 1,
                     kOutput.height() - 1);
        XSync(x_.get(), False);
    }

    // Where a move lands: coming in at the right, inside, half out at the left,
    // out; then step by step, as the title moves, each move leaving no trace.
    void showsItAtEveryPlace() {
        Scene scene;
        QVERIFY(scene.show());
        for (const int x : {799, 700, 380, 0, -1, -300, -419, -420}) {
            scene.moveTo(x);
            QVERIFY(scene.label->textSurface().handedOver());
            COMPARE_ROWS(*scene.label);
        }
        scene.moveTo(-419);
        for (int i = 0; i < 30; ++i) scene.moveTo(scene.label->x() + 1);
        COMPARE_ROWS(*scene.label);
        QCOMPARE(scene.label->x(), -419 + 30);
    }

    // A band many times wider than its window is handed over in parts as it comes
    // into view: each part joins the last without a seam or a gap.
    void showsAWideBandPartByPart() {
        Scene scene;
        scene.label->setCaption(QStringLiteral("年度大会 Annual 🎉 ").repeated(12));
        scene.label->place(QRect(QPoint(799, 20), QSize(5000, 90)));
        QVERIFY(scene.show());
        for (int x = 798; x > -5000; x -= 337) {
            scene.moveTo(x);
            QVERIFY(scene.label->textSurface().handedOver());
            COMPARE_ROWS(*scene.label);
        }
    }

    void showsTheNewPicture_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("keptHandedOver");
        const auto row = [](const char* name, bool kept, Change c) {
            QTest::newRow(name) << std::move(c) << kept;
        };
        row("caption", true, [](Label& l) { l.setCaption(QStringLiteral("活动")); });
        row("colour emoji caption", true, [](Label& l) { l.setCaption(QStringLiteral("🎉🚀🔥✨🎤")); });
        row("empty caption", true, [](Label& l) { l.setCaption(QString()); });
        row("text colour", true, [](Label& l) { l.setTextColor(0x00FFFF); });
        row("background colour", true, [](Label& l) { l.setBackColor(0x404040); });
        row("font size", true, [](Label& l) { l.setFontSizePoints(l.fontSizePoints() + 9); });
        row("font", true, [](Label& l) {
            QFont f = l.font();
            f.setItalic(true);
            l.setFont(f);
        });
        row("window's colour", true, [](Label& l) {
            QPalette pal = l.parentWidget()->palette();
            pal.setColor(QPalette::Window, QColor(0x50, 0x10, 0x10));
            l.parentWidget()->setPalette(pal);
        });
        // Any other change of place or size: painted by the label itself again.
        row("taller", false, [](Label& l) { l.place(QRect(l.pos(), QSize(l.width(), 120))); });
        row("wider", false, [](Label& l) { l.place(QRect(l.pos(), QSize(500, l.height()))); });
        row("lower", false, [](Label& l) { l.place(QRect(l.pos() + QPoint(0, 30), l.size())); });
    }
    void showsTheNewPicture() {
        QFETCH(Change, change);
        QFETCH(bool, keptHandedOver);
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(300);
        QVERIFY(scene.label->textSurface().handedOver());
        COMPARE_ROWS(*scene.label);
        change(*scene.label);
        COMPARE_ROWS(*scene.label);
        QCOMPARE(scene.label->textSurface().handedOver(), keptHandedOver);
        scene.moveTo(scene.label->x() - 1);
        QVERIFY(scene.label->textSurface().handedOver());
        COMPARE_ROWS(*scene.label);
        scene.moveTo(scene.label->x() - 150);
        COMPARE_ROWS(*scene.label);
    }

    // What another window covered is shown again when it goes, without a move.
    void showsWhatWasCovered() {
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(200);
        COMPARE_ROWS(*scene.label);
        QWidget cover;
        cover.setWindowFlag(Qt::FramelessWindowHint);
        QPalette pal = cover.palette();
        pal.setColor(QPalette::Window, Qt::white);
        cover.setPalette(pal);
        cover.setAutoFillBackground(true);
        cover.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        // Covered: the rows show the other window.
        QTRY_VERIFY(rowsOnScreen(x_.get(), *scene.label).pixel(0, 0) == QColor(Qt::white).rgb());
        cover.hide();
        COMPARE_ROWS(*scene.label);
        scene.moveTo(199);
        COMPARE_ROWS(*scene.label);
    }

    // Gone with its window, or before it, without a protocol error (which would
    // end the connection and the test with it).
    void endsCleanly() {
        {
            Scene scene;
            QVERIFY(scene.show());
            scene.moveTo(100);
            QVERIFY(scene.label->textSurface().handedOver());
        }
        Scene scene;
        QVERIFY(scene.show());
        scene.moveTo(100);
        delete scene.label;
        QCoreApplication::processEvents();
        scene.window.reset();
        QWidget probe;
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
    }
};

int main(int argc, char** argv) {
    weston.emplace();
    westonMissing = weston->start();
    // Without a compositor the test starts on the offscreen platform, to say why
    // it skips.
    if (!westonMissing.isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        // Gone before weston: a compositor that ends under Qt ends the program.
        QApplication app(argc, argv);
        TestMovingPictureWayland test;
        rc = QTest::qExec(&test, argc, argv);
    }
    weston.reset();
    return rc;
}

#include "test_moving_picture_wayland.moc"
