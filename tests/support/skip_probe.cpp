// Stands in for a test program whose cases skip, so the rule that tells CTest a
// program skipped can be tried on QtTest's real output. FC_SKIP_PROBE picks what
// the cases do:
//   whole   initTestCase skips, as the X11 tests do without an X server
//   mixed   one case skips, another fails
//   rows    some rows skip, the others pass
//   none    every case passes
#include <QTest>

namespace {

QByteArray mode() { return qgetenv("FC_SKIP_PROBE"); }

}  // namespace

class SkipProbe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (mode() == "whole") QSKIP("no server");
    }
    void skips() {
        if (mode() == "mixed") QSKIP("not here");
    }
    void fails() { QVERIFY(mode() != "mixed"); }
    void rows_data() {
        QTest::addColumn<bool>("skip");
        QTest::newRow("skipped") << true;
        QTest::newRow("run") << false;
    }
    void rows() {
        QFETCH(bool, skip);
        if (skip && mode() == "rows") QSKIP("not this row");
    }
};

QTEST_GUILESS_MAIN(SkipProbe)
#include "skip_probe.moc"
