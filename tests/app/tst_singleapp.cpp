// The single-instance channel: this test process is the primary; raw local
// sockets play the later instances, and a second process plays a real one.
#include "app/singleapplication.h"
#include "tests/support/hangbound.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A payload may arrive as several messages.
static QByteArray joined(const QSignalSpy &spy)
{
    QByteArray all;
    for (const auto &args : spy)
        all += args.at(1).toByteArray();
    return all;
}

// Qt Test runs the slots in the order they are declared, and each _data slot fills the rows for
// the slot it is named after. They share one primary, the SingleApplication built in main(), so
// its server and its count of secondaries carry over from test to test. The last two tests start
// children with folders of their own and leave that state alone.
class TstSingleApp : public QObject {
    Q_OBJECT
private slots:
    void blockServerName();
    void checksumText_data();
    void checksumText();
    void header();
    void primaryIsPerUser();
    void messages_data();
    void messages();
    void secondaryProcessSends();
    void sendFromPrimaryRefused();
    void fallbackRuntimeFolderIsPrivate_data();
    void fallbackRuntimeFolderIsPrivate();
    void unusableBlockEndsWithFailure_data();
    void unusableBlockEndsWithFailure();

private:
    // This program again as a plain start ("--probe") in the given environment.
    static int probe(const QProcessEnvironment &env, QByteArray *errors);
    // No system runtime folder: XDG_RUNTIME_DIR unset and the one Qt would
    // make in the temporary folder taken by another user.
    static bool withoutSystemRuntime(const QTemporaryDir &tmp, QProcessEnvironment *env);
};

// Changes only the given environment, so the test process keeps its own runtime folder. Giving a
// folder to another user takes root rights on Linux: for an ordinary user chown fails, this
// returns false and the QVERIFY around the call ends the test.
bool TstSingleApp::withoutSystemRuntime(const QTemporaryDir &tmp, QProcessEnvironment *env)
{
    // getpwuid returns null for a user id without a passwd entry; the folder is then called
    // runtime-x.
    const passwd *me = ::getpwuid(::getuid());
    const QString taken = tmp.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(me ? me->pw_name : "x"));
    env->remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Qt takes its temporary folder from TMPDIR, so the child looks for its fallback folders
    // inside tmp, which is deleted with everything in it when the test ends.
    env->insert(QStringLiteral("TMPDIR"), tmp.path());
    return QDir().mkdir(taken) && ::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0;
}

// Returns the child's exit code, or -1 if it did not start, crashed or ran longer than 10 seconds;
// errors is left untouched in that case. For a probe, main() itself returns 0 as primary and 5
// otherwise, so another code means the start ended earlier.
int TstSingleApp::probe(const QProcessEnvironment &env, QByteArray *errors)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
    if (!child.waitForFinished(10000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    *errors = child.readAllStandardError();
    return child.exitCode();
}

// Without a usable system runtime folder the program's own one in the
// temporary folder is made for this user alone, or closed again.
void TstSingleApp::fallbackRuntimeFolderIsPrivate_data()
{
    QTest::addColumn<int>("modeBefore"); // -1: no folder yet
    QTest::newRow("made") << -1;
    // The folder belongs to this user but others may read and enter it (0755), so the start has to
    // bring it down to 0700 rather than refuse it.
    QTest::newRow("left open to others") << 0755;
}

void TstSingleApp::fallbackRuntimeFolderIsPrivate()
{
    QFETCH(int, modeBefore);
    QTemporaryDir tmp;
    // The name must match the one the program builds, the user id included; otherwise the prepared
    // folder is not the one under test.
    const QString folder = tmp.filePath(QStringLiteral("nortavia-%1").arg(::getuid()));
    if (modeBefore >= 0) {
        QVERIFY(QDir().mkdir(folder));
        // Set by hand because the mode mkdir gives depends on the umask of the test run.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(modeBefore)), 0);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QVERIFY(withoutSystemRuntime(tmp, &env));
    QByteArray errors;
    QCOMPARE(probe(env, &errors), 0);
    struct stat st;
    // lstat does not follow a link, so a link to a good folder would fail the S_ISDIR check below.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(st.st_uid, ::getuid());
    // The block was made there.
    QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + SingleApplication::genBlockServerName() + ".shm"));
}

// Where the block cannot be had, the start says why and ends with a failure,
// and nothing is put into a folder that is not the user's own.
void TstSingleApp::unusableBlockEndsWithFailure_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("reason");
    // The C library's text for EISDIR: it shows that the cause reported is the failed open and not
    // a general message.
    QTest::newRow("the block's file is a folder") << "block-folder" << QByteArray("Is a directory");
    QTest::newRow("fallback folder of another user") << "other-owner" << QByteArray("no private runtime folder");
    QTest::newRow("fallback folder is a link") << "link" << QByteArray("no private runtime folder");
}

