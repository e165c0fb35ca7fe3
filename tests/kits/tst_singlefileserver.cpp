// The file-push web server on loopback: the one peer gets the file, whole, by
// ranges and by HEAD; anyone else is closed at accept without an answer and
// without stopping the peer; connections are bounded in number and in the
// time their request head may take; stop() ends open transfers at once.
#include "kits/singlefileserver.h"

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPeer = QStringLiteral("127.0.0.3");
const QString kStranger = QStringLiteral("127.0.0.4");

std::unique_ptr<QTcpSocket> connectFrom(const QString &from, int port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from));
    s->connectToHost(QHostAddress(kHost), quint16(port));
    return s;
}

// Sends request and reads until the server closes or answered bytes have come.
QByteArray exchange(QTcpSocket *s, const QByteArray &request, qint64 until = -1)
{
    if (!s->waitForConnected(10000))
        return QByteArray();
    s->write(request);
    QByteArray in;
    while (s->state() == QAbstractSocket::ConnectedState && (until < 0 || in.size() < until)) {
        if (!s->waitForReadyRead(15000))
            break;
        in += s->readAll();
    }
    return in + s->readAll();
}

int status(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
}

QByteArray body(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

bool closedByServer(QTcpSocket *s, int ms)
{
    if (s->state() == QAbstractSocket::UnconnectedState)
        return true;
    QSignalSpy gone(s, &QTcpSocket::disconnected);
    return gone.wait(ms) || s->state() == QAbstractSocket::UnconnectedState;
}

} // namespace

class TestSingleFileServer : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    SingleFileServer server;
    int port = 0;
    const QByteArray path = "/%2Ftmp%2Fclip.mp4";

    QByteArray get(const QByteArray &headers = QByteArray(), const QByteArray &method = "GET")
    {
        auto s = connectFrom(kPeer, port);
        return exchange(s.get(), method + " " + path + " HTTP/1.1\r\nHost: pc\r\nConnection: close\r\n" + headers
                                     + "\r\n");
    }

