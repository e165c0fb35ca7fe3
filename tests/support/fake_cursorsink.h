#pragma once
// The receiver's cursor sink: records every datagram that reaches its UDP
// port (51050 unless told otherwise) as a "datagram" record.

#include "tests/support/fakereceiver.h"

#include <QObject>

class QUdpSocket;

namespace fake {

class CursorSink : public QObject {
    Q_OBJECT
public:
    explicit CursorSink(FakeReceiver *rx, quint16 port = 51050);
    bool isBound() const { return m_bound; }
    Recorder datagrams;
    // Records every datagram already waiting at the port before it returns.
    void drain();

private:
    void readPending();
    FakeReceiver *m_rx;
    QUdpSocket *m_socket;
    bool m_bound = false;
};

// The fields of one cursor datagram.
struct CursorDatagram {
    bool valid = false; // magic right and length consistent
    quint32 magic = 0;
    qint32 visible = 0, x = 0, y = 0, length = 0;
    QByteArray zeros;   // bytes 20..31
    QByteArray png;
};
CursorDatagram parseCursorDatagram(const QByteArray &d);

} // namespace fake
