#pragma once
// The receiver fetching a web address, as it does for a pushed file: one
// HTTP/1.1 request from the receiver's address, the whole answer recorded.
// The request runs on the fake receiver's thread; the test waits on answers
// while its own thread keeps running.
//
//   auto *fetch = rx.make<fake::HttpFetch>();
//   fetch->get(fake::pcAddress(), port, "/%2Ftmp%2Fa.pdf");
//   QTRY_VERIFY_WITH_TIMEOUT(fetch->answers.waitForCount(1, 0), hang::kBoundMs);
//   fake::HttpFetch::status(fetch->answers.all().first().bytes) == 200

#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace fake {

class HttpFetch : public QObject {
    Q_OBJECT
public:
    explicit HttpFetch(FakeReceiver *rx);

    // what = the path, bytes = the whole answer (head and body) as read
    // until the server closed or 10 s passed; empty when no connection.
    Recorder answers;

    void get(const QString &host, quint16 port, const QByteArray &path, const QByteArray &method = "GET");

    static int status(const QByteArray &answer);
    static QByteArray body(const QByteArray &answer);

private:
    static QString peerOf(QTcpSocket *s);
    FakeReceiver *m_rx;
};

} // namespace fake
