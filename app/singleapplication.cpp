#include "app/singleapplication.h"
#include "app/singleapplication_p.h"

#include "app/startup.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The block's lock. QSharedMemory's own lock needs a key in the shared temp
// folder; an flock on a file in the per-user runtime folder is released by the
// system when its holder dies, so a crashed primary cannot leave it taken.
class BlockLock {
public:
    BlockLock() = default;
    ~BlockLock() { unlock(); }
    bool lock()
    {
        if (m_fd >= 0)
            return true;
        const QByteArray path = QFile::encodeName(SingleApplication::blockKeyPath() + QStringLiteral(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return false;
            }
        }
        return true;
    }
    void unlock()
    {
        if (m_fd < 0)
            return;
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

InstanceBlock *blockOf(QSharedMemory *memory)
{
    return static_cast<InstanceBlock *>(memory->data());
}

} // namespace

QString SingleApplication::genBlockServerName()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("SingleApplication", 17);
    hash.addData("VimblyScreenShareApp", 20);
    QByteArray name = hash.result().toBase64();
    name.replace('/', '_');
    return QString::fromLatin1(name);
}

QByteArray SingleApplication::checksumText(quint16 checksum)
{
    // Base 256, most significant digit first, no leading zero digits.
    QByteArray digits;
    unsigned value = checksum;
    do {
        const unsigned d = value % 256;
        const char c = d < 10 ? char(d + 0x30) : char((d + 0x57) % 256);
        digits.prepend(c);
        value /= 256;
    } while (value != 0);
    return digits;
}

QByteArray SingleApplication::connectionHeader(char type, quint32 instanceId)
{
    QByteArray header = genBlockServerName().toLatin1();
    header.append(type);
    char id[4];
    qToLittleEndian<quint32>(instanceId, id);
    header.append(id, 4);
    header.append(checksumText(qChecksum(header.constData(), uint(header.size()))));
    return header;
}

QString SingleApplication::serverPath()
{
    // An absolute path in the 0700 runtime folder: only this user can reach it.
    return platform::runtimeDir() + QLatin1Char('/') + genBlockServerName();
}

QString SingleApplication::blockKeyPath()
{
    return serverPath() + QStringLiteral(".shm");
}

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication *owner, int opts)
    : q(owner), options(opts)
{
}

SingleApplicationPrivate::~SingleApplicationPrivate()
{
    if (socket) {
        socket->close();
        delete socket;
        socket = nullptr;
    }
    BlockLock lock;
    lock.lock();
    if (server) {
        server->close();
        delete server;
        server = nullptr;
        if (memory->isAttached())
            blockOf(memory)->primary = 0;
    }
    lock.unlock();
    delete memory;
}

void SingleApplicationPrivate::startPrimary(bool resetCount)
{
    QLocalServer::removeServer(SingleApplication::serverPath());
    server = new QLocalServer();
    server->setSocketOptions((options & 1) ? QLocalServer::UserAccessOption
                                           : QLocalServer::WorldAccessOption);
    if (!server->listen(SingleApplication::serverPath()))
        qWarning() << "SingleApplication: cannot listen:" << server->errorString();
    QObject::connect(server, &QLocalServer::newConnection, this,
                     &SingleApplicationPrivate::slotConnectionEstablished);
    InstanceBlock *block = blockOf(memory);
    block->primary = 1;
    if (resetCount)
        block->secondary = 0;
    instanceNumber = 0;
}