void TstSingleApp::unusableBlockEndsWithFailure()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, reason);
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    const QString folder = tmp.filePath(QStringLiteral("nortavia-%1").arg(::getuid()));
    // Target of the link in the "link" row. It must stay empty in each row, which shows that the
    // start did not write through the link.
    const QString watched = tmp.filePath(QStringLiteral("watched"));
    QVERIFY(QDir().mkdir(watched));
    if (setup == QLatin1String("block-folder")) {
        const QString runtime = tmp.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtime));
        // The runtime folder itself is in order, private and owned by this user, so the only
        // obstacle left is the folder standing where the block's file should be.
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        QVERIFY(QDir().mkdir(runtime + QLatin1Char('/') + SingleApplication::genBlockServerName() + ".shm"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    } else {
        QVERIFY(withoutSystemRuntime(tmp, &env));
        if (setup == QLatin1String("other-owner")) {
            QVERIFY(QDir().mkdir(folder));
            // Open to everybody, so the mode bits would not stop a write. Only a look at the owner
            // can make the start refuse this folder, and the test can still list it afterwards.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        } else {
            QCOMPARE(::symlink(QFile::encodeName(watched).constData(), QFile::encodeName(folder).constData()), 0);
        }
    }
    QByteArray errors;
    // EXIT_FAILURE is neither of the codes main() returns for a probe (0 and 5), so the start must
    // have ended while SingleApplication was being built.
    QCOMPARE(probe(env, &errors), EXIT_FAILURE);
    QVERIFY2(errors.contains("SingleApplication: cannot attach to the instance block"), errors.constData());
    QVERIFY2(errors.contains(reason), errors.constData());
    if (setup == QLatin1String("other-owner"))
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(watched).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TstSingleApp::blockServerName()
{
    // The exact text is pinned because instances find each other by it: it names the block's file
    // and is the first 44 bytes of each connection header. With a changed name, an instance still
    // using this one would no longer be understood.
    const QString name = SingleApplication::genBlockServerName();
    QCOMPARE(name, QStringLiteral("1yR5qQ+zrWmz9NdUARh_j1X9FlgMXHXOKsCl3tSXLMQ="));
}

// The rows fit a number written in base 256 without leading zero digits. A small digit becomes '0'
// plus its value, a larger one its value plus 0x57, cut to one byte. So 0x1234 has the digits 0x12
// and 0x34, giving 0x69 and 0x8B, and 0xFF + 0x57 = 0x156 is kept as 0x56.
void TstSingleApp::checksumText_data()
{
    QTest::addColumn<int>("sum");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0x1234") << 0x1234 << QByteArray("\x69\x8B", 2);
    QTest::newRow("0x0005") << 0x0005 << QByteArray("5");
    QTest::newRow("0x0100") << 0x0100 << QByteArray("10");
    QTest::newRow("0x0000") << 0x0000 << QByteArray("0");
    QTest::newRow("0xFFFF wraps") << 0xFFFF << QByteArray("\x56\x56", 2);
}

void TstSingleApp::checksumText()
{
    QFETCH(int, sum);
    QFETCH(QByteArray, text);
    QCOMPARE(SingleApplication::checksumText(quint16(sum)), text);
}

void TstSingleApp::header()
{
    // 258 is 0x0102, so its two low bytes differ and the byte order shows: low byte first, 02 01
    // 00 00. The layout is the name in bytes 0 to 43, the type at 44, the number at 45 to 48, and
    // from 49 the checksum text over the 49 bytes before it.
    const QByteArray h = SingleApplication::connectionHeader('R', 258);
    QCOMPARE(h.left(44), SingleApplication::genBlockServerName().toLatin1());
    QCOMPARE(h.at(44), 'R');
    QCOMPARE(h.mid(45, 4), QByteArray("\x02\x01\x00\x00", 4));
    QCOMPARE(h.mid(49), SingleApplication::checksumText(qChecksum(h.constData(), 49)));
}

void TstSingleApp::primaryIsPerUser()
{
    auto *app = qobject_cast<SingleApplication *>(qApp);
    QVERIFY(app->isPrimary());
    QVERIFY(!app->isSecondary());
    // The server lives in the user's own runtime folder, not in /tmp.
    const QString path = SingleApplication::serverPath();
    QVERIFY(path.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // No bit for group or others may be set, since write permission on the socket is what lets a
    // process connect on Linux.
    QCOMPARE(int(st.st_mode & 077), 0);
}

void TstSingleApp::messages_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray r258 = SingleApplication::connectionHeader('R', 258);
    QTest::newRow("header and restore in one write")
        << QList<QByteArray>{r258 + "restore"} << true << 258u << QByteArray("restore");
    QTest::newRow("restore in a second write")
        << QList<QByteArray>{r258, "restore"} << true << 258u << QByteArray("restore");
    QByteArray badSum = r258;
    // Flips one bit of the last byte, so the length stays the same and only the checksum is wrong.
    badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) ^ 1);
    QTest::newRow("bad checksum") << QList<QByteArray>{badSum + "restore"} << false << 0u << QByteArray();
    // The checksum is worked out over the 'X', so it is right and the type alone must lead to the
    // refusal.
    QByteArray badType = SingleApplication::connectionHeader('X', 1);
    QTest::newRow("unknown type") << QList<QByteArray>{badType + "restore"} << false << 0u << QByteArray();
    QByteArray badName = r258;
    badName[0] = 'x';
    QTest::newRow("other name") << QList<QByteArray>{badName + "restore"} << false << 0u << QByteArray();
    QTest::newRow("partial header") << QList<QByteArray>{r258.left(20)} << false << 0u << QByteArray();
}

