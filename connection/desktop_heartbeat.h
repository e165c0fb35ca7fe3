#pragma once
// The RTSP-style heart-beat: about twice a second an OPTIONS request on the
// receiver's heart-beat port tells it the client's name and whether it casts;
// the receiver's answer may carry a command to start or stop the cast, which
// is relayed to the main window as layout state 34 or 35.

#include "app/desktop_thread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class QTcpSocket;

class desktop_heartbeat : public desktop_thread {
    Q_OBJECT
public:
    explicit desktop_heartbeat(const char *ip);
    ~desktop_heartbeat() override;

    // The next request carries it (any thread).
    void setStatus(bool casting);

    // The request for one heart-beat, UTF-8 encoded. Line breaks and zero bytes
    // are taken out of the name so that it stays one header line.
    static QByteArray buildRequest(const QString &ip, quint16 sequence, const QString &clientName, bool casting);

signals:
    void signalCmdFromAirplay(int state);

protected slots:
    void run() override;

private:
    bool sendHeartbeat(QTcpSocket *socket);
    void handleBody(const QByteArray &body);

    std::atomic<bool> status{false};
    std::unique_ptr<QString> ip;
    quint16 sequence = 0;
    qint64 lastRequestMs = 0; // monotonic; 0 = none yet; survives reconnections
};
