#pragma once
// The receiver's side of the mirroring session (TCP 51040): reads each
// request (up to its empty line and its Content-Length body), records it and
// answers SETUP, OPTIONS and SET_PARAMETER from a script. The video SETUP
// (stream type 110) and the audio SETUP (type 96) have answers of their own;
// a reply can be cut, split, over-long or followed by a close.
//
// All methods may be called from the test's thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include <utility>

class QTcpServer;
class QTcpSocket;

namespace fake {

// One request as the PC sent it.
struct RtspRequest {
    QByteArray method, uri, version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray head; // up to and including the empty line
    QByteArray body;
    QByteArray header(const QByteArray &name) const;
    int cseq() const { return header("CSeq").toInt(); }
};
RtspRequest parseRtspRequest(const QByteArray &whole);

// A binary property list as canonical text, keys in stored order and every
// value with its type: {"streams": [{"type": uint 110, "name": data "pc"}]}.
// Returns "invalid" when the bytes do not parse.
QString describePlist(const QByteArray &bin);

class RtspSessionSide : public QObject {
    Q_OBJECT
public:
    struct Reply {
        Reply(QByteArray body = QByteArray(), QList<QByteArray> raw = {}, int delayMs = 0, bool silent = false,
              bool closeAfter = false)
            : body(std::move(body)), raw(std::move(raw)), delayMs(delayMs), silent(silent), closeAfter(closeAfter)
        {
        }
        // Empty raw: "RTSP/1.0 200 OK" with the request's CSeq and this body.
        QByteArray body;
        // Otherwise these bytes exactly, written in pieces delayMs apart.
        QList<QByteArray> raw;
        int delayMs = 0;
        bool silent = false;     // no answer at all
        bool closeAfter = false; // close the connection after the answer
        // A receiver that lies about its length (with an empty raw): this text
        // stands after "Content-Length: " in place of the body's length, or,
        // with noLength, the header is left out.
        QByteArray lengthText;
        bool noLength = false;
        QByteArray before; // written just before the reply, in the same write
        int pieceBytes = 0; // above 0: the answer cut into pieces this long, delayMs apart
        QString tag;        // recorded in answers for each request it answers
    };

    explicit RtspSessionSide(FakeReceiver *rx, quint16 port = 51040);
    ~RtspSessionSide() override;

    bool isListening() const { return m_listening; }
    quint16 port() const { return m_port; }

    // Every request: what = its method, bytes = the whole request.
    Recorder requests;
    // "connect" and "disconnect" of client connections.
    Recorder events;
    // Each OPTIONS answered: what = the answer's tag, bytes = the request's CSeq.
    Recorder answers;

    void setVideoSetupReply(const Reply &reply);
    void setAudioSetupReply(const Reply &reply);
    // The answer to OPTIONS once the queue is empty (by default an empty 200 OK).
    void setOptionsReply(const Reply &reply);
    // Answers for the next OPTIONS requests, in order.
    void queueOptionsReply(const Reply &reply);
    void setSetParameterReply(const Reply &reply);
    void closeClients();
    // Stops accepting connections (the PC's next connect is refused); listen
    // again on the same port with startListening.
    void stopListening();
    bool startListening();

    QList<RtspRequest> parsedRequests(const QString &method = QString()) const;
    // When each request of the method arrived, on the fake receiver's clock.
    QList<qint64> arrivalTimes(const QString &method) const;

    static QByteArray okReply(int cseq, const QByteArray &body);
    // The same, announcing lengthText as its Content-Length, or none with noLength.
    static QByteArray lyingReply(int cseq, const QByteArray &body, const QByteArray &lengthText, bool noLength = false);
    // A video SETUP reply body; a null text leaves its key out. paddingBytes > 0
    // adds a "padding" string of that length first.
    static QByteArray videoSetupBody(const QByteArray &width, const QByteArray &height, const QByteArray &frameRate,
                                     const QByteArray &feature, int paddingBytes = 0);
    // An audio SETUP reply body; a negative port leaves its key out.
    static QByteArray audioSetupBody(int dataPort, int controlPort, int mousePort);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);
    void answer(QTcpSocket *s, const RtspRequest &request);

    FakeReceiver *m_rx;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    bool m_listening = false;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, int> m_setups;
    mutable QMutex m_scriptMutex;
    Reply m_videoSetup, m_audioSetup, m_options, m_setParameter;
    QList<Reply> m_optionsQueue;
};

} // namespace fake
