#pragma once
// The application object: QApplication plus a rendezvous between processes of
// the program. The first process (primary) listens on a local socket; later
// ones (secondaries) connect to it and send bytes, emitted as receivedMessage.

#include <QApplication>
#include <QByteArray>

class SingleApplicationPrivate;

class SingleApplication : public QApplication {
    Q_OBJECT
public:
    // options: 1 = the channel is restricted to the current user,
    //          4 = a secondary announces itself ("S") and instanceStarted is emitted for it.
    SingleApplication(int &argc, char **argv, bool allowSecondary = false, int options = 0,
                      int timeout = 100);
    ~SingleApplication() override;

    bool isPrimary() const;
    bool isSecondary() const;
    bool sendMessage(const QByteArray &message, int timeout = 100);

    // The 44-character name of the shared block and of the local server.
    static QString genBlockServerName();
    // The checksum text of the connection header (1 or 2 bytes).
    static QByteArray checksumText(quint16 checksum);
    // The whole connection header for a connection type ('N', 'S', 'R') and an instance id.
    static QByteArray connectionHeader(char type, quint32 instanceId);
    // Where the block's key file and the server socket live: per user.
    static QString serverPath();
    static QString blockKeyPath();

signals:
    void instanceStarted();
    void receivedMessage(uint instanceId, QByteArray message);

private:
    SingleApplicationPrivate *d_ptr;
    friend class SingleApplicationPrivate;
};