void TstSingleApp::messages()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(bool, accepted);
    QFETCH(uint, id);
    QFETCH(QByteArray, payload);
    // The spy has to be there before the connection, as the signal may come as soon as the event
    // loop runs.
    QSignalSpy spy(qApp, SIGNAL(receivedMessage(uint, QByteArray)));
    QLocalSocket socket;
    socket.connectToServer(SingleApplication::serverPath());
    QVERIFY(socket.waitForConnected(hang::kBoundMs));
    // The primary reads the header synchronously within 100 ms; send the
    // first piece, let the event loop run the primary, then the rest.
    socket.write(writes.first());
    socket.flush();
    QTest::qWait(10);
    for (int i = 1; i < writes.size(); ++i) {
        // Longer than the 100 ms for the header, so the first piece has been dealt with on its own
        // before the next one arrives.
        QTest::qWait(150);
        socket.write(writes.at(i));
        socket.flush();
    }
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(joined(spy), payload, hang::kBoundMs);
        QCOMPARE(spy.first().at(0).toUInt(), id);
    } else {
        // Dropped: the primary closes the connection and emits nothing.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, hang::kBoundMs);
        QCOMPARE(spy.count(), 0);
    }
}

void TstSingleApp::secondaryProcessSends()
{
    // This same program, started again with "--secondary", sends one message.
    QSignalSpy spy(qApp, SIGNAL(receivedMessage(uint, QByteArray)));
    // waitForFinished() does not run this process's event loop, so the child has to connect, send
    // and exit without any answer from the primary. Its exit code tells what failed: 3 when it did
    // not become a secondary, 4 when sending failed.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--secondary")});
    // The bytes wait in the socket until this primary's event loop reads them.
    QVERIFY(child.waitForFinished(hang::kBoundMs));
    QCOMPARE(child.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > 0, hang::kBoundMs);
    QCOMPARE(joined(spy), QByteArray("startArg&&192.0.2.5&&tvmirror"));
    // The secondary count grows with each secondary: the first one is 1.
    QCOMPARE(spy.first().at(0).toUInt(), 1u);
}

void TstSingleApp::sendFromPrimaryRefused()
{
    auto *app = qobject_cast<SingleApplication *>(qApp);
    // The text must match exactly, and the test also fails if the message does not come.
    QTest::ignoreMessage(QtDebugMsg, "::::::::::::sendMessage fail");
    QVERIFY(!app->sendMessage("restore", 100));
}

// One program in three roles: "--probe" reports whether it became the primary, "--secondary" sends
// one message, and anything else runs the tests. SingleApplication is built the same way for each,
// so the children go through the real start.
int main(int argc, char **argv)
{
    const bool secondary = argc > 1 && qstrcmp(argv[1], "--secondary") == 0;
    const bool probe = argc > 1 && qstrcmp(argv[1], "--probe") == 0;
    SingleApplication app(argc, argv, true, 1, 100);
    if (probe)
        return app.isPrimary() ? 0 : 5;
    if (secondary) {
        if (!app.isSecondary())
            return 3;
        return app.sendMessage("startArg&&192.0.2.5&&tvmirror", 1000) ? 0 : 4;
    }
    TstSingleApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleapp.moc"
