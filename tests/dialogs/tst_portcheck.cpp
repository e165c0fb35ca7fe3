// The port probe and the ending of local receiver programs, on real sockets
// and real child processes in the test's own network namespace; and the
// port-check dialog: its stop message as the local receiver reads it, and
// its waiting page that ends when the ports come free.
//
// The program is also its own helper child: "--listen <address> <port>"
// holds a listening socket until its input closes.
#include "dialogs/DialogCheckPort.h"
#include "dialogs/portcheck.h"
#include "platform/processes.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/widgettestutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using widgettest::child;
using widgettest::shoot;

// Serves as the helper process. Exit code 2 means the address or port could not be bound; 0 means
// the parent closed our input. No event loop runs, since the system keeps a listening socket open
// without one.
int listenChild(const QString &address, quint16 port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress(address), port))
        return 2;
    // The flush matters: output to a pipe is buffered, and without it the parent would wait for
    // the port line while this process already blocks in read.
    std::cout << server.serverPort() << std::endl;
    // Until the parent closes our input.
    char c;
    // Bytes that arrive are thrown away. The loop ends on 0 (end of input) and on -1 (error), so a
    // parent that dies also ends the helper.
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// A child that listens; its port once it does.
struct Listener {
    QProcess process;
    // Stays 0 until start() has read the child's line.
    quint16 port = 0;
    // With wanted at 0 the system picks a port, and the child's line tells which. Returns false
    // when the child does not start, reports nothing or reports no valid number.
    bool start(const QString &address, quint16 wanted = 0)
    {
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--listen"), address, QString::number(wanted)});
        // A child that cannot bind exits without printing, so the second wait fails and a port
        // already taken shows up here as false.
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000))
            return false;
        // toUInt() gives 0 for text that is not a number, which the check below turns into a
        // failure.
        port = quint16(process.readLine().trimmed().toUInt());
        return port != 0;
    }
    void stop()
    {
        // Closing the pipe gives the child end of input, so it leaves its read loop and returns,
        // and its socket closes with it.
        process.closeWriteChannel();
        process.waitForFinished(10000);
    }
    // A failed QVERIFY returns from the test early, before stop() is reached; the child is then
    // killed here so that it does not keep its port into the next test.
    ~Listener()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

quint32 ownPid()
{
    return quint32(platform::currentProcessId());
}

// A port nothing holds now.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace

class TestPortCheck : public QObject {
    Q_OBJECT
    LogCapture m_log;
    // Holds the copied programs and is deleted with the test object, so a copy made in one test
    // function stays there for the later ones.
    QTemporaryDir m_tmp;

