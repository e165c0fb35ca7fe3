#pragma once
// Keeps a connection to a receiver without the JSON control session alive:
// a keep-alive on the text command port every second, and the state of the
// connection reported with report_status_signal.

#include "app/desktop_thread.h"

#include <QByteArray>
#include <QString>

class desktop_connect_manager_old : public desktop_thread {
    Q_OBJECT
public:
    enum Status { Connecting = 0, Connected = 1, Lost = 2, ConnectFailed = 3 };

    explicit desktop_connect_manager_old(QString ip);
    ~desktop_connect_manager_old() override;

    QString getIp() const { return ip; }

    // "CHECKPASSWORD", CR LF, the client name, CR LF, in Latin-1 ('?' for
    // what Latin-1 lacks). Line breaks and zero bytes are taken out of the name.
    static QByteArray keepAlive(const QString &clientName);

signals:
    void report_status_signal(int code);

protected:
    void run() override;

private:
    QString ip;
    int port = 8121;
};
