// Without an X display (a Wayland session, or none at all) hot keys cannot
// be had: every registration is refused and logged, the layer says once why,
// and nothing else of the program is held up.
#include "kits/qxtglobalshortcut.h"
#include "tests/support/logcapture.h"

#include <QTest>

class TestGlobalShortcutNoDisplay : public QObject {
    Q_OBJECT
    LogCapture m_log;

private slots:
    void initTestCase() { qunsetenv("DISPLAY"); }

    void refusedAndSaidOnce()
    {
        QxtGlobalShortcut cast{QKeySequence(QStringLiteral("Ctrl+E"))};
        QxtGlobalShortcut pause{QKeySequence(QStringLiteral("Ctrl+P"))};
        QVERIFY(!cast.isValid());
        QVERIFY(!pause.isValid());
        QCOMPARE(m_log.count(QStringLiteral("QxtGlobalShortcut failed to register: Ctrl+E")), 1);
        QCOMPARE(m_log.count(QStringLiteral("QxtGlobalShortcut failed to register: Ctrl+P")), 1);
        QCOMPARE(m_log.count(QStringLiteral("hot keys are off")), 1);
    }
};

QTEST_GUILESS_MAIN(TestGlobalShortcutNoDisplay)
#include "tst_globalshortcut_nodisplay.moc"
