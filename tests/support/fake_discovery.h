#pragma once
// The fake receiver's discovery side: listens on UDP 48689, records every
// datagram it receives and answers each with a configurable reply line.
//
//   fake::FakeReceiver rx;
//   auto *disc = rx.make<fake::FakeDiscovery>(QByteArray("Pelmora516:Room 5:...:sn=0x3043ff:8"));
//   disc->received().waitForCount(1, 5000);
//
// Under --netns it binds the wildcard address inside the receiver's namespace
// so it hears broadcasts; otherwise it binds the fake receiver's loopback address.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <atomic>

class QUdpSocket;

namespace fake {

class FakeDiscovery : public QObject {
    Q_OBJECT
public:
    FakeDiscovery(FakeReceiver *rx, QByteArray replyLine, quint16 port = 48689);
    ~FakeDiscovery() override;

    // The line sent back to each request; empty: stay silent. Any thread.
    void setReplyLine(const QByteArray &line);
    QByteArray replyLine() const;

    // Sends bytes to address:port from the discovery socket, unasked. Any thread.
    void sendTo(const QByteArray &bytes, const QString &address, quint16 port = 48689);

    // Sends each of datagrams in turn to address:port, as fast as the socket
    // takes them, for durationMs. Returns at once; flooding() tells whether it
    // goes on and floodedDatagrams() how many went out. Not recorded in sent().
    void flood(const QList<QByteArray> &datagrams, const QString &address, int durationMs, quint16 port = 48689);
    bool flooding() const { return m_flooding.load(); }
    qint64 floodedDatagrams() const { return m_floodedDatagrams.load(); }

    // Every datagram received ("request"), with its sender.
    Recorder &received() { return m_received; }
    // Every datagram sent ("reply").
    Recorder &sent() { return m_sent; }
    bool bound() const { return m_bound; }

private:
    void readPending();
    void sendNow(const QByteArray &bytes, const QString &address, quint16 port);

    FakeReceiver *m_rx;
    QUdpSocket *m_socket;
    mutable QMutex m_mutex;
    QByteArray m_reply;
    Recorder m_received;
    Recorder m_sent;
    bool m_bound = false;
    std::atomic<bool> m_flooding{false};
    std::atomic<qint64> m_floodedDatagrams{0};
};

} // namespace fake
