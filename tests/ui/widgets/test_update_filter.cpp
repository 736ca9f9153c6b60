// The accessibility update filter in front of a recording handler: which events
// it keeps back from a screen reader while the focus moves into or out of an
// edit box, and that it passes everything else on, in order. Qt calls the
// installed handler only while a screen reader is active, which it never is
// here; the events are handed to the installed handler as Qt would hand them.
#include "ui/widgets/updatefilter.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <vector>

using namespace fc::ui;

namespace {

struct Seen {
    QObject* object;
    QAccessible::Event type;
    bool operator==(const Seen& o) const { return object == o.object && type == o.type; }
};

std::vector<Seen>& seen() {
    static std::vector<Seen> events;
    return events;
}

void record(QAccessibleEvent* event) { seen().push_back({event->object(), event->type()}); }

// The handler Qt would call now.
QAccessible::UpdateHandler installedHandler() {
    const QAccessible::UpdateHandler handler = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(handler);
    return handler;
}

// Each event as its own class, as Qt wants it built.
void send(QObject* object, QAccessible::Event type) {
    const QAccessible::UpdateHandler handler = installedHandler();
    switch (type) {
        case QAccessible::TextCaretMoved: {
            QAccessibleTextCursorEvent e(object, 0);
            handler(&e);
            break;
        }
        case QAccessible::TextSelectionChanged: {
            QAccessibleTextSelectionEvent e(object, 0, 0);
            handler(&e);
            break;
        }
        default: {
            QAccessibleEvent e(object, type);
            handler(&e);
            break;
        }
    }
}

}  // namespace

Q_DECLARE_METATYPE(QAccessible::Event)

class UpdateFilterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QLineEdit> box_;
    std::unique_ptr<QLineEdit> other_;
    QAccessible::UpdateHandler before_ = nullptr;

private slots:
    void init() {
        box_ = std::make_unique<QLineEdit>();
        other_ = std::make_unique<QLineEdit>();
        seen().clear();
        // The recorder stands where the platform's bridge would, below the filter.
        before_ = QAccessible::installUpdateHandler(&record);
        UpdateFilter::instance().install();
        QVERIFY(installedHandler() != nullptr);
        QVERIFY(installedHandler() != &record);
    }
    void cleanup() {
        UpdateFilter::instance().uninstall();
        QVERIFY(installedHandler() == &record);  // put back what it found
        QAccessible::installUpdateHandler(before_);
    }

    void passesOrDrops_data() {
        QTest::addColumn<QString>("state");  // "arriving", "leaving" or "" (neither)
        QTest::addColumn<bool>("fromTheBox");
        QTest::addColumn<QAccessible::Event>("type");
        QTest::addColumn<bool>("passed");
        const QAccessible::Event caret = QAccessible::TextCaretMoved;
        const QAccessible::Event selection = QAccessible::TextSelectionChanged;
        QTest::newRow("arriving: its caret") << "arriving" << true << caret << false;
        QTest::newRow("arriving: its selection") << "arriving" << true << selection << false;
        QTest::newRow("arriving: its name")
            << "arriving" << true << QAccessible::NameChanged << true;
        QTest::newRow("arriving: its focus") << "arriving" << true << QAccessible::Focus << true;
        QTest::newRow("arriving: another's caret") << "arriving" << false << caret << true;
        QTest::newRow("leaving: its caret") << "leaving" << true << caret << false;
        QTest::newRow("leaving: its selection") << "leaving" << true << selection << false;
        QTest::newRow("leaving: its description")
            << "leaving" << true << QAccessible::DescriptionChanged << true;
        QTest::newRow("leaving: another's selection") << "leaving" << false << selection << true;
        QTest::newRow("neither: its caret") << "" << true << caret << true;
        QTest::newRow("neither: its selection") << "" << true << selection << true;
    }
    void passesOrDrops() {
        QFETCH(QString, state);
        QFETCH(bool, fromTheBox);
        QFETCH(QAccessible::Event, type);
        QFETCH(bool, passed);
        if (state == QLatin1String("arriving")) UpdateFilter::instance().arriving(box_.get());
        if (state == QLatin1String("leaving")) UpdateFilter::instance().leaving(box_.get());
        QObject* source = fromTheBox ? box_.get() : other_.get();
        send(source, type);
        UpdateFilter::instance().leaving(nullptr);
        if (passed) {
            QCOMPARE(seen().size(), std::size_t(1));
            QVERIFY((seen()[0] == Seen{source, type}));
        } else {
            QVERIFY(seen().empty());
        }
    }

    // The focus told ends the arrival: the box's caret is heard again.
    void arrivalEndsWithItsFocus() {
        UpdateFilter::instance().arriving(box_.get());
        send(box_.get(), QAccessible::TextCaretMoved);
        send(box_.get(), QAccessible::Focus);
        send(box_.get(), QAccessible::TextCaretMoved);
        const std::vector<Seen> expected{{box_.get(), QAccessible::Focus},
                                         {box_.get(), QAccessible::TextCaretMoved}};
        QVERIFY(seen() == expected);
    }

    // No focus told (the window is not active): the next turn of the event loop
    // ends the arrival all the same.
    void arrivalEndsWithTheEventLoopsTurn() {
        UpdateFilter::instance().arriving(box_.get());
        send(box_.get(), QAccessible::TextSelectionChanged);
        QVERIFY(seen().empty());
        QCoreApplication::processEvents();
        send(box_.get(), QAccessible::TextSelectionChanged);
        QCOMPARE(seen().size(), std::size_t(1));
    }

    // Leaving lasts until it is ended, over turns of the event loop.
    void leavingLastsUntilEnded() {
        UpdateFilter::instance().leaving(box_.get());
        QCoreApplication::processEvents();
        send(box_.get(), QAccessible::TextCaretMoved);
        QVERIFY(seen().empty());
        UpdateFilter::instance().leaving(nullptr);
        send(box_.get(), QAccessible::TextCaretMoved);
        QCOMPARE(seen().size(), std::size_t(1));
    }

    // What is passed comes in the order it was sent.
    void passesInOrder() {
        UpdateFilter::instance().arriving(box_.get());
        send(other_.get(), QAccessible::NameChanged);
        send(box_.get(), QAccessible::TextCaretMoved);
        send(other_.get(), QAccessible::TextCaretMoved);
        send(box_.get(), QAccessible::Focus);
        const std::vector<Seen> expected{{other_.get(), QAccessible::NameChanged},
                                         {other_.get(), QAccessible::TextCaretMoved},
                                         {box_.get(), QAccessible::Focus}};
        QVERIFY(seen() == expected);
    }

    // Installed twice, it still stands once in front of the handler: each event
    // reaches the recorder once.
    void installedOnce() {
        UpdateFilter::instance().install();
        send(box_.get(), QAccessible::NameChanged);
        QCOMPARE(seen().size(), std::size_t(1));
    }

    // An object gone while arriving leaves nothing behind that could match a new one.
    void anObjectGoneEndsItsQuiet() {
        UpdateFilter::instance().arriving(box_.get());
        box_.reset();
        box_ = std::make_unique<QLineEdit>();
        send(box_.get(), QAccessible::TextCaretMoved);
        QCOMPARE(seen().size(), std::size_t(1));
    }
};

QTEST_MAIN(UpdateFilterTest)
#include "test_update_filter.moc"
