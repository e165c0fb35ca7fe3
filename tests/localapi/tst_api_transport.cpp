// The local control API's transport: a real listener on 127.0.0.1, real
// client sockets, and a command target that records what reaches it and
// answers a few commands, so that lines, routing and refusals show on the wire.
#include "connection/jsonline.h"
#include "localapi/ApiCommandTarget.h"
#include "localapi/ApiMessageHandlers.h"
#include "localapi/VimblyTCPServer.h"
#include "localapi/apirequest.h"
#include "localapi/tcpConnectionHandler.h"
#include "localapi/tcpconnectionhandlerpool.h"
#include "platform/socketowner.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records every command; "getClientName" answers its client, "stopShareScreen"
// answers every client (as a result nobody waits for would).
// A long answer (4 KiB with its line feed), for a client that does not read.
const QByteArray kLongReply = QByteArray(4095, 'L') + '\n';

class RecordingTarget : public ApiCommandTarget {
public:
    struct Call {
        QString command;
        QJsonObject request;
        quint64 client;
    };
    QList<Call> calls;
    QList<quint64> forgotten;
    QHash<quint64, int> awaited;
    QList<quint64> held; // clients whose startControlServer result waits for sendHeldResults

    QStringList commands() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.command;
        return out;
    }

    void runApiCommand(const QString &command, const QJsonObject &request, quint64 client) override
    {
        calls.append({command, request, client});
        // Results that come later: a connect and a password check answer
        // after 300 ms, each the client's own; the extra information is given up.
        const QHash<QString, QByteArray> later{
            {"connectDevice", toJsonLine(QJsonObject{{"replyConnectDevice", "N"}, {"result", 1}})},
            {"checkPassword", toJsonLine(QJsonObject{{"replyCheckPassword", "N"}, {"result", 1}})},
            {"getExtraInfo", QByteArray()}};
        // A result that comes only when the test says: a client may be gone by then.
        if (command == QLatin1String("startControlServer")) {
            emit resultsAwaited(client, ++awaited[client]);
            held.append(client);
        }
        if (later.contains(command)) {
            emit resultsAwaited(client, ++awaited[client]);
            QTimer::singleShot(300, this, [this, client, line = later.value(command)] {
                if (!line.isEmpty())
                    emit sendMsg(line, client);
                emit resultsAwaited(client, --awaited[client]);
            });
        }
        if (command == QLatin1String("getClientName"))
            emit sendMsg(toJsonLine(QJsonObject{{"name", "Office PC"}, {"replyGetClientName", "N"}}), client);
        if (command == QLatin1String("stopShareScreen"))
            emit sendMsg(toJsonLine(QJsonObject{{"replyStopShareScreen", "N"}, {"result", 1}}), kAllClients);
        if (command == QLatin1String("getDeviceList"))
            emit sendMsg(kLongReply, client);
    }
    void forgetApiClient(quint64 client) override { forgotten.append(client); }
    void sendHeldResults()
    {
        for (quint64 client : qAsConst(held)) {
            emit sendMsg(toJsonLine(QJsonObject{{"replyStartControlServer", "N"}, {"result", 1}}), client);
            emit resultsAwaited(client, --awaited[client]);
        }
        held.clear();
    }
};

const QByteArray kNameReply = "{    \"name\": \"Office PC\",    \"replyGetClientName\": \"N\"}\n";
const QByteArray kStopReply = "{    \"replyStopShareScreen\": \"N\",    \"result\": 1}\n";

// Reads until the socket holds at least n bytes or closes (bounded). The
// command target lives in this thread, so the wait must run the event loop:
// a blocking waitForReadyRead would hold back the very command that answers.
QByteArray readAtLeast(QTcpSocket &s, int n, int timeoutMs = 10000)
{
    QByteArray got;
    QSignalSpy arrived(&s, &QTcpSocket::readyRead);
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        got += s.readAll();
        if (got.size() >= n || deadline.hasExpired() || s.state() != QAbstractSocket::ConnectedState)
            break;
        arrived.wait(int(qBound<qint64>(1, deadline.remainingTime(), 200)));
    }
    return got;
}

