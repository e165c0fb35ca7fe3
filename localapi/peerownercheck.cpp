#include "localapi/peerownercheck.h"

#include "localapi/refusalline.h"
#include "platform/socketaccept.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace {
// Connections taken off the queue at once: as many as it may hold (where
// the tables answer, one read serves them all), leaving the rest of the
// process descriptors enough for its own work while the batch is answered.
const int kMaxBatch = 4096;
const int kMinBatch = 16;
const int kDescriptorsKept = 128;
const qint64 kDescriptorsCountEveryMs = 100;
// Where the tables answer, the held connections' questions are answered
// together, at most once in this time (a held connection asks as often).
const qint64 kTableAnswersEveryMs = 100;
// No descriptor left to accept with: look again after this long.
const int kOutOfDescriptorsPauseMs = 100;
} // namespace

PeerOwnerCheck::PeerOwnerCheck(HandOver handOver) : LoopThread("PeerOwnerCheck"), m_handOver(std::move(handOver))
{
    m_clock.start();
}

PeerOwnerCheck::~PeerOwnerCheck()
{
    stopLoop();
    wait();
    QMutexLocker lock(&m_mutex);
    for (qintptr fd : qAsConst(m_submitted))
        platform::closeConnection(fd);
    for (qintptr fd : qAsConst(m_accepted))
        platform::closeConnection(fd);
    m_submitted.clear();
    m_accepted.clear();
}

void PeerOwnerCheck::watch(qintptr listeningDescriptor)
{
    m_listening = listeningDescriptor;
    startLoop();
}

void PeerOwnerCheck::check(qintptr descriptor)
{
    QMutexLocker lock(&m_mutex);
    m_submitted << descriptor;
    wakeLocked();
}

void PeerOwnerCheck::askOwners(QObject *asker, const platform::TcpConnectionEnds &ends, OwnersAnswer answer)
{
    QMutexLocker lock(&m_mutex);
    m_questions.insert(asker, Question{ends, std::move(answer), false});
    wakeLocked();
}

void PeerOwnerCheck::forget(QObject *asker)
{
    QMutexLocker lock(&m_mutex);
    m_questions.remove(asker);
}

void PeerOwnerCheck::wakeLocked()
{
    if (!m_wake || m_woken)
        return;
    m_woken = true;
    QMetaObject::invokeMethod(m_wake, [this] { answerBatch(); }, Qt::QueuedConnection);
}

void PeerOwnerCheck::run()
{
    QObject wake; // this thread's: what other threads post to
    QTimer later;
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, &wake, [this] { answerBatch(); });
    m_later = &later;
    RefusalLine refusals(QStringLiteral("local API"), QStringLiteral("connection"));
    m_refusals = &refusals;
    std::unique_ptr<QSocketNotifier> incoming;
    if (m_listening >= 0) {
        incoming = std::make_unique<QSocketNotifier>(m_listening, QSocketNotifier::Read);
        connect(incoming.get(), &QSocketNotifier::activated, &wake, [this] { answerBatch(); });
    }
    m_incoming = incoming.get();
    QTimer stopCheck;
    quitOnStopRequest(stopCheck);
    {
        QMutexLocker lock(&m_mutex);
        m_wake = &wake;
        m_woken = false;
        if (!m_submitted.isEmpty() || !m_questions.isEmpty())
            wakeLocked();
    }
    if (keepLooping())
        exec();
    {
        QMutexLocker lock(&m_mutex);
        m_wake = nullptr;
    }
    stopCheck.stop();
    refusals.flush();
    m_refusals = nullptr;
    m_incoming = nullptr;
    m_later = nullptr;
    loopEnded();
}

