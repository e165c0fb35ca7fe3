/*
 * Listens to the receiver on a thread of its own and clears mirrorAllowed once the stop word
 * arrives. The object moves itself into the thread it manages, so its slots run in that thread's
 * event loop, where the socket lives as well. Text goes from getMessage through the signal to
 * dealStateMessage, and other threads read only the atomic flag.
 */
#include "mirror/stream/MirrorStateManager.h"

#include "connection/socketPortTool.h"
#include "kits/logger.h"
#include "platform/threadstack.h"

#include <QTcpSocket>

#include <cstdio>
#include <exception>

namespace {
const QString kStopWord = QStringLiteral("STOP_MIRROR");
// Counted before escaping, so the logged text can be longer than this.
const int kMaxLoggedChars = 512;

// Peer text goes into the log on one line, bounded, control characters escaped.
QString loggable(const QString &text)
{
    QString out;
    const QString cut = text.left(kMaxLoggedChars);
    out.reserve(cut.size());
    for (const QChar c : cut) {
        if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > kMaxLoggedChars)
        out += QStringLiteral("...(%1 characters)").arg(text.size());
    return out;
}
} // namespace

MirrorStateManager::MirrorStateManager(QString receiverAddress) : m_receiverAddress(std::move(receiverAddress))
{
    setObjectName(QStringLiteral("MirrorState"));
    m_statePort = socketPortTool::instance()->getStatePort();
    // Has no parent, since Qt refuses to move an object with a parent to another thread.
    m_socket = new QTcpSocket;
    m_socket->moveToThread(this);
    moveToThread(this);
    start(QThread::InheritPriority);
    LOG_DEBUG() << "MirrorStateManager::MirrorStateManager" << "port" << m_statePort;
}

MirrorStateManager::~MirrorStateManager()
{
    // Ends exec(); run() then closes and deletes the socket on its own thread before wait()
    // returns.
    quit();
    wait();
}

void MirrorStateManager::run()
{
    platform::ensureAlternateSignalStack();
    try {
        m_socket->connectToHost(m_receiverAddress, quint16(m_statePort), QIODevice::ReadWrite);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(m_socket, SIGNAL(readyRead()), this, SLOT(getMessage()));
        connect(this, SIGNAL(SignalStateMessag(QString)), this, SLOT(dealStateMessage(QString)));
        exec();
    } catch (...) {
        std::fprintf(stderr, "(%p): an uncatched exception occured in the thread\n", static_cast<void *>(this));
    }
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
    LOG_DEBUG() << "MirrorStateManager thread stopped";
}

void MirrorStateManager::getMessage()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return;
    const QString text = QString::fromUtf8(m_socket->readAll());
    LOG_DEBUG().noquote() << "Receive command: " << loggable(text);
    emit SignalStateMessag(text);
}

void MirrorStateManager::dealStateMessage(QString text)
{
    const QString joined = m_tail + text;
    if (joined.contains(kStopWord))
        mirrorAllowed.store(0);
    // Keeps one character less than the stop word, 10 of 11, so the tail alone can never match.
    // "STOP_MIR" followed by "ROR" is found once joined.
    m_tail = joined.right(kStopWord.size() - 1);
}
