// The program started twice: the later start hands its arguments to the first
// and ends with -1; the password never reaches a log or the debug output.
#include "app/singleapplication.h"
#include "tests/support/hangbound.h"

#include <QDir>
#include <QLocalSocket>
#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

namespace {

// Bounds for the first instance's answers. It may still be building its
// window when a message comes (the message waits in its socket until its
// event loop runs), and on a loaded machine that takes a while.
constexpr int kAnswerMs = 30000;

QString logPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/nortaviaClient/nortavia.txt");
}

QByteArray readLog()
{
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file the program may have written: logs, settings, crash files.
QByteArray allWrittenFiles()
{
    QByteArray all;
    const QString work = QString::fromLocal8Bit(qgetenv("NORTAVIA_TEST_WORK"));
    QDirIterator it(work.isEmpty() ? QDir::homePath() : work, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.size() < 16 * 1024 * 1024 && f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

} // namespace

class TstInstances : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void laterStartForwardsArguments();
    void laterStartWithoutAddressRestores_data();
    void laterStartWithoutAddressRestores();
    void killedFirstInstanceDoesNotLockOut();
    void otherMessagesOnlyLogged();
    void passwordMaskedBeforeTheApplicationStarts_data();
    void passwordMaskedBeforeTheApplicationStarts();

private:
    void startFirst(const QStringList &args = {});
    int runLater(const QStringList &args, QByteArray *stderrText);
    QProcess m_first;
    QByteArray m_firstErr;
};

void TstInstances::startFirst(const QStringList &args)
{
    m_firstErr.clear();
    connect(&m_first, &QProcess::readyReadStandardError, this,
            [this] { m_firstErr += m_first.readAllStandardError(); }, Qt::UniqueConnection);
    m_first.start(QStringLiteral(NORTAVIA_CLIENT_EXE), args);
    QVERIFY(m_first.waitForStarted(hang::kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains("Vimbly Client Start by EXE"), kAnswerMs);
}

// The later start must end by itself; how long it takes is the machine's business.
int TstInstances::runLater(const QStringList &args, QByteArray *stderrText)
{
    QProcess later;
    later.start(QStringLiteral(NORTAVIA_CLIENT_EXE), args);
    if (!later.waitForFinished(kAnswerMs)) {
        later.kill();
        later.waitForFinished(1000);
        return -1000;
    }
    *stderrText = later.readAllStandardError() + later.readAllStandardOutput();
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -2000;
}

void TstInstances::cleanup()
{
    if (m_first.state() != QProcess::NotRunning) {
        m_first.terminate();
        if (!m_first.waitForFinished(3000)) {
            m_first.kill();
            m_first.waitForFinished(3000);
        }
    }
    QFile::remove(logPath());
}

void TstInstances::laterStartForwardsArguments()
{
    startFirst({QStringLiteral("pin:4321")});
    // The first instance's own command line no longer shows the password.
    const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(m_first.processId());
    auto commandLine = [&] {
        QFile f(cmdline);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    };
    QTRY_VERIFY_WITH_TIMEOUT(commandLine().contains("pin:****"), kAnswerMs);
    QVERIFY(!commandLine().contains("4321"));

    QByteArray laterErr;
    const int code = runLater({QStringLiteral("127.0.0.9"), QStringLiteral("tvmirror"),
                               QStringLiteral("pin:4321")}, &laterErr);
    QCOMPARE(code, 255);
    // It handed over without starting a window of its own.
    QCOMPARE(readLog().count("Vimbly Client Start by EXE"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains("startArg&&127.0.0.9&&tvmirror"), kAnswerMs);
    const QByteArray log = readLog();
    QVERIFY(log.contains("the id is::"));
    QVERIFY(log.contains("ScreenMain already start..."));
    QVERIFY(log.contains(" i:::"));
    QVERIFY(log.contains("tvmirror"));
    QTRY_VERIFY_WITH_TIMEOUT(m_firstErr.contains("startArg&&127.0.0.9&&tvmirror"), kAnswerMs);
    QVERIFY(!allWrittenFiles().contains("4321"));
    QVERIFY(!laterErr.contains("4321"));
    QVERIFY(!m_firstErr.contains("4321"));
}

void TstInstances::laterStartWithoutAddressRestores_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("sharescreen only") << QStringList{QStringLiteral("sharescreen")};
}

void TstInstances::laterStartWithoutAddressRestores()
{
    QFETCH(QStringList, args);
    startFirst();
    QByteArray laterErr;
    QCOMPARE(runLater(args, &laterErr), 255);
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains("duvenlor already start..."), kAnswerMs);
    QVERIFY(readLog().contains(" the message: \"restore\""));
    QVERIFY(!readLog().contains("startArg&&"));
}

void TstInstances::killedFirstInstanceDoesNotLockOut()
{
    startFirst();
    ::kill(pid_t(m_first.processId()), SIGKILL);
    QVERIFY(m_first.waitForFinished(hang::kBoundMs));
    QFile::remove(logPath());

    // The next start finds the markers of a dead process and becomes the first.
    startFirst();
    QVERIFY(m_first.state() == QProcess::Running);
    QByteArray laterErr;
    QCOMPARE(runLater({QStringLiteral("192.0.2.5"), QStringLiteral("sharescreen")}, &laterErr), 255);
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains("startArg&&192.0.2.5&&sharescreen"), kAnswerMs);
}

