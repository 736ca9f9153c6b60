#include "shell/programmain.h"
#include "ui/layer.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <cstring>

namespace {

// The icon's pixels were decoded from its PNGs when the program was built
// (width, height, then premultiplied RGBA): decoding them here would cost the
// first window several ms.
QIcon windowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QResource resource(QStringLiteral(":/icons/fullscreen-countdown-%1.rgba").arg(size));
        const QByteArray data = resource.uncompressedData();
        if (data.size() < 8) continue;
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        const auto number = [bytes](int at) {
            return quint32(bytes[at]) | quint32(bytes[at + 1]) << 8 | quint32(bytes[at + 2]) << 16 |
                   quint32(bytes[at + 3]) << 24;
        };
        const quint32 w = number(0);
        const quint32 h = number(4);
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || qsizetype(8 + w * h * 4) != data.size()) {
            continue;
        }
        // Scan lines start at 4-byte boundaries, or the pixels are copied to one.
        QImage image;
        if (reinterpret_cast<quintptr>(bytes + 8) % 4 == 0) {
            image = QImage(bytes + 8, int(w), int(h), int(w * 4),
                           QImage::Format_RGBA8888_Premultiplied);
        } else {
            image = QImage(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
            std::memcpy(image.bits(), bytes + 8, size_t(w) * h * 4);
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setWindowIcon(windowIcon());  // both windows show it
    // The installed desktop entry: Wayland desktops and the portal name the
    // program after it (icon, shortcut settings).
    QGuiApplication::setDesktopFileName(QStringLiteral("fullscreen-countdown"));
    const int rc = fc::shell::ProgramMain();
    fc::ui::runExitRoutines();
    return rc;
}