void PeerOwnerCheck::answerBatch()
{
    const bool fromTables = platform::tcpOwnersFromTables();
    QVector<platform::AcceptedConnection> connections;
    if (m_incoming) {
        bool outOfDescriptors = false;
        // Counted anew now and then: listing the descriptors costs more than a small batch.
        if (!m_descriptorsCounted.isValid() || m_descriptorsCounted.elapsed() >= kDescriptorsCountEveryMs) {
            m_descriptorsLeft = platform::descriptorsLeft();
            m_descriptorsCounted.start();
        }
        const int batch = qBound(kMinBatch, m_descriptorsLeft - kDescriptorsKept, kMaxBatch);
        connections = platform::acceptWaitingConnections(m_listening, batch, &outOfDescriptors);
        if (outOfDescriptors && connections.isEmpty()) {
            // Asked again at once it would be the same: the queue waits a moment.
            m_incoming->setEnabled(false);
            QTimer::singleShot(kOutOfDescriptorsPauseMs, m_incoming, [n = m_incoming] { n->setEnabled(true); });
        }
    }
    QVector<qintptr> submitted;
    QVector<QObject *> askers;
    QVector<platform::TcpConnectionEnds> ends;
    {
        QMutexLocker lock(&m_mutex);
        m_woken = false;
        submitted.swap(m_submitted);
        // Questions of held connections ride along with connections; alone
        // they wait for their turn where each answer costs a table read.
        const qint64 now = m_clock.elapsed();
        const bool due = !fromTables || !connections.isEmpty() || !submitted.isEmpty() || now >= m_nextTableAnswer;
        for (auto it = m_questions.begin(); it != m_questions.end(); ++it) {
            if (it->taken)
                continue;
            if (!due) {
                if (!m_later->isActive())
                    m_later->start(int(m_nextTableAnswer - now));
                break;
            }
            it->taken = true;
            askers << it.key();
            ends << it->ends;
        }
    }
    for (qintptr fd : qAsConst(submitted)) {
        platform::AcceptedConnection c;
        c.descriptor = fd;
        c.endsKnown = platform::tcpConnectionEnds(fd, &c.ends);
        connections << c;
    }
    // The questions first in ends, then the connections' own ends; one that
    // cannot tell them has no peer to ask about.
    QVector<qintptr> asked;
    for (const platform::AcceptedConnection &c : qAsConst(connections)) {
        if (!c.endsKnown) {
            refuse(c.descriptor, 0, platform::SocketOwners());
            continue;
        }
        asked << c.descriptor;
        ends << c.ends;
    }
    if (ends.isEmpty())
        return;
    const QVector<platform::SocketOwners> owners = platform::tcpPeerOwners(ends);
    ++m_batches;
    if (fromTables && !askers.isEmpty())
        m_nextTableAnswer = m_clock.elapsed() + kTableAnswersEveryMs;

    const long me = platform::currentUserId();
    QVector<qintptr> ours;
    for (int i = 0; i < asked.size(); ++i) {
        const platform::SocketOwners &o = owners.at(askers.size() + i);
        if (o.sole() == me)
            ours << asked.at(i);
        else
            refuse(asked.at(i), ends.at(askers.size() + i).remote.port, o);
    }
    QMutexLocker lock(&m_mutex);
    if (!ours.isEmpty()) {
        const bool posted = !m_accepted.isEmpty();
        m_accepted += ours;
        // This object lives in the listener's thread: the call goes with it.
        if (!posted)
            QMetaObject::invokeMethod(this, [this] { handAccepted(); }, Qt::QueuedConnection);
    }
    for (int i = 0; i < askers.size(); ++i) {
        auto it = m_questions.find(askers.at(i));
        if (it == m_questions.end() || !it->taken)
            continue; // forgotten (and maybe asked anew) since
        QMetaObject::invokeMethod(askers.at(i), [answer = it->answer, o = owners.at(i)] { answer(o); },
                                  Qt::QueuedConnection);
        m_questions.erase(it);
    }
}

void PeerOwnerCheck::refuse(qintptr descriptor, quint16 peerPort, const platform::SocketOwners &owners)
{
    platform::closeConnection(descriptor);
    const long owner = owners.sole();
    if (owner < 0)
        m_refusals->note(QStringLiteral("from port %1, whose owner is not known (it closed before it was taken)")
                             .arg(peerPort));
    else
        m_refusals->note(QStringLiteral("from port %1 of another user (uid %2)").arg(peerPort).arg(owner));
}

void PeerOwnerCheck::handAccepted()
{
    QVector<qintptr> accepted;
    {
        QMutexLocker lock(&m_mutex);
        accepted.swap(m_accepted);
    }
    for (qintptr fd : qAsConst(accepted))
        m_handOver(fd);
}