// "restorex" is not "restore"; "startArgX" still begins with "startArg".
void TstInstances::otherMessagesOnlyLogged()
{
    startFirst();
    auto send = [](const QByteArray &message) {
        QLocalSocket s;
        s.connectToServer(SingleApplication::serverPath());
        QVERIFY(s.waitForConnected(hang::kBoundMs));
        s.write(SingleApplication::connectionHeader('R', 9) + message);
        QVERIFY(s.waitForBytesWritten(hang::kBoundMs));
        s.disconnectFromServer();
    };
    send("restorex");
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains("the id is:: 9  the message: \"restorex\""), kAnswerMs);
    send("startArgX");
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(" i::: 0 \"startArgX\""), kAnswerMs);
    QVERIFY(!readLog().contains("duvenlor already start..."));
}

// The program is held where the application object connects to its display
// (a listener that never answers): by then the password and its length must
// be gone from the command line every local user can read.
void TstInstances::passwordMaskedBeforeTheApplicationStarts_data()
{
    QTest::addColumn<QString>("pin");
    QTest::newRow("four") << QStringLiteral("4321");
    QTest::newRow("nine") << QStringLiteral("secret-77");
    QTest::newRow("twenty") << QStringLiteral("a-much-longer-secret");
}

void TstInstances::passwordMaskedBeforeTheApplicationStarts()
{
    QFETCH(QString, pin);
    QTcpServer silentDisplay;
    quint16 display = 0;
    for (quint16 d = 40; d < 90 && !display; ++d) {
        if (silentDisplay.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(6000 + d)))
            display = d;
    }
    QVERIFY(display);
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral("127.0.0.1:%1").arg(display));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(NORTAVIA_CLIENT_EXE),
                 {QStringLiteral("192.0.2.7"), QStringLiteral("pin:") + pin, QStringLiteral("sharescreen")});
    QVERIFY(client.waitForStarted(hang::kBoundMs));
    QVERIFY(silentDisplay.waitForNewConnection(10000));
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(client.processId()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray shown = f.readAll();
    client.kill();
    client.waitForFinished(5000);
    QVERIFY2(!shown.contains(pin.toUtf8()), shown.constData());
    QCOMPARE(shown, QByteArray(NORTAVIA_CLIENT_EXE) + " 192.0.2.7 pin:**** sharescreen" + '\0');
}

QTEST_GUILESS_MAIN(TstInstances)
#include "tst_instances.moc"
