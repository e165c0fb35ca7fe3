// A helper program crashes; the filter leaves a dump and a crash log, posts
// the report to the endpoint the settings name (a loopback server here) and
// restarts the program, a bounded number of times; a report whose answer
// comes coded or oversized is a failed one.
#include "app/CrashInfor.h"
#include "platform/paths.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/debugcapture.h"
#include "tests/support/hangbound.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

namespace {

// Lets a helper program crash and checks what it leaves behind: files in the data and crash log
// folders, the request a loopback server received, and the number of helper starts. init empties
// both folders, runHelper starts the helper and waits for its death, and the tests then poll,
// because the reporter goes on in another process after the helper has ended. Settings have to be
// written between init and runHelper. Other tests call CrashInfor in this process, with made-up
// records or a fake receiver and no crash.
QString dataDir()
{
    // The generic location carries no application name, so the folder is appended here. It has to
    // match the name the helper sets for itself, not the name of this test program.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/nortaviaClient");
}

// The settings the crashed helper's side reads. reportAnswerCodings runs CrashInfor in this
// process and writes to platform::settingsIniPath() instead.
QString settingsPath() { return dataDir() + QStringLiteral("/settings.ini"); }

// A file that is missing or cannot be opened reads as empty, so a polling check simply tries again
// until the other process has written it.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Full paths, sorted by name. A folder that does not exist yet gives an empty list, which callers
// meet with size() or value(0).
QStringList filesIn(const QString &dir, const QString &pattern)
{
    QStringList out;
    for (const QString &n : QDir(dir).entryList({pattern}, QDir::Files, QDir::Name))
        out << dir + QLatin1Char('/') + n;
    return out;
}

// Counts the lines the helper appends, one per start. The blank in the pattern matters: in "start
// restarts=1" it matches once, since the "start" inside "restarts" is followed by an "s".
int startCount()
{
    return readFile(dataDir() + QStringLiteral("/helper-starts.txt")).count("start ");
}

// The whole HTTP request of one connection, answered with a JSON body.
struct ReportServer {
    QTcpServer server;
    // Stays empty until a head and its whole body have arrived, so a test can wait for it to fill
    // and then read it without a partial request.
    QByteArray request;
    // Counted when a connection is accepted, before any byte is read, so even a connection without
    // a request shows up.
    int connections = 0;
    QByteArray answer = "{\"status\":\"OK\"}";

    // Must be called before serverPort() is put into the settings, as port 0 lets the system
    // choose a free one. The handlers keep a pointer to this object and run in the test's event
    // loop: the server answers only while the test is waiting or processing events.
    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                // The request may come in several pieces, and the handler returns between them, so
                // the bytes collected so far live on the heap, one buffer per connection, until
                // the socket disconnects.
                auto *buffer = new QByteArray;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Without a Content-Length line the length stays 0 and the request is complete
                    // at the end of its head. The 15 below is the length of "content-length:", and
                    // trimmed() drops the CR that splitting at LF leaves behind.
                    int length = 0;
                    for (const QByteArray &line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toInt();
                    // The 4 is the blank line's CRLF CRLF. With a head of 200 bytes and a length
                    // of 500, nothing is answered before 704 bytes are there.
                    if (buffer->size() < end + 4 + length)
                        return;
                    request = *buffer;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                             "Content-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
                    // Closes only after the pending answer is written out, which fits the
                    // "Connection: close" in the head.
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    // The socket is still emitting its signal here, so it is deleted later from
                    // the event loop, not on the spot.
                    s->deleteLater();
                });
            }
        });
        return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
};

} // namespace

