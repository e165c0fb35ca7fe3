// System-wide hot keys on a real X server: chords typed through XTest reach
// the object that registered them, whatever the lock keys say; a chord held
// by another X client, or by another object of this process, is refused and
// logged; deleting the object gives the chord back.
#include "kits/qxtglobalshortcut.h"
#include "tests/support/hangbound.h"
#include "tests/support/keyboard.h"
#include "tests/support/logcapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Registers shortcut objects and types chords at them through a TestKeyboard, which also takes and
// releases grabs as a rival client. Activations arrive through the event loop, so a test expecting
// one waits on a QSignalSpy, while a test expecting none types a marker chord last and counts once
// that has arrived. The log mark is set again before each test function and data row, so the
// counts of refusals start from zero there. Lock keys and grabs live in the X server, beyond a
// single test, and are put back by the tests that change them.
class TestGlobalShortcut : public QObject {
    Q_OBJECT
    LogCapture m_log;
    TestKeyboard m_keys;

    // Presses reach the program in the order they were typed: once a marker
    // chord typed after them has arrived, so has anything they set off.
    bool markerArrives()
    {
        // Local to the call, so Alt+F8 is given back on return and the next call can register it
        // again.
        QxtGlobalShortcut marker{QKeySequence(QStringLiteral("Alt+F8"))};
        if (!marker.isValid())
            return false;
        QSignalSpy spy(&marker, &QxtGlobalShortcut::activated);
        m_keys.type(QStringLiteral("Alt+F8"));
        // wait() sees only a signal emitted while it runs; the count covers one that arrived
        // before it.
        return spy.wait(10000) || spy.count() > 0;
    }

private slots:
    // A failure here makes QtTest skip the test functions, as they depend on the keyboard.
    void initTestCase() { QVERIFY(m_keys.ok()); }
    void init() { m_log.mark(); }

    void chordActivatesWithAnyLocks_data()
    {
        QTest::addColumn<QString>("chord");
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("Ctrl+E") << "Ctrl+E" << QStringList();
        QTest::newRow("Ctrl+E, Caps Lock on") << "Ctrl+E" << QStringList{"Caps_Lock"};
        QTest::newRow("Ctrl+E, Num Lock on") << "Ctrl+E" << QStringList{"Num_Lock"};
        QTest::newRow("Ctrl+E, both on") << "Ctrl+E" << QStringList{"Caps_Lock", "Num_Lock"};
        QTest::newRow("Ctrl+Alt+M") << "Ctrl+Alt+M" << QStringList();
        QTest::newRow("Ctrl+Shift+K") << "Ctrl+Shift+K" << QStringList{"Num_Lock"};
        QTest::newRow("bare letter") << "Q" << QStringList();
        QTest::newRow("function key") << "Alt+F9" << QStringList();
    }
    void chordActivatesWithAnyLocks()
    {
        QFETCH(QString, chord);
        QFETCH(QStringList, locks);
        // Braces matter: with round ones this line would declare a function taking a parameter
        // named chord.
        QxtGlobalShortcut shortcut{QKeySequence(chord)};
        QVERIFY(shortcut.isValid());
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        for (const QString &lock : locks)
            m_keys.tap(lock.toLatin1().constData());
        m_keys.type(chord);
        QVERIFY(spy.wait(hang::kBoundMs));
        m_keys.type(chord);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, hang::kBoundMs);
        // A second tap turns the lock off again; left on, it would change the next row.
        for (const QString &lock : locks)
            m_keys.tap(lock.toLatin1().constData());
        QCOMPARE(m_log.count(QStringLiteral("failed to register")), 0);
    }

    // Only the exact chord: more or fewer modifiers are other chords.
    void otherModifiersAreOtherChords()
    {
        QxtGlobalShortcut shortcut{QKeySequence(QStringLiteral("Ctrl+E"))};
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        m_keys.type(QStringLiteral("Ctrl+Shift+E"));
        m_keys.type(QStringLiteral("E"));
        m_keys.type(QStringLiteral("Ctrl+E"));
        QVERIFY(markerArrives());
        // One from Ctrl+E alone; a false match on the two earlier chords would have been counted
        // by now.
        QCOMPARE(spy.count(), 1);
    }

    void takenByAnotherProgram()
    {
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+K"), true));
        {
            QxtGlobalShortcut shortcut{QKeySequence(QStringLiteral("Ctrl+K"))};
            QVERIFY(!shortcut.isValid());
            QCOMPARE(m_log.count(QStringLiteral("QxtGlobalShortcut failed to register: Ctrl+K")), 1);
            QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
            QVERIFY(m_keys.grab(QStringLiteral("Ctrl+K"), false));
            // The chord is free again, yet the refused object must stay without it: a failed
            // registration is not retried.
            m_keys.type(QStringLiteral("Ctrl+K"));
            QVERIFY(markerArrives());
            QCOMPARE(spy.count(), 0);
        }
        // Once the other program lets go, the chord can be had.
        QxtGlobalShortcut again{QKeySequence(QStringLiteral("Ctrl+K"))};
        QVERIFY(again.isValid());
        QSignalSpy spy(&again, &QxtGlobalShortcut::activated);
        m_keys.type(QStringLiteral("Ctrl+K"));
        QVERIFY(spy.wait(hang::kBoundMs));
    }

    void secondObjectOfTheSameChordIsRefused()
    {
        QxtGlobalShortcut first{QKeySequence(QStringLiteral("Ctrl+J"))};
        QxtGlobalShortcut second{QKeySequence(QStringLiteral("Ctrl+J"))};
        QVERIFY(first.isValid());
        QVERIFY(!second.isValid());
        QCOMPARE(m_log.count(QStringLiteral("QxtGlobalShortcut failed to register: Ctrl+J")), 1);
        QSignalSpy one(&first, &QxtGlobalShortcut::activated);
        QSignalSpy two(&second, &QxtGlobalShortcut::activated);
        m_keys.type(QStringLiteral("Ctrl+J"));
        QVERIFY(markerArrives());
        QCOMPARE(one.count(), 1);
        QCOMPARE(two.count(), 0);
    }

    void deletingReleasesTheChord()
    {
        // Held by pointer so the destructor can be run between the two grabs.
        auto shortcut = std::make_unique<QxtGlobalShortcut>(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
        QVERIFY(shortcut->isValid());
        // Refused while the shortcut holds it, which shows that the later success comes from the
        // deletion.
        QVERIFY(!m_keys.grab(QStringLiteral("Ctrl+Shift+L"), true));
        shortcut.reset();
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+Shift+L"), true));
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+Shift+L"), false));
    }

    void textsThatNameNoChord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("lower-case none") << "none";
        QTest::newRow("empty") << "";
        QTest::newRow("a key not mapped") << "Ctrl+Space";
        // One registration stands for one chord, so a sequence of two is refused whole rather than
        // cut to Ctrl+E.
        QTest::newRow("two chords") << "Ctrl+E, Ctrl+P";
    }
    void textsThatNameNoChord()
    {
        QFETCH(QString, text);
        QxtGlobalShortcut shortcut{QKeySequence(text, QKeySequence::NativeText)};
        QVERIFY(!shortcut.isValid());
        // Matches only the prefix, so the row does not depend on how the text is printed after it.
        QCOMPARE(m_log.count(QStringLiteral("QxtGlobalShortcut failed to register:")), 1);
    }
};

QTEST_GUILESS_MAIN(TestGlobalShortcut)
#include "tst_globalshortcut.moc"
