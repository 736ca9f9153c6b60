#include "shell/commandline.h"
#include "shell/programmain.h"
#include "ui/layer/layer.h"
#include "ui/widgets/topwindow.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QSysInfo>
#include <QTimer>

namespace {

// The icon's pixels were decoded from its PNGs when the program was built, in the
// form X11's _NET_WM_ICON takes (width, height, then 0xAARRGGBB, not
// premultiplied, as 32-bit little-endian numbers): neither decoding nor converting
// them here or in Qt's X11 platform delays the first window.
QIcon windowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QResource resource(QStringLiteral(":/icons/fullscreen-countdown-%1.argb").arg(size));
        const QByteArray data = resource.uncompressedData();
        if (data.size() < 8) continue;
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        const auto number = [bytes](qsizetype at) {
            return quint32(bytes[at]) | quint32(bytes[at + 1]) << 8 | quint32(bytes[at + 2]) << 16 |
                   quint32(bytes[at + 3]) << 24;
        };
        const quint32 w = number(0);
        const quint32 h = number(4);
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || qsizetype(8 + w * h * 4) != data.size()) {
            continue;
        }
        QImage image;
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
            reinterpret_cast<quintptr>(bytes + 8) % 4 == 0) {
            // Used where they lie in the program's image.
            image = QImage(bytes + 8, int(w), int(h), int(w * 4), QImage::Format_ARGB32);
        } else {
            image = QImage(int(w), int(h), QImage::Format_ARGB32);
            auto* pixels = reinterpret_cast<QRgb*>(image.bits());
            for (qsizetype i = 0; i < qsizetype(w) * h; ++i) pixels[i] = number(8 + 4 * i);
        }
        // Kept as they are: a premultiplied pixmap would be converted back for X11.
        icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before any window or display connection: --help works anywhere.
    std::optional<fc::cli::Options> options;
    if (const std::optional<int> status = fc::shell::ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    fc::shell::QtArguments qtArguments(argc, argv, options);
    QApplication app(qtArguments.argc(), qtArguments.argv());
    // Each window of the program gets the icon as its own. Set on the application
    // while no window exists, it would be written twice to the first window: once
    // by Qt's X11 platform as it creates the window and once more by the widget.
    // The application gets it as soon as the first window exists, for dialogs
    // without a parent.
    const QIcon icon = windowIcon();
    fc::ui::TopWindow::setProgramIcon(icon);
    QTimer::singleShot(0, &app, [icon] { QApplication::setWindowIcon(icon); });
    // The installed desktop entry: Wayland desktops and the portal name the
    // program after it (icon, shortcut settings).
    QGuiApplication::setDesktopFileName(QStringLiteral("fullscreen-countdown"));
    const int rc = fc::shell::ProgramMain(options);
    fc::ui::runExitRoutines();
    fc::ui::TopWindow::setProgramIcon(QIcon());
    return rc;
}