class TstCrash : public QObject {
    Q_OBJECT
private slots:
    void init();
    void frameFormatting();
    void replyResult_data();
    void replyResult();
    void reportBodyOrderAndEncoding();
    void crashWritesDumpLogAndReport();
    void reportAnswerCodings_data();
    void reportAnswerCodings();
    void noEndpointNoReport();
    void stackOverflowRunsOnReserve_data();
    void stackOverflowRunsOnReserve();
    void restartsAreBounded();

private:
    void runHelper(const QString &mode, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    QString crashLogDir() const { return CrashInfor::crashLogDir(); }
    // Set by runHelper and read afterwards by the test that looks for the reporter's debug output.
    QString m_stderrPath;
};

// Runs before each test and each data row. The exact counts of dumps, logs and starts rely on it,
// and so does noEndpointNoReport, which needs the endpoint written by an earlier test to be gone.
// The data folder is made again because the helper's error file is opened in it.
void TstCrash::init()
{
    QDir(dataDir()).removeRecursively();
    QDir(crashLogDir()).removeRecursively();
    QDir().mkpath(dataDir());
}

// An empty mode passes no argument, and the helper then takes its mode from the environment.
// Returning means that the helper itself is dead, not that the dump, log, report or restart are
// finished; callers have to wait for those.
void TstCrash::runHelper(const QString &mode, const QProcessEnvironment &env)
{
    QProcess helper;
    helper.setProcessEnvironment(env);
    // The reporter inherits this file as its debug output.
    m_stderrPath = dataDir() + QStringLiteral("/helper-stderr.txt");
    helper.setStandardErrorFile(m_stderrPath, QIODevice::Append);
    helper.start(QStringLiteral(CRASH_HELPER_EXE), mode.isEmpty() ? QStringList() : QStringList{mode});
    QVERIFY(helper.waitForFinished(10000));
    // The process must still die from its signal after the filter has run; a filter that ended it
    // with a normal exit would fail here.
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
}

void TstCrash::frameFormatting()
{
    // Each unknown part reads N/A on its own, and the "()" is added after whatever stands for the
    // function name.
    CrashFrame none;
    QCOMPARE(CrashInfor::formatFrame(none), QStringLiteral("N/A():[N/A](File:N/A@LineN/A)"));
    CrashFrame known;
    known.module = QStringLiteral("libQt5Core.so.5");
    QCOMPARE(CrashInfor::formatFrame(known), QStringLiteral("N/A():[libQt5Core.so.5](File:N/A@LineN/A)"));

    CrashRecord r;
    r.valid = true;
    r.code = 0xC0000005;
    r.address = 0x00401000;
    r.flags = 0;
    // More frames than the text takes, to show the cut at 100.
    const QVector<CrashFrame> frames(150);
    const QStringList lines = CrashInfor::buildCrashText(r, frames).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("ErrorCode:C0000005"));
    QCOMPARE(lines.at(1), QStringLiteral("Address:00401000"));
    QCOMPARE(lines.at(2), QStringLiteral("Flags:00000000"));
    QCOMPARE(lines.at(3), QStringLiteral("Version:V2.1.0314"));
    QCOMPARE(lines.at(4), QStringLiteral("CallStack:"));
    QCOMPARE(lines.size(), 5 + 100 + 1); // 100 frames, then the empty rest after the last CRLF
    // 64-bit addresses keep all their digits.
    r.address = 0x7F0012345678ull;
    // Twelve digits, where the address above was padded to eight. getCrashInfo gives the bare
    // value without the "Address:" label.
    QCOMPARE(CrashInfor::getCrashInfo(r).at(1), QStringLiteral("7F0012345678"));
}

// Only a JSON object yields a result line, and its status has to be "OK" in capitals. Text that is
// not JSON, or an array, gives an empty line.
void TstCrash::replyResult_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    QTest::newRow("OK") << QByteArray("{\"status\":\"OK\"}") << " result status OK";
    QTest::newRow("ok in lower case") << QByteArray("{\"status\":\"ok\"}") << " result status error";
    QTest::newRow("no status") << QByteArray("{}") << " result status error";
    QTest::newRow("not json") << QByteArray("OK") << "";
    QTest::newRow("array") << QByteArray("[\"OK\"]") << "";
}

void TstCrash::replyResult()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    QCOMPARE(CrashInfor::replyResultLine(body), line);
}

