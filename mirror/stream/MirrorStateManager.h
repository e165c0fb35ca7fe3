#pragma once
// The mirror state channel: a TCP connection to the receiver's state port,
// on a thread of its own, over which the receiver says that it ended the
// mirroring ("STOP_MIRROR"). The channel sends nothing.
//
// Use: construct before the session (it connects at once), read
// mirrorAllowed when the session reports a status, delete after the cast.

#include <QString>
#include <QThread>

#include <atomic>

class QTcpSocket;

class MirrorStateManager : public QThread {
    Q_OBJECT
public:
    explicit MirrorStateManager(QString receiverAddress);
    ~MirrorStateManager() override;

    // 1 until the receiver sent "STOP_MIRROR"; never set back.
    std::atomic<int> mirrorAllowed{1};

    int statePort() const { return m_statePort; }

signals:
    void SignalStateMessag(QString text);

public slots:
    void getMessage();
    void dealStateMessage(QString text);

protected:
    void run() override;

private:
    QTcpSocket *m_socket = nullptr;
    QString m_receiverAddress;
    int m_statePort = 52030;
    // The end of the previous text, so that a word cut between two reads is still seen.
    QString m_tail;
};
