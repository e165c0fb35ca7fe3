#pragma once
// The receiver's text command port (TCP 8121). It splits what arrives into
// requests (a command line, argument lines, an empty line; or a fixed number
// of lines for the legacy keep-alive, which has no empty line), records every
// byte and every request, and answers each command with a scripted reply:
// bytes written in pieces (so a reply spans TCP segments), silence, or a close.
//
//   fake::FakeReceiver rx;
//   auto *port = rx.make<fake::CommandPortSide>();
//   port->setReply("getServerInfo", fake::CommandPortSide::Reply::of(R"({"name":"Room","feature":"0x40"})"));
//
// Commands are matched on their exact first line, then on it trimmed (so a
// reply for "getListenedPort" also answers "getListenedPort "). A command
// without a reply is met with silence. All methods may be called from any thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace fake {

class CommandPortSide : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QList<QByteArray> pieces; // written in turn, delayMs apart
        int delayMs = 0;
        bool closeAfter = false;  // close the connection once written

        static Reply of(const QByteArray &bytes) { return Reply{{bytes}, 0, false}; }
        static Reply split(const QList<QByteArray> &pieces, int delayMs) { return Reply{pieces, delayMs, false}; }
        static Reply silence() { return Reply{}; }
        static Reply close() { return Reply{{}, 0, true}; }
    };

    // rx may be null: the side then lives on the thread that builds it (which
    // must run an event loop), for a listener on the PC's own address.
    // address empty: the fake receiver's address.
    explicit CommandPortSide(FakeReceiver *rx, quint16 port = 8121, const QString &address = QString());
    ~CommandPortSide() override;

    quint16 port() const { return m_port; }
    QString address() const { return m_address; }

    // The reply to every request of this command.
    void setReply(const QString &command, const Reply &reply);
    // A reply made from each request's argument lines (CR LF stripped), for a
    // command without a reply set above.
    using Responder = std::function<Reply(const QList<QByteArray> &arguments)>;
    void setResponder(const QString &command, const Responder &responder);
    // Replies for the next requests of this command, before the one set above.
    void queueReply(const QString &command, const Reply &reply);
    // 0: a request ends at its empty line; n > 0: after n lines.
    void setLinesPerRequest(int lines);
    // Close the connection as soon as a client connects.
    void setCloseOnConnect(bool close);
    void closeClients();

    // what = the command line (as sent), bytes = the whole request.
    Recorder requests;
    // Every chunk read from a client, in order (what = "bytes").
    Recorder received;
    // "connect" and "disconnect", with the peer.
    Recorder events;

    // Everything every client sent, in order.
    QByteArray allBytes() const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);
    void answer(QTcpSocket *s, const QString &command, const QByteArray &request);
    void pump(QTcpSocket *s);
    qint64 now() const;
    void run(const std::function<void()> &fn);

    FakeReceiver *m_rx;
    QElapsedTimer m_clock;
    QTcpServer *m_server = nullptr;
    QString m_address;
    quint16 m_port = 0;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    struct Pending {
        QByteArray bytes;
        int delayMs; // after the piece before it
        bool close;
    };
    QHash<QTcpSocket *, QList<Pending>> m_pending;

    mutable QMutex m_mutex;
    QHash<QString, Reply> m_replies;
    QHash<QString, QList<Reply>> m_queued;
    QHash<QString, Responder> m_responders;
    int m_linesPerRequest = 0;
    bool m_closeOnConnect = false;
};

} // namespace fake
