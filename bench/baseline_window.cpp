// The yardstick for the start-up benchmark: the least a Qt Widgets program does to
// show a window with one label of Chinese text.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("基准窗口"));
    window.resize(387, 383);
    QLabel label(QStringLiteral("起始倒计时：分秒"), &window);
    label.move(52, 40);
    window.show();
    return app.exec();
}