    // A copy of sleep under a name no other process on this machine has.
    QString sleeper(const QString &tag)
    {
        // For tag Dravin and process id 4321 the file is Dravin-4321.exe. The id keeps two test
        // runs at the same time from ending each other's programs.
        const QString path = m_tmp.filePath(QStringLiteral("%1-%2.exe").arg(tag).arg(::getpid()));
        // QFile::copy does not overwrite, so a second call with the same tag reuses the file that
        // is there.
        if (!QFile::exists(path))
            QFile::copy(QStringLiteral("/bin/sleep"), path);
        QFile::setPermissions(path, QFile::permissions(QStringLiteral("/bin/sleep")));
        return path;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so the exact
    // log counts below refer to one run.
    void init() { m_log.mark(); }

    void freePortIsReady()
    {
        const quint16 port = freePort();
        QVERIFY(isPortAvailable(port, ownPid()));
        QCOMPARE(m_log.count(QStringLiteral("port %1 is ready to listen").arg(port)), 1);
    }

    void ownListenerIsItself_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << "127.0.0.1";
        QTest::newRow("IPv6") << "::1";
    }
    // A listener in the process whose id is passed counts as available, for both address families.
    void ownListenerIsItself()
    {
        QFETCH(QString, address);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress(address), 0));
        QVERIFY(isPortAvailable(server.serverPort(), ownPid()));
        QCOMPARE(m_log.count(QStringLiteral("port %1 is used by itself!").arg(server.serverPort())), 1);
    }

    void childListenerIsBusy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << "127.0.0.1";
        QTest::newRow("IPv6") << "::1";
        // A listener on all addresses has no particular local address, yet it must block the port
        // just the same.
        QTest::newRow("any address") << "0.0.0.0";
    }
    void childListenerIsBusy()
    {
        QFETCH(QString, address);
        Listener child;
        // The listener has to live in another process, since one of our own would be reported as
        // available.
        QVERIFY(child.start(address));
        QVERIFY(!isPortAvailable(child.port, ownPid()));
        // The child runs the same executable, so its name equals ours. The expected "used by" line
        // therefore shows that the probe tells the two apart by process id and not by name.
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QCOMPARE(m_log.count(QStringLiteral("port %1 is used by %2").arg(child.port).arg(name)), 1);
        // Once it is gone, the port is ready again.
        child.stop();
        // Asked repeatedly, because stop() does not say whether its wait ran out before the child
        // ended.
        QTRY_VERIFY_WITH_TIMEOUT(isPortAvailable(child.port, ownPid()), 10000);
    }

    // A child connected to our listener holds the port only as its remote
    // end; the listener and the accepted socket are ours.
    void remoteEndDoesNotCount()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QProcess client;
        // Bash opens the connection itself through /dev/tcp and keeps it on descriptor 3; "read
        // line" then blocks, so the connection stays up while the port is probed.
        client.start(QStringLiteral("bash"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1; read line").arg(server.serverPort())});
        QVERIFY(client.waitForStarted(10000));
        // After this wait our process holds two sockets on the port, the listening one and the
        // accepted one, while the client has it as its remote port.
        QVERIFY(server.waitForNewConnection(10000));
        QVERIFY(isPortAvailable(server.serverPort(), ownPid()));
        // End of input finishes the read, and bash exits by itself.
        client.closeWriteChannel();
        QVERIFY(client.waitForFinished(10000));
    }

    void killEndsOnlyThatProgram()
    {
        const QString program = sleeper(QStringLiteral("VimblyPro"));
        QProcess first, other;
        // The sleep of 30 seconds limits how long a program could linger, and is long enough not
        // to run out during the checks.
        first.start(program, {QStringLiteral("30")});
        other.start(sleeper(QStringLiteral("Yelto")), {QStringLiteral("30")});
        QVERIFY(first.waitForStarted(10000));
        QVERIFY(other.waitForStarted(10000));
        // The result is false even though the program is ended, as the next lines show, so it
        // cannot be read as a success flag.
        QCOMPARE(killProcessByName(QFileInfo(program).fileName()), false);
        QVERIFY(first.waitForFinished(hang::kBoundMs));
        // A sleep that simply ran out would report NormalExit; CrashExit is how QProcess reports
        // death by a signal.
        QCOMPARE(first.exitStatus(), QProcess::CrashExit); // ended by the signal
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished(5000);
    }

    // Of two programs of one name, only the first is ended.
    void killEndsTheFirstOnly()
    {
        const QString program = sleeper(QStringLiteral("Dravin"));
        QProcess a, b;
        a.start(program, {QStringLiteral("30")});
        QVERIFY(a.waitForStarted(10000));
        b.start(program, {QStringLiteral("30")});
        QVERIFY(b.waitForStarted(10000));
        killProcessByName(QFileInfo(program).fileName());
        // The first in process order goes; the other stays.
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning,
                                 hang::kBoundMs);
        // A sum of 0 would mean that both were ended.
        QCOMPARE(int(a.state() == QProcess::Running) + int(b.state() == QProcess::Running), 1);
        a.kill();
        b.kill();
        a.waitForFinished(5000);
        b.waitForFinished(5000);
    }

    // The name of this very program ends nothing: a copy of the test runs as
    // the only process of its name and asks for itself.
    void killNeverEndsItself()
    {
        const QString copy = m_tmp.filePath(QStringLiteral("selfprobe-%1").arg(::getpid()));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QFile::setPermissions(copy, QFile::permissions(QCoreApplication::applicationFilePath()));
        QProcess self;
        // main() takes the --kill-self branch in the copy, which asks for the end of its own file
        // name.
        self.start(copy, {QStringLiteral("--kill-self")});
        QVERIFY(self.waitForFinished(20000));
        QCOMPARE(self.exitStatus(), QProcess::NormalExit);
        // Reaching exit code 0 requires that the kill call returned; a process ended by a signal
        // would already fail the exit status check.
        QCOMPARE(self.exitCode(), 0);
    }

    // Another user's program of that name is not ended.
    void killSparesOtherUsers()
    {
        if (::getuid() != 0)
            QSKIP("needs root to start a program as another user");
        const QString program = sleeper(QStringLiteral("VimblyServer"));
        // QTemporaryDir creates its folder for the owner alone, so the other user could not reach
        // the program in it without these rights.
        QFile::setPermissions(m_tmp.path(), QFile::permissions(m_tmp.path()) | QFile::ReadOther | QFile::ExeOther);
        const QByteArray path = program.toLocal8Bit();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to change it. If a step or the exec fails, _exit ends the forked copy without
            // running the test program's own cleanup.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0)
                ::execl(path.constData(), path.constData(), "30", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        QVERIFY(pid > 0);
        // Until exec has replaced it, the child still carries the test's name. Calling the kill
        // too early would find no match and prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(platform::processImageName(pid), QFileInfo(program).fileName(), 10000);
        QCOMPARE(platform::processUid(pid), 65534L);
        killProcessByName(QFileInfo(program).fileName());
        int status = 0;
        // With WNOHANG, waitpid returns 0 for a child that has not ended and its id for one that
        // has.
        QCOMPARE(::waitpid(pid, &status, WNOHANG), 0); // still running
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    // OK with both ports free: the stop message goes out and the dialog is
    // accepted at once.
    void okWithFreePortsAcceptsAndSendsStop()
    {
        QTcpServer receiver;
        // The stop message is expected on local port 8121, so the listener must be there before OK
        // is clicked.
        QVERIFY(receiver.listen(QHostAddress::LocalHost, 8121));
        DialogCheckPort dialog;
        dialog.show();
        // Connected before the click, since the dialog is accepted while the click is still being
        // handled.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(receiver.waitForNewConnection(10000));
        QTcpSocket *s = receiver.nextPendingConnection();
        QByteArray got;
        // The message may come in pieces, so reading goes on until the sender disconnects or a
        // wait runs out. The readAll after the loop takes what arrived together with the
        // disconnect.
        while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(hang::kBoundMs))
            got += s->readAll();
        got += s->readAll();
        // Compared byte for byte: no line end and no length goes with the text.
        QCOMPARE(got, QByteArray("{\"stopRunning\":\"N\"}"));
        QCOMPARE(m_log.count(QStringLiteral("DialogCheckPort::doSendeStopRunMsg")), 1);
    }

    // A port held by another program: the waiting page stays until it is
    // freed; Cancel there gives up.
    void waitsForThePortsThenAccepts()
    {
        Listener holder;
        // Held by a child process, because a port held by the test itself would count as
        // available.
        QVERIFY(holder.start(QStringLiteral("127.0.0.1"), 51040));
        {
            DialogCheckPort dialog;
            dialog.show();
            QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
            // Page 1 is the waiting page; the click has returned by now, so waiting does not block
            // the caller.
            QCOMPARE(child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex(), 1);
            QVERIFY(dialog.isVisible());
            QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel_request"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        DialogCheckPort dialog;
        dialog.show();
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        // wait() returns true as soon as the signal comes, so this asks that half a second passes
        // without acceptance while the port is held.
        QVERIFY(!accepted.wait(500));
        holder.stop();
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 15000);
    }

    void cancelOnTheErrorPage()
    {
        DialogCheckPort dialog;
        // Queued beforehand, because showPortBusy() returns the dialog's result and so comes back
        // after the dialog is closed; the timer fires inside its event loop.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel"), Qt::LeftButton);
        });
        QCOMPARE(dialog.showPortBusy(), int(QDialog::Rejected));
    }

    void screens_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("texts");
        // The order must match the list built in screens(): message, OK, Cancel, waiting text,
        // window title.
        QTest::newRow("en") << "en"
                            << QStringList{"Error! The port is occupied. Please exit VimblyPro receiver", "OK",
                                           "Cancel", "Waiting for the port release...", "Nortavia"};
        QTest::newRow("ru") << "ru"
                            << QStringList{"Ошибка! Порт занят. Закройте приёмник VimblyPro", "ОК", "Отмена",
                                           "Ожидание освобождения порта...", "Nortavia"};
    }
    void screens()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, texts);
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
        // Installed before the dialog is built, so that its texts are set in this language.
        QCoreApplication::installTranslator(&t);
        {
            DialogCheckPort dialog;
            QCOMPARE(dialog.size(), QSize(370, 220));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog, hang::kBoundMs));
            shoot(&dialog, code + QStringLiteral("_checkport_busy"));
            // Switched by hand, so the waiting page can be pictured without a held port.
            child<QStackedWidget>(&dialog, "stackedWidget")->setCurrentIndex(1);
            shoot(&dialog, code + QStringLiteral("_checkport_waiting"));
            // The extra parentheses keep the macro from taking the commas inside the braces as
            // separators of its arguments.
            QCOMPARE((QStringList{child<QLabel>(&dialog, "label_msg")->text(),
                                  child<QPushButton>(&dialog, "btn_ok")->text(),
                                  child<QPushButton>(&dialog, "btn_cancel")->text(),
                                  child<QLabel>(&dialog, "label_request_msg")->text(), dialog.windowTitle()}),
                     texts);
        }
        QCoreApplication::removeTranslator(&t);
    }
};

// Written out instead of QTEST_MAIN, because the helper modes must be handled before Qt Test sees
// the arguments. They use QCoreApplication, which needs no display.
int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--listen") {
        QCoreApplication app(argc, argv);
        return listenChild(QString::fromLatin1(argv[2]), quint16(QByteArray(argv[3]).toUInt()));
    }
    if (argc == 2 && QByteArray(argv[1]) == "--kill-self") {
        QCoreApplication app(argc, argv);
        killProcessByName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        return 0; // still here
    }
    QApplication app(argc, argv);
    TestPortCheck test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_portcheck.moc"
