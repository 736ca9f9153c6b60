#include "shell/programmain.h"
#include "ui/layer.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Read as PNG and nothing else: left to guess, Qt loads every image format
    // plugin to ask it, which costs the first window several ms.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(QStringLiteral(":/icons/fullscreen-countdown-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    app.setWindowIcon(icon);  // both windows show it
    // The installed desktop entry: Wayland desktops and the portal name the
    // program after it (icon, shortcut settings).
    QGuiApplication::setDesktopFileName(QStringLiteral("fullscreen-countdown"));
    const int rc = fc::shell::ProgramMain();
    fc::ui::runExitRoutines();
    return rc;
}
