// Titles that strain text drawing, at every kind of size the box accepts, still
// and scrolling, on a 1920x1080 display: the display opens, draws its band and
// scrolls it without a crash, a stall or a memory peak; where a direct drawing of
// the title is cheap, the band shows exactly its pixels. The longest title is cut
// by the title box to the 32767 characters it takes.
#include "display/display.h"
#include "display/display_design.h"
#include "services/keystate.h"
#include "settings/settings_design.h"
#include "shell/programmain.h"
#include "state/state.h"
#include "ui/layer/layer.h"
#include "ui/text/linedrawing.h"
#include "ui/widgets/label.h"

#include "../support/label_pixels.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace fc;
using ui::Layer;
using ui::Prop;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Kilobytes, from /proc: the process's peak resident memory so far.
long peakRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

class NoKeys final : public services::KeyState {
public:
    std::uint32_t query(int) override { return 0; }
};

QString hundredThousandCharacters() {
    QString s = QStringLiteral("年度大会 Annual ").repeated(100000 / 14 + 1);
    s.truncate(100000);
    return s;
}

// The band drawn from scratch, as an uncached label draws it.
QImage reference(const ui::Label& band) {
    QImage image(band.size(), QImage::Format_RGB32);
    image.fill(ui::toQColor(band.backColor()));
    QPainter p(&image);
    p.setPen(ui::toQColor(band.textColor()));
    p.setFont(band.font());
    p.drawText(image.rect(),
               static_cast<int>(test::qtAlign(band.hAlign(), band.vAlign())) | Qt::TextSingleLine,
               band.caption());
    return image;
}

}  // namespace

class HostileTitlesTest : public QObject {
    Q_OBJECT
    long startPeakKb_ = 0;

private slots:
    void initTestCase() {
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")),
                 "the colour emoji font (fonts-noto-color-emoji) is not installed");
        shell::PrepareWindows();
        services::setKeyState(std::make_unique<NoKeys>());
        Layer::instance().load(state::kSettingsWindow, false);
        startPeakKb_ = peakRssKb();
    }

    void opensAndDraws_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("scrolling");
        const QList<std::pair<const char*, QString>> titles = {
            {"colour emoji", QStringLiteral("🎉🚀🔥✨🎤")},
            {"RTL with RLO", QStringLiteral("\u202Eمرحبا بكم Welcome\u202C 2026")},
            {"combining marks",
             QStringLiteral("Z\u0351\u0352\u0353a\u0300\u0301\u0302\u0303l\u0334\u0335g\u0336o")},
            {"ZWJ sequences",
             QStringLiteral("👩‍👩‍👧‍👦 👨‍💻 🏳️‍🌈")},
            {"control characters", QStringLiteral("a\u0001b\tc\u0007d\u001Be\u007F\u0085f\u200Bg")},
            {"100 000 characters", hundredThousandCharacters()},
        };
        for (const auto& [name, title] : titles) {
            for (const int size : {1, 73, 300, 2000, 32767}) {
                for (const bool scrolling : {false, true}) {
                    QTest::addRow("%s, %d, %s", name, size, scrolling ? "scrolling" : "still")
                        << title << size << scrolling;
                }
            }
        }
    }
    void opensAndDraws() {
        QFETCH(QString, title);
        QFETCH(int, size);
        QFETCH(bool, scrolling);
        Layer& layer = Layer::instance();
        static_cast<QLineEdit*>(layer.widget(settings::kTitle))->setText(title);
        static_cast<QLineEdit*>(layer.widget(settings::kTitleSize))->setText(QString::number(size));
        static_cast<QComboBox*>(layer.widget(settings::kTitleMode))
            ->setCurrentIndex(scrolling ? 1 : 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(layer.load(state::kDisplayWindow, false));
        layer.writeNumber(display::kScrollTimer, Prop::Period, 0);  // ticks by hand
        auto* band = static_cast<ui::Label*>(layer.widget(display::kBand));
        QVERIFY(QTest::qWaitForWindowExposed(band->window()));
        // Into the screen, as far as a few seconds of scrolling take it.
        if (scrolling) {
            for (int i = 0; i < 700; ++i) display::OnScrollTick();
        }
        QCoreApplication::processEvents();
        // The whole band, painted as the window paints it.
        const QImage shown = band->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), band->size());
        const bool cheap = band->fontPixelHeight() <= ui::kMaxColorGlyphPixels &&
                           band->caption().size() <= ui::kLongLine;
        // Far beyond what a display may take to open (a glyph drawn whole at the
        // largest size takes a minute), so that a loaded machine never fails it.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        // A whole giant colour glyph alone takes hundreds of MB. Under
        // AddressSanitizer freed memory stays in its quarantine: not measured there.
        if (startPeakKb_ > 0 && !kAddressSanitizer) {
            const long grown = peakRssKb() - startPeakKb_;
            QVERIFY2(grown < 150 * 1024,
                     qPrintable(QStringLiteral("peak grew by %1 kB").arg(grown)));
        }
        if (cheap) QCOMPARE(test::differingPixels(shown, reference(*band)), 0);
        layer.destroy(state::kDisplayWindow);
        QTRY_VERIFY(!layer.exists(state::kDisplayWindow));
    }
};

QTEST_MAIN(HostileTitlesTest)
#include "test_hostile_titles.moc"
