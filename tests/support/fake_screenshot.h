#pragma once
// The fake receiver's screenshot side: answers each "getScreenCap" request
// on UDP 48689 with the picture it serves, cut into fragments of
// fragmentSize payload bytes behind the 44-byte header (kind 1, total,
// fragment number, last fragment number, payload length; big-endian).
// Written from the wire format alone, so that it checks the fetcher.
//
//   fake::FakeReceiver rx;
//   auto *shots = rx.make<fake::ScreenshotSide>();
//   shots->setPicture(jpegBytes);
//   shots->skipFragment(3);            // the next picture goes out without fragment 3
//   shots->requests().waitForCount(1, 5000);
//
// Under --netns it binds the receiver's address in its namespace, otherwise
// the fake receiver's loopback address; port 0 takes any free port (port()).
// It may share its port with the discovery side (bound to the wildcard
// address), which then keeps the broadcasts while requests sent to the
// receiver's address come here.
// All methods may be called from any thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>

class QUdpSocket;

namespace fake {

class ScreenshotSide : public QObject {
    Q_OBJECT
public:
    static constexpr int kFragmentSize = 1400;

    explicit ScreenshotSide(FakeReceiver *rx, quint16 port = 48689);
    ~ScreenshotSide() override;

    quint16 port() const { return m_port; }
    bool bound() const { return m_port != 0; }

    // The picture sent for every request; empty: stay silent.
    void setPicture(const QByteArray &picture, int fragmentSize = kFragmentSize);
    // The next `pictures` pictures sent leave out fragment n (-1: every
    // picture until skipFragment(-1)).
    void skipFragment(int n, int pictures = 1);

    // The datagrams of one picture as this side sends them.
    static QList<QByteArray> fragments(const QByteArray &picture, int fragmentSize = kFragmentSize,
                                       quint32 kind = 1);
    // Sends datagrams to address:port from this side's socket, unasked.
    void sendTo(const QList<QByteArray> &datagrams, const QString &address, quint16 port);

    // Every datagram received (what "request" for a well-formed "getScreenCap",
    // else "other"), with its sender.
    Recorder &requests() { return m_requests; }
    // Pictures sent (what "picture", or "damaged" when a fragment was left
    // out; bytes the picture; peer and peerPort the one asking).
    Recorder &pictures() { return m_pictures; }

private:
    void readPending();

    FakeReceiver *m_rx;
    QUdpSocket *m_socket;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QByteArray m_picture;
    int m_fragmentSize = kFragmentSize;
    int m_skip = -1;
    int m_skipPictures = 0; // -1: no end
    Recorder m_requests;
    Recorder m_pictures;
};

} // namespace fake