void TstCrash::reportBodyOrderAndEncoding()
{
    // No address (a null text) still gives "tv_ip_address=".
    const CrashIdentity id{QStringLiteral("aa:bb:cc:dd:ee:ff"), QString(),
                           QStringLiteral("host one")};
    // Holds the characters that have a meaning in a form body: an unescaped "&" would split the
    // message and make seven pairs out of six.
    const QString message = QStringLiteral("ErrorCode:C0000005\r\nx&y=z operator+()");
    const QByteArray body = CrashInfor::buildReportBody(id, QStringLiteral("101"), message);
    const QList<QByteArray> pairs = body.split('&');
    QCOMPARE(pairs.size(), 6);
    const char *names[] = {"tv_mac_address", "tv_ip_address", "tv_device_name",
                           "tv_check_table", "log_code", "log_message"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(pairs.at(i).left(pairs.at(i).indexOf('=')), QByteArray(names[i]));
    QCOMPARE(pairs.at(1), QByteArray("tv_ip_address="));
    QCOMPARE(pairs.at(3), QByteArray("tv_check_table=1"));
    QCOMPARE(pairs.at(4), QByteArray("log_code=101"));
    // Decoded as a form decoder would ('+' is a blank there).
    QByteArray value = pairs.at(5).mid(pairs.at(5).indexOf('=') + 1);
    // Has to come before the percent decoding. A real plus travels as %2B; decoded first, it would
    // be turned into a blank and "operator+()" would be damaged.
    value.replace('+', ' ');
    QCOMPARE(QUrl::fromPercentEncoding(value), message);
}

void TstCrash::crashWritesDumpLogAndReport()
{
    ReportServer rx;
    QVERIFY(rx.listen());
    {
        // The inner block ends the life of QSettings, which writes the file out before the helper
        // starts.
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(CrashInfor::reportUrlKey(),
                   QStringLiteral("http://127.0.0.1:%1/log.php").arg(rx.server.serverPort()));
    }
    runHelper(QStringLiteral("segv"));

    QTRY_VERIFY_WITH_TIMEOUT(!rx.request.isEmpty(), 15000);
    const int headEnd = rx.request.indexOf("\r\n\r\n");
    const QByteArray head = rx.request.left(headEnd);
    QVERIFY2(head.startsWith("POST /log.php HTTP/1.1\r\n"), head.constData());
    QVERIFY(head.toLower().contains("content-type: application/x-www-form-urlencoded"));
    const QList<QByteArray> pairs = rx.request.mid(headEnd + 4).split('&');
    QCOMPARE(pairs.size(), 6);
    const char *names[] = {"tv_mac_address", "tv_ip_address", "tv_device_name",
                           "tv_check_table", "log_code", "log_message"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(pairs.at(i).left(pairs.at(i).indexOf('=')), QByteArray(names[i]));
    QCOMPARE(pairs.at(4), QByteArray("log_code=101"));
    // 12 is the length of "log_message=". Only percent escapes are decoded here, so a blank sent
    // as a plus would make the comparison with the log below fail.
    const QString message = QUrl::fromPercentEncoding(pairs.at(5).mid(12));

    // The dump, in the per-user data folder.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dataDir(), QStringLiteral("Vimbly_*.dmp")).size(), 1, hang::kBoundMs);
    const QString dump = filesIn(dataDir(), QStringLiteral("Vimbly_*.dmp")).first();
    QVERIFY(QRegularExpression(QStringLiteral("/Vimbly_\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.dmp$")).match(dump).hasMatch());
    // Dumps, crash logs and their folders are the user's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    // Masks out the owner's bits; whatever is left over would be access for the group or others.
    QCOMPARE(int(QFile(dump).permissions() & others), 0);
    QCOMPARE(int(QFile(dataDir()).permissions() & others), 0);

    // The crash log, in the documents folder, the same text as the report.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(crashLogDir(), QStringLiteral("crash-*.log")).size(), 1, hang::kBoundMs);
    const QString logFile = filesIn(crashLogDir(), QStringLiteral("crash-*.log")).first();
    const QString log = QString::fromUtf8(readFile(logFile));
    // Cuts "crash-" (6) and "Vimbly_" (7) off the names: what remains is the time stamp, which has
    // to be the same for both files of one crash.
    QCOMPARE(QFileInfo(logFile).fileName().mid(6), QFileInfo(dump).fileName().mid(7).replace(QStringLiteral(".dmp"), QStringLiteral(".log")));
    QCOMPARE(log, message);
    QCOMPARE(int(QFile(logFile).permissions() & others), 0);
    QCOMPARE(int(QFile(crashLogDir()).permissions() & others), 0);
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("ErrorCode:C0000005"));
    QVERIFY(QRegularExpression(QStringLiteral("^Address:[0-9A-F]{8,}$")).match(lines.at(1)).hasMatch());
    QCOMPARE(lines.at(2), QStringLiteral("Flags:00000000"));
    QCOMPARE(lines.at(3), QStringLiteral("Version:V2.1.0314"));
    QCOMPARE(lines.at(4), QStringLiteral("CallStack:"));
    // The innermost frame is the crashing function, named with its file and line.
    QVERIFY2(QRegularExpression(QStringLiteral("crashNow\\(\\)\\(\\):\\[crash_helper\\]\\(File:.*crash_helper\\.cpp@Line\\d+\\)"))
                 .match(lines.at(5)).hasMatch(), qPrintable(lines.at(5)));
    // A C++ function's name already carries its parentheses, hence the doubled pair above; main is
    // a plain symbol and has one. Finding it shows that the walk got down to the program's entry.
    QVERIFY(log.contains(QLatin1String("main():[crash_helper]")));

    // The answer reached the debug output; the program was started again.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_stderrPath).contains(" result status OK"), hang::kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(startCount(), 2, 10000);
    QVERIFY(readFile(dataDir() + QStringLiteral("/helper-starts.txt")).contains("start restarts=1\n"));
}

// The report asks for identity: an answer that comes coded, or one past the
// bound in any framing, is a failed report, never read as the answer.
void TstCrash::reportAnswerCodings_data()
{
    QTest::addColumn<QByteArray>("contentEncoding");
    QTest::addColumn<QByteArray>("framing");
    // Whether the answer may be read as OK; otherwise the report has to count as failed.
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << QByteArray() << QByteArray("length") << true;
    QTest::newRow("identity, chunked") << QByteArray("identity") << QByteArray("chunked") << true;
    QTest::newRow("gzip") << QByteArray("gzip") << QByteArray("length") << false;
    QTest::newRow("x-gzip") << QByteArray("x-gzip") << QByteArray("length") << false;
    QTest::newRow("Deflate") << QByteArray("Deflate") << QByteArray("length") << false;
    QTest::newRow("br") << QByteArray("br") << QByteArray("length") << false;
    // The last coding in the list is identity, so a check of that one alone would let the answer
    // pass.
    QTest::newRow("gzip, identity, chunked") << QByteArray("gzip, identity") << QByteArray("chunked") << false;
    QTest::newRow("one chunk that never ends") << QByteArray() << QByteArray("endless chunk") << false;
}

void TstCrash::reportAnswerCodings()
{
    QFETCH(QByteArray, contentEncoding);
    QFETCH(QByteArray, framing);
    QFETCH(bool, taken);
    fake::FakeReceiver rx;
    auto *web = rx.make<fake::HttpSide>();
    const QByteArray ok = "{\"status\":\"OK\"}";
    // Refused rows carry a really compressed body, whatever coding they name.
    fake::HttpSide::Resource answer = fake::HttpSide::Resource::json(taken ? ok : fake::HttpSide::gzip(ok));
    answer.contentEncoding = contentEncoding;
    answer.chunked = framing != "length";
    if (framing == "endless chunk") {
        answer.body.clear();
        answer.endless = true;
        // Announces 2^40 bytes in one chunk. The chunk is never complete, so the bound has to work
        // on the bytes received so far.
        answer.chunkSize = 1LL << 40;
    }
    web->setResource(QStringLiteral("/log.php"), answer);
    {
        // This process's own settings file, where CrashInfor looks.
        QSettings s(platform::settingsIniPath(), QSettings::IniFormat);
        s.setValue(CrashInfor::reportUrlKey(), web->url(QStringLiteral("/log.php")).toString());
    }

    debugcapture::clearDebug();
    const QtMessageHandler previous = qInstallMessageHandler(debugcapture::keepDebug);
    {
        // The block destroys infor while the message handler is still in place, so lines from its
        // end are caught too.
        CrashInfor infor;
        infor.sendCrashMessage(QStringLiteral("101"), QStringLiteral("ErrorCode:C0000005\r\n"));
        // Sending returns at once and the answer comes through the event loop, so the report must
        // be under way here.
        QVERIFY(infor.reportRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!infor.reportRunning(), 10000);
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(previous);

    const QStringList debugLines = debugcapture::debugLines();
    const QByteArray request = web->requests.all().value(0).bytes;
    QVERIFY2(request.startsWith("POST /log.php HTTP/1.1\r\n"), request.constData());
    QCOMPARE(debugLines.contains(QStringLiteral(" result status OK")), taken);
    QCOMPARE(debugLines.filter(QStringLiteral("crash report failed")).size(), taken ? 0 : 1);
    QCOMPARE(fake::HttpSide::header(request, "Accept-Encoding"), QByteArray("identity"));
}

// The server listens, but its address is put into no settings, so any connection would be one too
// many.
void TstCrash::noEndpointNoReport()
{
    ReportServer rx;
    QVERIFY(rx.listen());
    runHelper(QStringLiteral("abort"));
    // The restart comes after the report step: once it is there, nothing was sent.
    QTRY_COMPARE_WITH_TIMEOUT(startCount(), 2, 15000);
    QCOMPARE(readFile(filesIn(crashLogDir(), QStringLiteral("crash-*.log")).value(0)).left(20),
             QByteArray("ErrorCode:C0000409\r\n"));
    // Lets a connection still waiting in the event queue be counted before the check.
    QCoreApplication::processEvents();
    QCOMPARE(rx.connections, 0);
}

// The modes match the helper's branches: "overflow" recurses on the main thread, the others each
// on a thread started in a different way. "thread-overflow" takes the last branch, a plain QThread
// given an alternate signal stack.
void TstCrash::stackOverflowRunsOnReserve_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("main thread") << "overflow";
    QTest::newRow("worker base") << "worker-overflow";
    QTest::newRow("polling loop thread") << "loop-overflow";
    QTest::newRow("session thread") << "thread-overflow";
}

// With its stack used up, a thread cannot run a signal handler on it, so a log from here shows
// that the handler had a stack of its own.
void TstCrash::stackOverflowRunsOnReserve()
{
    QFETCH(QString, mode);
    runHelper(mode);
    QTRY_COMPARE_WITH_TIMEOUT(startCount(), 2, 15000);
    QCOMPARE(filesIn(dataDir(), QStringLiteral("Vimbly_*.dmp")).size(), 1);
    const QByteArray log = readFile(filesIn(crashLogDir(), QStringLiteral("crash-*.log")).value(0));
    QVERIFY2(log.startsWith("ErrorCode:C00000FD\r\n"), log.left(40).constData());
    // The walk is cut at 100 frames.
    QCOMPARE(log.count("\r\n"), 5 + 100);
}

// The mode goes through the environment, which restarted processes inherit, so each new start
// crashes again even without an argument.
void TstCrash::restartsAreBounded()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NV_HELPER_CRASH_ON_START"), QStringLiteral("segv"));
    runHelper(QString(), env);
    // The first start and three restarts; the last reporter gives up and says so.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(dataDir() + QStringLiteral("/nortavia.txt")).contains("not restarted"), 40000);
    // 1 + 3 = 4. No waiting is needed, as the message above is written once the last start has
    // crashed.
    QCOMPARE(startCount(), 4);
    // Dump names go down to the second, so quick crashes may share one; at least one file is asked
    // for, not four.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dataDir(), QStringLiteral("Vimbly_*.dmp")).size() >= 1, true, hang::kBoundMs);
}

QTEST_GUILESS_MAIN(TstCrash)
#include "tst_crash.moc"
