#include "app/singleapplication.h"
#include "app/singleapplication_p.h"

#include "app/startup.h"
#include "kits/logger.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The block's lock: an flock on a file in the per-user runtime folder, which
// the system releases when its holder dies, so a crashed primary cannot leave it taken.
class BlockLock {
public:
    BlockLock() = default;
    ~BlockLock() { unlock(); }
    bool lock()
    {
        if (m_fd >= 0)
            return true;
        if (platform::runtimeDir().isEmpty())
            return false; // never a lock beside the root folder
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

int openInRuntime(const QString &suffix)
{
    const QByteArray path = QFile::encodeName(SingleApplication::blockKeyPath() + suffix);
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

// The shared block: an 8-byte file in the per-user runtime folder, mapped
// shared. Who is attached and who is primary are flocks, which the system
// drops when a process dies, so a crashed process leaves nothing that counts
// (System V keys derived from file names can also meet another program's block).
class SharedBlock {
public:
    ~SharedBlock()
    {
        if (m_block)
            ::munmap(m_block, sizeof(InstanceBlock));
        for (int fd : {m_fd, m_attachedFd, m_primaryFd})
            if (fd >= 0)
                ::close(fd);
    }
    // Maps the block; *fresh tells whether no other process had it.
    bool attach(bool *fresh)
    {
        if (platform::runtimeDir().isEmpty())
            return false;
        m_fd = openInRuntime(QString());
        if (m_fd < 0)
            return false;
        m_attachedFd = openInRuntime(QStringLiteral(".attached"));
        if (m_attachedFd < 0 || ::ftruncate(m_fd, sizeof(InstanceBlock)) != 0)
            return false;
        void *p = ::mmap(nullptr, sizeof(InstanceBlock), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED)
            return false;
        m_block = static_cast<InstanceBlock *>(p);
        *fresh = ::flock(m_attachedFd, LOCK_EX | LOCK_NB) == 0;
        return ::flock(m_attachedFd, LOCK_SH) == 0;
    }
    // Whether no live process is primary; if so, this one now is.
    bool takePrimary()
    {
        m_primaryFd = openInRuntime(QStringLiteral(".primary"));
        if (m_primaryFd >= 0 && ::flock(m_primaryFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (m_primaryFd >= 0)
            ::close(m_primaryFd);
        m_primaryFd = -1;
        return false;
    }
    InstanceBlock *block() const { return m_block; }

private:
    int m_fd = -1;
    int m_attachedFd = -1;
    int m_primaryFd = -1;
    InstanceBlock *m_block = nullptr;
};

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
        if (memory && memory->block())
            memory->block()->primary = 0;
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
    InstanceBlock *block = memory->block();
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
    // Once they are over, what the system already holds is still read: a
    // header sent in time counts even when this thread was kept from reading
    // it (a loaded machine), only a late one is refused.
    QElapsedTimer waited;
    waited.start();
    auto waitFor = [&](qint64 bytes) {
        while (connection->bytesAvailable() < bytes) {
            const qint64 left = qMax<qint64>(0, 100 - waited.elapsed());
            if (!connection->waitForReadyRead(int(left)))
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
    d->memory = new SharedBlock();
    bool fresh = false;
    const bool attached = d->memory->attach(&fresh);
    QString attachError;
    if (!attached) {
        attachError = QString::fromLocal8Bit(std::strerror(errno));
        if (platform::runtimeDir().isEmpty())
            attachError = QStringLiteral("no private runtime folder");
    }
    if (attached) {
        InstanceBlock *block = d->memory->block();
        if (fresh) {
            std::memset(block, 0, sizeof(InstanceBlock));
            if (d->memory->takePrimary()) {
                d->startPrimary(true);
                return;
            }
        }
        // The flag alone could be left by a crashed primary: the lock decides.
        if (d->memory->takePrimary()) {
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
    if (attached)
        ::exit(0); // another instance runs and takes over
    // Nothing could tell this start from another: ending quietly with 0 would
    // report a failure as success.
    const QString why = QStringLiteral("SingleApplication: cannot attach to the instance block %1: %2")
                            .arg(blockKeyPath(), attachError);
    LOG_ERROR() << why;
    qCritical().noquote() << why;
    ::exit(EXIT_FAILURE);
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