void SingleApplicationPrivate::connectToPrimary(int timeout, char type)
{
    if (!socket)
        socket = new QLocalSocket();
    if (socket->state() == QLocalSocket::ConnectedState)
        return;
    if (socket->state() == QLocalSocket::UnconnectedState
        || socket->state() == QLocalSocket::ClosingState)
        socket->connectToServer(SingleApplication::serverPath(), QIODevice::ReadWrite);
    if (socket->state() == QLocalSocket::ConnectingState)
        socket->waitForConnected(timeout);
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(SingleApplication::connectionHeader(type, instanceNumber));
        socket->flush();
        socket->waitForBytesWritten(timeout);
    }
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    QLocalSocket *connection = server->nextPendingConnection();
    if (!connection)
        return;
    const QByteArray name = blockServerName.toLatin1();
    const int fixedLength = name.size() + 1 + 4;
    // The header may come in pieces; give it the whole 100 ms, not one read.
    QElapsedTimer waited;
    waited.start();
    auto waitFor = [&](qint64 bytes) {
        while (connection->bytesAvailable() < bytes) {
            const qint64 left = 100 - waited.elapsed();
            if (left <= 0 || !connection->waitForReadyRead(int(left)))
                return connection->bytesAvailable() >= bytes;
        }
        return true;
    };
    bool ok = waitFor(fixedLength);
    QByteArray head;
    char type = 0;
    quint32 id = 0;
    if (ok) {
        head = connection->read(fixedLength);
        type = head.at(name.size());
        id = qFromLittleEndian<quint32>(head.constData() + name.size() + 1);
        ok = head.left(name.size()) == name && (type == 'N' || type == 'R' || type == 'S');
    }
    if (ok) {
        const QByteArray sum = SingleApplication::checksumText(qChecksum(head.constData(), uint(head.size())));
        ok = waitFor(sum.size()) && connection->read(sum.size()) == sum;
    }
    if (!ok) {
        connection->close();
        delete connection;
        return;
    }
    connect(connection, &QLocalSocket::aboutToClose, this,
            [this, connection, id]() { slotClientConnectionClosed(connection, id); });
    connect(connection, &QLocalSocket::readyRead, this,
            [this, connection, id]() { slotDataAvailable(connection, id); });
    if (type == 'N' || (type == 'S' && (options & 4)))
        emit q->instanceStarted();
    if (connection->bytesAvailable() > 0)
        emit q->receivedMessage(id, connection->readAll());
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket *connection, uint instanceId)
{
    emit q->receivedMessage(instanceId, connection->readAll());
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket *connection, uint instanceId)
{
    if (connection->bytesAvailable() > 0)
        emit q->receivedMessage(instanceId, connection->readAll());
    connection->deleteLater();
}

SingleApplication::SingleApplication(int &argc, char **argv, bool allowSecondary, int options,
                                     int timeout)
    : QApplication(argc, argv), d_ptr(new SingleApplicationPrivate(this, options))
{
    SingleApplicationPrivate *d = d_ptr;
    d->blockServerName = genBlockServerName();
    BlockLock lock;
    lock.lock();
    // A block left by a crashed process has no one attached: drop it first.
    clearStaleSharedMemory(blockKeyPath());
    d->memory = new QSharedMemory();
    d->memory->setNativeKey(blockKeyPath());
    if (d->memory->create(int(sizeof(InstanceBlock)), QSharedMemory::ReadWrite)) {
        std::memset(d->memory->data(), 0, sizeof(InstanceBlock));
        d->startPrimary(true);
        return;
    }
    // QSharedMemory refuses every call after a failed one: attach with a fresh object.
    delete d->memory;
    d->memory = new QSharedMemory();
    d->memory->setNativeKey(blockKeyPath());
    if (d->memory->attach(QSharedMemory::ReadWrite)) {
        InstanceBlock *block = blockOf(d->memory);
        if (block->primary == 0) {
            d->startPrimary(false);
            return;
        }
        if (allowSecondary) {
            block->secondary += 1;
            d->instanceNumber = block->secondary;
            lock.unlock();
            if (options & 4)
                d->connectToPrimary(timeout, 'S');
            return;
        }
    }
    lock.unlock();
    d->connectToPrimary(timeout, 'N');
    delete d_ptr;
    d_ptr = nullptr;
    ::exit(0);
}

SingleApplication::~SingleApplication()
{
    delete d_ptr;
}

bool SingleApplication::isPrimary() const
{
    return d_ptr && d_ptr->server != nullptr;
}

bool SingleApplication::isSecondary() const
{
    return !isPrimary();
}

bool SingleApplication::sendMessage(const QByteArray &message, int timeout)
{
    if (isPrimary()) {
        qDebug() << "::::::::::::sendMessage fail";
        return false;
    }
    d_ptr->connectToPrimary(timeout, 'R');
    d_ptr->socket->write(message);
    const bool flushed = d_ptr->socket->flush();
    d_ptr->socket->waitForBytesWritten(timeout);
    return flushed;
}
