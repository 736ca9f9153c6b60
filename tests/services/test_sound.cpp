// The libcanberra player from the caller's side: asking for a sound returns at
// once, whatever the sound server does, and the player goes cleanly with sounds
// still queued. Run without a sound server: opening one fails or hangs there.
#include "services/sound.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>
#include <vector>

using namespace fc::services;

class SoundTest : public QObject {
    Q_OBJECT

private slots:
    void platformPlayerIsLibcanberra() {
        const std::unique_ptr<Sound> player = createPlatformSound();
        QVERIFY(player != nullptr);
        QCOMPARE(player->name(), "canberra");
    }

    void askingNeverWaits() {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<Sound> player = createPlatformSound();
        // From several threads at once, as the UI thread and a run's worker may.
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&player] {
                for (int i = 0; i < 50; ++i) {
                    player->warning();
                    player->timeUp();
                }
            });
        }
        for (std::thread& caller : callers) caller.join();
        // 400 sounds asked for: far less time than playing even one of them.
        QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
        // Going with sounds queued: what is still waiting is dropped, not played.
        timer.restart();
        player.reset();
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }

    void processWideOneIsSilentUntilEnabled() {
        QCOMPARE(sound().name(), "none");
        sound().timeUp();  // nothing loaded, nothing played
        setSound(nullptr);
        QCOMPARE(sound().name(), "none");
    }
};

QTEST_GUILESS_MAIN(SoundTest)
#include "test_sound.moc"