private slots:
    void initTestCase()
    {
        file = dir.filePath(QStringLiteral("clip.mp4"));
        for (int i = 0; i < 300000; ++i)
            bytes.append(char((i * 13 + i / 7) & 0xff));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        for (port = 18989; !server.start(kHost, port); ++port)
            QVERIFY(port < 19100);
        server.serve(path, file, QStringLiteral("video/mp4"), kPeer);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length"); // -1: no body
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("whole") << QByteArray("GET") << QByteArray() << 200 << 0 << 300000 << QByteArray();
        QTest::newRow("from a byte") << QByteArray("GET") << QByteArray("Range: bytes=1000-\r\n") << 206 << 1000
                                     << 299000 << QByteArray("bytes 1000-299999/300000");
        QTest::newRow("a slice") << QByteArray("GET") << QByteArray("Range: bytes=10-19\r\n") << 206 << 10 << 10
                                 << QByteArray("bytes 10-19/300000");
        QTest::newRow("the last bytes") << QByteArray("GET") << QByteArray("Range: bytes=-100\r\n") << 206 << 299900
                                        << 100 << QByteArray("bytes 299900-299999/300000");
        QTest::newRow("past the end") << QByteArray("GET") << QByteArray("Range: bytes=300000-\r\n") << 416 << 0
                                      << -1 << QByteArray("bytes */300000");
        QTest::newRow("several ranges: whole") << QByteArray("GET") << QByteArray("Range: bytes=0-1,5-9\r\n") << 200
                                               << 0 << 300000 << QByteArray();
        QTest::newRow("head") << QByteArray("HEAD") << QByteArray() << 200 << 0 << -1 << QByteArray();
        QTest::newRow("other method") << QByteArray("PUT") << QByteArray() << 405 << 0 << -1 << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QByteArray, contentRange);
        const QByteArray answer = get(headers, method);
        QCOMPARE(::status(answer), status);
        if (length >= 0)
            QCOMPARE(body(answer), bytes.mid(from, length));
        else
            QVERIFY(body(answer).isEmpty());
        if (!contentRange.isEmpty())
            QVERIFY2(answer.contains("Content-Range: " + contentRange), answer.left(300).constData());
        if (status == 200)
            QVERIFY(answer.contains("Content-Type: video/mp4"));
    }

    void otherPathsAreNotFound()
    {
        auto s = connectFrom(kPeer, port);
        const QByteArray answer = exchange(s.get(), "GET /%2Fetc%2Fpasswd HTTP/1.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(status(answer), 404);
    }

    void keepAliveServesSeveralRequests()
    {
        auto s = connectFrom(kPeer, port);
        const QByteArray one = "GET " + path + " HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n";
        QByteArray in = exchange(s.get(), one + one, 2 * 200);
        QTRY_VERIFY_WITH_TIMEOUT((in += s->readAll()).count("HTTP/1.1 206") == 2, 10000);
        QCOMPARE(in.count(bytes.left(10)), 2);
    }

    void strangersAreClosedAtAccept()
    {
        // Many idle strangers: each is closed before it says anything, and the peer still gets the file.
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        for (int i = 0; i < 200; ++i)
            strangers.push_back(connectFrom(kStranger, port));
        for (auto &s : strangers)
            QVERIFY(closedByServer(s.get(), 10000));
        const QByteArray answer = get();
        QCOMPARE(status(answer), 200);
        QCOMPARE(body(answer), bytes);
        // A stranger who speaks gets no answer either.
        auto talker = connectFrom(kStranger, port);
        QVERIFY(exchange(talker.get(), "GET " + path + " HTTP/1.1\r\n\r\n").isEmpty());
    }

    void connectionsAreBounded()
    {
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < SingleFileServer::kMaxConnections; ++i) {
            idle.push_back(connectFrom(kPeer, port));
            QVERIFY(idle.back()->waitForConnected(10000));
        }
        // One more is closed at once while the others are held.
        auto extra = connectFrom(kPeer, port);
        QVERIFY(closedByServer(extra.get(), 10000));
        for (auto &s : idle)
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
        // A head never finished is dropped after its time.
        for (auto &s : idle)
            QVERIFY(closedByServer(s.get(), SingleFileServer::kRequestHeadMs + 10000));
        QCOMPARE(status(get()), 200);
    }

    void slowHeadIsDropped()
    {
        auto s = connectFrom(kPeer, port);
        QVERIFY(s->waitForConnected(10000));
        s->write("GET " + path); // and never the rest
        QVERIFY(closedByServer(s.get(), SingleFileServer::kRequestHeadMs + 10000));
        QVERIFY(s->readAll().isEmpty());
    }

    void anotherPeerOnlyAfterServe()
    {
        server.serve(path, file, QStringLiteral("video/mp4"), kStranger);
        auto old = connectFrom(kPeer, port);
        QVERIFY(exchange(old.get(), "GET " + path + " HTTP/1.1\r\n\r\n").isEmpty());
        auto now = connectFrom(kStranger, port);
        QCOMPARE(status(exchange(now.get(), "GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n")), 200);
        server.serve(path, file, QStringLiteral("video/mp4"), kPeer);
    }

    void stopEndsOpenTransfersAndThePort()
    {
        auto s = connectFrom(kPeer, port);
        QVERIFY(s->waitForConnected(10000));
        s->write("GET " + path + " HTTP/1.1\r\n\r\n");
        QVERIFY(s->waitForReadyRead(10000)); // the transfer runs; the client reads slowly
        server.stop();
        QVERIFY(!server.isRunning());
        QVERIFY(closedByServer(s.get(), 10000) || s->bytesAvailable() < bytes.size());
        auto after = connectFrom(kPeer, port);
        QSignalSpy failed(after.get(), &QTcpSocket::errorOccurred);
        QVERIFY(failed.wait(10000) || !failed.isEmpty());
        QCOMPARE(after->error(), QAbstractSocket::ConnectionRefusedError);
    }
};

QTEST_GUILESS_MAIN(TestSingleFileServer)
#include "tst_singlefileserver.moc"
