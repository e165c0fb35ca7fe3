// The update code's printf-style log: one DEBUG line of the process log with
// the formatted text as it stands, cut at 4095 bytes, nothing below DEBUG.
#include "update/updatelog.h"

#include "tests/support/logcapture.h"

#include <QtTest>

class TestUpdateLog : public QObject {
    Q_OBJECT
    LogCapture m_log;

private slots:
    void init()
    {
        nvlog::Logger::instance().setDebugOutput(false);
        nvlog::Logger::instance().setLevel(nvlog::TraceLevel);
        m_log.mark();
    }

    void oneDebugLine()
    {
        printUpdateLog("APP_NAME:%s", "Vimbly");
        printUpdateLog("update request errorCode is %d", 203);
        // Received text is an argument, never read as a format.
        printUpdateLog("utf8 : %s, updateInfo %s", "50%s off", "ünï");
        QCOMPARE(m_log.lines(), QStringList({"DEBUG APP_NAME:Vimbly", "DEBUG update request errorCode is 203",
                                             "DEBUG utf8 : 50%s off, updateInfo ünï"}));
    }

    void cutAt4095_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kept");
        QTest::newRow("fits") << 4095 << 4095;
        QTest::newRow("one over") << 4096 << 4095;
        QTest::newRow("long") << 10000 << 4095;
    }
    void cutAt4095()
    {
        QFETCH(int, length);
        QFETCH(int, kept);
        printUpdateLog("%s", QByteArray(length, 'y').constData());
        QCOMPARE(m_log.lines(), QStringList({QStringLiteral("DEBUG ") + QString(kept, QLatin1Char('y'))}));
    }

    void nothingBelowDebug()
    {
        nvlog::Logger::instance().setLevel(nvlog::InfoLevel);
        printUpdateLog("check timeout");
        LOG_INFO() << "marker";
        QCOMPARE(m_log.lines(), QStringList({"INFO marker"}));
    }
};

QTEST_GUILESS_MAIN(TestUpdateLog)
#include "tst_updatelog.moc"
