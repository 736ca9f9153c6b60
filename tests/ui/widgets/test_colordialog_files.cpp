// The full colour dialog keeps its custom colours for the process only, under the
// program's start-up policy: it reads no settings file that an earlier run (or
// another program) left, and writes none. HOME and XDG_CONFIG_HOME point into a
// fresh folder that holds such a file.
#include "shell/programmain.h"
#include "ui/widgets/colorpicker.h"

#include <QApplication>
#include <QColorDialog>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using fc::ui::ColorPicker;
using fc::ui::ColorPopup;

namespace {

// A custom colour as Qt's dialog would have saved it in an earlier run.
constexpr QRgb kSavedCustom = 0xFFFF0000;
const QByteArray kSavedFile = "[Qt]\ncustomColors\\0=4294901760\n";

QStringList filesUnder(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
}

bool hasCustomColor(QRgb rgb) {
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        if (QColorDialog::customColor(i).rgb() == rgb) return true;
    }
    return false;
}

}  // namespace

class ColorDialogFilesTest : public QObject {
    Q_OBJECT
public:
    explicit ColorDialogFilesTest(QString home) : home_(std::move(home)) {}

private slots:
    void customColorsLiveOnlyInTheProcess() {
        const QString saved = home_ + "/.config/QtProject.conf";
        QCOMPARE(filesUnder(home_), QStringList{saved});

        QWidget window;
        window.resize(320, 240);
        auto* picker = new ColorPicker(&window);
        picker->setGeometry(20, 20, 136, 24);
        picker->setColor(0x000000FF);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // In the dialog: note what it offers, add a colour of our own, then OK.
        bool sawSaved = true;
        bool added = false;
        QTimer driver;
        driver.setInterval(20);
        connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            driver.stop();
            sawSaved = hasCustomColor(kSavedCustom);
            dialog->setCurrentColor(QColor(1, 2, 3));
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                if (b->text().contains(QLatin1String("Custom"))) {
                    b->click();
                    added = true;
                }
            }
            dialog->accept();
        });
        driver.start();

        picker->showPopup();
        ColorPopup* popup = picker->popup();
        QVERIFY(popup != nullptr);
        QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          popup->itemRect(ColorPopup::kMoreItem).center());
        QTRY_COMPARE(picker->color(), fc::ui::rgb(1, 2, 3));
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QApplication::processEvents();

        QVERIFY(added);
        // Kept for the rest of the process...
        QVERIFY(hasCustomColor(qRgb(1, 2, 3)));
        // ...but nowhere else: no file added, the old one untouched...
        QCOMPARE(filesUnder(home_), QStringList{saved});
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kSavedFile);
        // ...and not read either.
        QVERIFY2(!sawSaved, "the dialog read the custom colours of an earlier run");
    }

private:
    QString home_;
};

int main(int argc, char** argv) {
    // Before the application exists: Qt finds its settings folders on first use.
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkpath(".config")) return 1;
    QFile saved(home.path() + "/.config/QtProject.conf");
    if (!saved.open(QIODevice::WriteOnly) || saved.write(kSavedFile) != kSavedFile.size()) return 1;
    saved.close();
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());

    QApplication app(argc, argv);
    fc::shell::KeepQtSettingsInProcess();  // as the program's start-up does
    ColorDialogFilesTest test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_colordialog_files.moc"