// Whether the socket receives anything within the time, with the event loop running.
bool receivesWithin(QTcpSocket &s, int ms)
{
    if (s.bytesAvailable() > 0)
        return true;
    QSignalSpy arrived(&s, &QTcpSocket::readyRead);
    return arrived.wait(ms);
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestApiTransport : public QObject {
    Q_OBJECT

    LogCapture log;
    std::unique_ptr<RecordingTarget> target;
    std::unique_ptr<ApiMessageHandlers> handlers;
    std::unique_ptr<VimblyTCPServer> server;

    std::unique_ptr<QTcpSocket> client()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, server->serverPort());
        if (!s->waitForConnected(hang::kBoundMs))
            return nullptr;
        return s;
    }
    // A client whose connection has been taken over (it got an answer).
    std::unique_ptr<QTcpSocket> servedClient()
    {
        auto s = client();
        if (!s)
            return nullptr;
        s->write("{\"getClientName\":1}\n");
        if (readAtLeast(*s, kNameReply.size()) != kNameReply)
            return nullptr;
        return s;
    }

private slots:
    void init()
    {
        target = std::make_unique<RecordingTarget>();
        handlers = std::make_unique<ApiMessageHandlers>(target.get());
        server = std::make_unique<VimblyTCPServer>(handlers.get());
        QVERIFY(server->listen(0));
        log.mark();
    }
    void cleanup()
    {
        platform::setSocketDiagnosticsFailForTests(false);
        server.reset(); // ends every connection's thread before the handlers go
        handlers.reset();
        target.reset();
    }

    void listensOnLoopbackOnly()
    {
        QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(log.text().isEmpty() || !log.text().contains("Cannot bind"));
        // A second listener on the same port says why it cannot.
        RecordingTarget otherTarget;
        ApiMessageHandlers otherHandlers(&otherTarget);
        VimblyTCPServer other(&otherHandlers);
        QVERIFY(!other.listen(server->serverPort()));
        QVERIFY2(log.text().contains(QStringLiteral("HttpListener: Cannot bind on port %1").arg(server->serverPort())),
                 qPrintable(log.text()));
        // listen again on a listening server keeps its pool.
        tcpconnectionhandlerpool *pool = server->connectionPool();
        server->listen(server->serverPort());
        QCOMPARE(server->connectionPool(), pool);
    }

    void oneRequestOneReply()
    {
        auto s = client();
        QVERIFY(s);
        s->write("{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*s, kNameReply.size()), kNameReply);
        QCOMPARE(target->commands(), QStringList{"getClientName"});
    }

    // How a client's bytes become commands: pieces are joined into lines,
    // several lines in one write are run in order, commands of one object run
    // in list order, null values name nothing, a NUL ends its line.
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("commands");
        using L = QList<QByteArray>;
        QTest::newRow("one request over two writes")
            << L{"{\"getClient", "Name\":1}\n"} << QStringList{"getClientName"};
        QTest::newRow("two requests in one write")
            << L{"{\"stopShareScreen\":0}\n{\"getClientName\":1}\n"} << QStringList{"stopShareScreen", "getClientName"};
        QTest::newRow("the line feed in a write of its own")
            << L{"{\"getClientName\":1}", "\n", "{\"stopTVMirror\":1}\n"} << QStringList{"getClientName", "stopTVMirror"};
        QTest::newRow("list order, not key order")
            << L{"{\"getClientName\":1,\"startShareScreen\":1}\n"} << QStringList{"startShareScreen", "getClientName"};
        QTest::newRow("null names no command")
            << L{"{\"stopShareScreen\":null}\n{\"getClientName\":1}\n"} << QStringList{"getClientName"};
        QTest::newRow("bytes after a NUL in the line ignored")
            << L{QByteArray("{\"getClientName\":1}\0{\"stopShareScreen\":1}\n", 42)} << QStringList{"getClientName"};
        QTest::newRow("unknown keys ignored")
            << L{"{\"formatDisk\":1,\"getClientName\":\"N\"}\n"} << QStringList{"getClientName"};
        QTest::newRow("empty lines skipped") << L{"\n\n{\"getClientName\":1}\n\n"} << QStringList{"getClientName"};
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, commands);
        auto s = client();
        QVERIFY(s);
        for (const QByteArray &w : writes) {
            s->write(w);
            QVERIFY(s->waitForBytesWritten(hang::kBoundMs));
            QTest::qWait(30); // separate segments
        }
        QTRY_COMPARE_WITH_TIMEOUT(target->commands(), commands, hang::kBoundMs);
        // The parameters travel with each command.
        for (const RecordingTarget::Call &c : target->calls)
            QVERIFY(c.request.contains(c.command));
    }

    void repliesStayOnTheirOwnSocket()
    {
        auto a = client();
        auto b = client();
        QVERIFY(a && b);
        a->write("{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*a, kNameReply.size()), kNameReply);
        b->write("{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*b, kNameReply.size()), kNameReply);
        QTRY_COMPARE_WITH_TIMEOUT(target->calls.size(), 2, hang::kBoundMs);
        QVERIFY(target->calls.at(0).client != target->calls.at(1).client);
        // Nothing more arrived on a: b's reply went to b alone.
        QVERIFY(!receivesWithin(*a, 300));
        // A line for every client reaches both.
        a->write("{\"stopShareScreen\":1}\n");
        QCOMPARE(readAtLeast(*a, kStopReply.size()), kStopReply);
        QCOMPARE(readAtLeast(*b, kStopReply.size()), kStopReply);
        // A client that leaves is forgotten (its pending results go to all).
        const quint64 aId = target->calls.at(0).client;
        a->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(target->forgotten.contains(aId), hang::kBoundMs);
    }

    // Lines that are not requests: logged as the API always did (secrets
    // masked), nothing reaches the target, the connection stays usable.
    void refusedLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QString>("notLogged");
        QTest::newRow("not JSON") << QByteArray("getClientName\n")
                                  << QStringList{"ERROR JsonParseError::5", "ERROR getClientName"} << QString();
        QTest::newRow("cut object") << QByteArray("{\"getClientName\":1\n")
                                    << QStringList{"ERROR JsonParseError::1"} << QString();
        QTest::newRow("an array") << QByteArray("[{\"getClientName\":1}]\n") << QStringList{"ERROR Json is Null"}
                                  << QString();
        QTest::newRow("repeated key") << QByteArray("{\"getClientName\":1,\"getClientName\":2}\n")
                                      << QStringList{"ERROR JsonParseError::100"} << QString();
        QTest::newRow("password masked")
            << QByteArray("{\"checkPassword\":1,\"IP\":\"127.0.0.9\",\"password\":\"Secret77\"\n")
            << QStringList{"ERROR JsonParseError::1"} << QString("Secret77");
        QTest::newRow("unquoted pincode masked") << QByteArray("{\"connectDevice\":1,\"pincode\":KQWZ1234}\n")
                                                  << QStringList{"ERROR JsonParseError::5"} << QString("KQWZ1234");
        QTest::newRow("escaped key not shown")
            << QByteArray("{\"checkPassword\":1,\"pass\\u0077ord\":\"Secret77\"\n")
            << QStringList{"ERROR JsonParseError::1"} << QString("Secret77");
    }
    void refusedLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, logged);
        QFETCH(QString, notLogged);
        auto s = client();
        QVERIFY(s);
        s->write(line);
        s->write("{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*s, kNameReply.size()), kNameReply);
        QCOMPARE(target->commands(), QStringList{"getClientName"});
        const QStringList lines = log.lines();
        for (const QString &l : logged)
            QVERIFY2(lines.contains(l) || lines.filter(l).size() == 1, qPrintable(lines.join('\n')));
        if (!notLogged.isEmpty())
            QVERIFY2(!log.text().contains(notLogged), qPrintable(log.text()));
    }

    void overLongLineDroppedOnce()
    {
        auto s = client();
        QVERIFY(s);
        // 200 KB without a line end, in pieces, then its end and a good line.
        const QByteArray chunk(8192, 'x');
        s->write("{\"stopShareScreen\":\"");
        for (int i = 0; i < 25; ++i) {
            s->write(chunk);
            QVERIFY(s->waitForBytesWritten(hang::kBoundMs));
        }
        s->write("\"}\n{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*s, kNameReply.size()), kNameReply);
        QCOMPARE(target->commands(), QStringList{"getClientName"});
        QCOMPARE(log.count(QStringLiteral("dropped a request line longer than")), 1);
    }

    // A web page can make the browser post to a loopback port; its body line
    // must not run. The request line closes the connection.
    void httpRequestClosesTheConnection()
    {
        auto s = client();
        QVERIFY(s);
        s->write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n"
                 "{\"stopShareScreen\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, hang::kBoundMs);
        QTest::qWait(100);
        QVERIFY(target->calls.isEmpty());
        QVERIFY(log.text().contains(QStringLiteral("an HTTP request came in")));
    }

    // Any local account can reach the port: a socket of another user is closed
    // before anything it sends is read.
    void otherUsersConnectionClosed()
    {
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        const quint16 port = server->serverPort();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only plain system calls in the child.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
                ::_exit(11);
            const char req[] = "{\"getClientName\":1}\n{\"stopShareScreen\":1}\n";
            // Refused at once, it may be closed before the request goes out.
            if (::send(fd, req, sizeof req - 1, MSG_NOSIGNAL) < 0)
                ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 12);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                ::_exit(13); // neither closed nor answered
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            ::_exit(n == 0 ? 0 : n < 0 ? 0 : 14); // 0: closed (or reset) without a reply
        }
        // Reaped once: the macro evaluates its condition again after the loop.
        int status = -1;
        bool reaped = false;
        QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child), 10000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QTest::qWait(100);
        QVERIFY(target->calls.isEmpty());
        QVERIFY2(log.text().contains(QStringLiteral("of another user (uid 65534)")), qPrintable(log.text()));
        // The user's own programs are still served.
        auto s = servedClient();
        QVERIFY(s);
    }

    // Who the peer is, taken at accept: the user's own program is served when
    // it waits for its answer or shuts down its sending side first (nc -N),
    // from an IPv4 or a dual-stack IPv6 socket (listed in the IPv6 table with
    // mapped addresses); another user's program is refused, from either
    // family, and so is one that sends and closes at once, whether the lookup
    // still finds its socket or not; a refused one gets no handler. Asked of
    // the kernel, and of the /proc tables where its diagnostics fail.
    void peersByOwner_data()
    {
        QTest::addColumn<bool>("tables");
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode"); // 0 waits, 1 half-closes, 2 closes
        QTest::addColumn<bool>("served");
        const int v4 = AF_INET, v6 = AF_INET6;
        for (bool tables : {false, true}) {
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(tables ? qPrintable(QStringLiteral("%1 (tables)").arg(QLatin1String(name))) : name)
                       << tables;
            };
            row("same user waits") << -1 << v4 << 0 << true;
            row("same user half-closes") << -1 << v4 << 1 << true;
            row("same user, dual-stack") << -1 << v6 << 0 << true;
            row("another user waits") << 65534 << v4 << 0 << false;
            row("another user, dual-stack") << 65534 << v6 << 0 << false;
            row("another user, dual-stack, half-closes") << 65534 << v6 << 1 << false;
            row("another user sends and closes") << 65534 << v4 << 2 << false;
        }
    }
    void peersByOwner()
    {
        QFETCH(bool, tables);
        QFETCH(int, uid);
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(bool, served);
        if (uid >= 0 && ::getuid() != 0)
            QSKIP("switching to another user needs root");
        platform::setSocketDiagnosticsFailForTests(tables);
        const quint16 port = server->serverPort();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only plain system calls in the child.
            if (uid >= 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(10);
            const int fd = ::socket(family, SOCK_STREAM, 0);
            sockaddr_storage a{};
            socklen_t len = 0;
            if (family == AF_INET) {
                auto *in = reinterpret_cast<sockaddr_in *>(&a);
                in->sin_family = AF_INET;
                in->sin_port = htons(port);
                in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                len = sizeof *in;
            } else {
                auto *in6 = reinterpret_cast<sockaddr_in6 *>(&a);
                in6->sin6_family = AF_INET6;
                in6->sin6_port = htons(port);
                ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &in6->sin6_addr);
                len = sizeof *in6;
            }
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), len) != 0)
                ::_exit(11);
            const char req[] = "{\"getClientName\":1}\n";
            // A refused connection may be closed before the request goes out.
            if (::send(fd, req, sizeof req - 1, MSG_NOSIGNAL) != ssize_t(sizeof req - 1))
                ::_exit(errno == EPIPE || errno == ECONNRESET ? (mode == 2 ? 0 : 21) : 12);
            if (mode == 2) {
                ::close(fd);
                ::_exit(0);
            }
            // A refused connection may be closed already: it was closed without a reply.
            if (mode == 1 && ::shutdown(fd, SHUT_WR) != 0)
                ::_exit(errno == ENOTCONN || errno == ECONNRESET ? 21 : 13);
            char buf[256];
            size_t got = 0;
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0)
                    ::_exit(14); // neither answered nor closed
                const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
                if (n <= 0)
                    break;
                got += size_t(n);
                if (got >= size_t(kNameReply.size()) || got == sizeof buf)
                    break;
            }
            if (got == 0)
                ::_exit(21); // closed without a reply
            ::_exit(QByteArray(buf, int(got)) == kNameReply ? 0 : 20);
        }
        int status = -1;
        bool reaped = false;
        QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child), 15000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), served ? 0 : mode == 2 ? 0 : 21);
        if (served) {
            QTRY_COMPARE_WITH_TIMEOUT(target->commands(), QStringList{"getClientName"}, hang::kBoundMs);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("local API: refused a connection from port")),
                                 hang::kBoundMs);
        QVERIFY2(log.text().contains(QStringLiteral("of another user (uid %1)").arg(uid))
                     || (mode == 2 && log.text().contains(QStringLiteral("whose owner is not known"))),
                 qPrintable(log.text()));
        QVERIFY(server->connectionPool()->handlerList().isEmpty());
        auto s = servedClient();
        QVERIFY(s);
        QCOMPARE(target->commands(), QStringList{"getClientName"});
    }

    // A client that has shut down its sending side keeps its connection
    // until each of its commands has answered, later results included, and
    // then it closes; a wait the target gives up ends it too.
    void halfClosedClientGetsLaterResults_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("replies");
        const QByteArray later = "{    \"replyConnectDevice\": \"N\",    \"result\": 1}\n";
        QTest::newRow("a later result") << QByteArray("{\"connectDevice\":1}\n") << later;
        QTest::newRow("one at once, one later")
            << QByteArray("{\"connectDevice\":1,\"getClientName\":1}\n") << kNameReply + later;
        QTest::newRow("two later results")
            << QByteArray("{\"connectDevice\":1}\n{\"checkPassword\":1}\n")
            << later + "{    \"replyCheckPassword\": \"N\",    \"result\": 1}\n";
        QTest::newRow("a wait given up") << QByteArray("{\"getExtraInfo\":1}\n") << QByteArray();
    }
    void halfClosedClientGetsLaterResults()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, replies);
        auto s = client();
        QVERIFY(s);
        s->write(request);
        QVERIFY(s->waitForBytesWritten(hang::kBoundMs));
        QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
        QByteArray got;
        QSignalSpy arrived(s.get(), &QTcpSocket::readyRead);
        QDeadlineTimer deadline(10000);
        while (s->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            got += s->readAll();
            arrived.wait(100);
        }
        got += s->readAll();
        QCOMPARE(s->state(), QAbstractSocket::UnconnectedState); // closed by the server once all is out
        QCOMPARE(got, replies);
    }

    // A held connection whose client has gone (closed its socket, not just
    // its sending side) goes too, long before its later result, so that the
    // result reaches the other clients; the client's own socket is asked
    // about, of the kernel or of the tables.
    void goneClientsConnectionGoes_data()
    {
        QTest::addColumn<bool>("tables");
        QTest::newRow("socket diagnostics") << false;
        QTest::newRow("the /proc tables") << true;
    }
    void goneClientsConnectionGoes()
    {
        QFETCH(bool, tables);
        platform::setSocketDiagnosticsFailForTests(tables);
        auto gone = servedClient();
        auto stays = servedClient();
        QVERIFY(gone && stays);
        for (QTcpSocket *s : {gone.get(), stays.get()}) {
            s->write("{\"startControlServer\":1}\n");
            QVERIFY(s->waitForBytesWritten(hang::kBoundMs));
        }
        QCOMPARE(::shutdown(int(stays->socketDescriptor()), SHUT_WR), 0);
        QTRY_COMPARE_WITH_TIMEOUT(target->commands().count("startControlServer"), 2, hang::kBoundMs);
        gone->abort();
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("the client has closed its connection")),
                                 hang::kBoundMs);
        // Forgotten while both results still wait: a connection held until
        // its own result would go only then.
        QTRY_COMPARE_WITH_TIMEOUT(target->forgotten.size(), 1, hang::kBoundMs);
        target->sendHeldResults();
        // The half-closed one still waits for its result, and gets it.
        QCOMPARE(stays->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(readAtLeast(*stays, 10, 10000), QByteArray("{    \"replyStartControlServer\": \"N\",    \"result\": 1}\n"));
    }

    // Where the tables answer, the held connections' questions whether their
    // peers are still there are answered together: one read per check for
    // all of them, not one per connection; with the kernel's diagnostics,
    // none at all.
    void heldConnectionsShareTableReads_data()
    {
        QTest::addColumn<bool>("tables");
        QTest::newRow("socket diagnostics") << false;
        QTest::newRow("the /proc tables") << true;
    }
    void heldConnectionsShareTableReads()
    {
        QFETCH(bool, tables);
        platform::setSocketDiagnosticsFailForTests(tables);
        const int n = 6;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < n; ++i) {
            // Each from an address of its own: four per address stay open.
            auto s = std::make_unique<QTcpSocket>();
            QVERIFY(s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i)), 0));
            s->connectToHost(QHostAddress::LocalHost, server->serverPort());
            QVERIFY(s->waitForConnected(hang::kBoundMs));
            s->write("{\"getClientName\":1}\n");
            QCOMPARE(readAtLeast(*s, kNameReply.size()), kNameReply);
            clients.push_back(std::move(s));
        }
        const int before = platform::socketTableReadsForTests();
        QElapsedTimer held;
        held.start();
        // Held one after another, so that their checks fall apart in time.
        for (auto &s : clients) {
            s->write("{\"connectDevice\":1}\n");
            QVERIFY(s->waitForBytesWritten(hang::kBoundMs));
            QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
            QTest::qWait(15);
        }
        const QByteArray later = "{    \"replyConnectDevice\": \"N\",    \"result\": 1}\n";
        for (auto &s : clients)
            QCOMPARE(readAtLeast(*s, later.size()), later);
        const qint64 ms = held.elapsed();
        const int reads = platform::socketTableReadsForTests() - before;
        if (!tables) {
            QCOMPARE(reads, 0);
            return;
        }
        // Six connections, each asking every 100 ms for about 300 ms.
        qInfo("%d reads of the tables in %lld ms", reads, static_cast<long long>(ms));
        QVERIFY2(reads >= 1 && reads <= ms / 100 + 2, qPrintable(QStringLiteral("%1 reads in %2 ms").arg(reads).arg(ms)));
    }

    // A client that writes a flood and never reads is held back by its own
    // connection: another client's request runs long before the flood's end,
    // and once the flooder reads, it gets every answer.
    void floodingClientIsHeldBack()
    {
        const int n = 5000; // more than the server reads at once: it must read on later
        // A small receive window: the answers pile up on the client's side of the server.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int window = 4096;
        QVERIFY(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window) == 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server->serverPort());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        QTcpSocket flooder;
        QVERIFY(flooder.setSocketDescriptor(fd));
        flooder.setReadBufferSize(1); // takes one byte, then reads nothing more
        QByteArray lines;
        for (int i = 0; i < n; ++i)
            lines += "{\"getDeviceList\":1}\n";
        flooder.write(lines);
        QTRY_VERIFY_WITH_TIMEOUT(target->commands().contains("getDeviceList"), hang::kBoundMs);

        auto other = client();
        QVERIFY(other);
        other->write("{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*other, kNameReply.size()), kNameReply);
        const int runBefore = target->commands().indexOf("getClientName");
        QVERIFY2(runBefore > 0 && runBefore < n / 2, qPrintable(QString::number(runBefore)));

        flooder.setReadBufferSize(0);
        const QByteArray answers = readAtLeast(flooder, n * kLongReply.size(), 60000);
        QCOMPARE(answers.size(), n * kLongReply.size());
        QCOMPARE(answers.count('\n'), n);
        QCOMPARE(target->commands().count("getDeviceList"), n);
    }

    // A connection's thread has a signal stack of its own, as every worker
    // does, so that its stack overflow still leaves a crash dump.
    void connectionThreadHasSignalStack()
    {
        struct Probe : tcprequesthandler {
            std::atomic<int> seen{-1};
            void handleMessage(QTcpSocket *, QByteArray) override
            {
                stack_t ss{};
                seen.store(::sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) ? 1 : 0);
            }
        } probe;
        VimblyTCPServer probed(&probe);
        QVERIFY(probed.listen(0));
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, probed.serverPort());
        QVERIFY(s.waitForConnected(hang::kBoundMs));
        s.write("x");
        QTRY_VERIFY_WITH_TIMEOUT(probe.seen.load() >= 0, hang::kBoundMs);
        QCOMPARE(probe.seen.load(), 1);
    }

    // About four connections per address stay open: the oldest goes when a
    // sixth arrives while five are served.
    void connectionLimitPerAddress()
    {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(servedClient());
            QVERIFY(clients.back());
        }
        auto sixth = client();
        QVERIFY(sixth);
        QTRY_COMPARE_WITH_TIMEOUT(clients[0]->state(), QAbstractSocket::UnconnectedState, hang::kBoundMs);
        for (int i = 1; i < 5; ++i)
            QCOMPARE(clients[i]->state(), QAbstractSocket::ConnectedState);
        sixth->write("{\"getClientName\":1}\n");
        QCOMPARE(readAtLeast(*sixth, kNameReply.size()), kNameReply);
    }

    void cleanupAndDeleteHandlers()
    {
        auto a = servedClient();
        auto b = servedClient();
        QVERIFY(a && b);
        tcpconnectionhandlerpool *pool = server->connectionPool();
        QCOMPARE(pool->handlerList().size(), 2);
        pool->cleanup(false); // both busy: nothing goes
        QCOMPARE(pool->handlerList().size(), 2);
        server->deleteHandlers(QStringLiteral("127.0.0.9")); // nobody there
        QCOMPARE(pool->handlerList().size(), 2);
        QVERIFY(!log.text().contains(QStringLiteral("delete handler")));
        server->forceCleanup(); // the oldest goes
        QCOMPARE(pool->handlerList().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(a->state(), QAbstractSocket::UnconnectedState, hang::kBoundMs);
        QCOMPARE(b->state(), QAbstractSocket::ConnectedState);
        server->deleteHandlers(QStringLiteral("127.0.0.1"));
        QCOMPARE(pool->handlerList().size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(b->state(), QAbstractSocket::UnconnectedState, hang::kBoundMs);
        QCOMPARE(log.count(QStringLiteral("delete handler")), 1);
    }
};

QTEST_GUILESS_MAIN(TestApiTransport)
#include "tst_api_transport.moc"
