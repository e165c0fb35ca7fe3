#include "localapi/peerownercheck.h"

#include "localapi/refusalline.h"
#include "platform/socketaccept.h"
#include "platform/threadstack.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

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
// Asking each connection that awaits the tables whether its peer has left
// costs a call each: at most once in this time.
const qint64 kDropEndedEveryMs = 20;
// No descriptor left to accept with: look again after this long.
const int kOutOfDescriptorsPauseMs = 100;
} // namespace

void PeerOwnerCheck::Batch::append(const Batch &more)
{
    askers += more.askers;
    askerEnds += more.askerEnds;
    connections += more.connections;
    connectionEnds += more.connectionEnds;
}

// Reads the tables for what the check hands it, on a thread of its own:
// all that came while it read goes into the next read. Each answer is kept
// for the check, which is told that one is there. The connections stay with
// the check.
class PeerOwnerCheck::TableReader {
public:
    explicit TableReader(std::function<void()> answered) : m_answered(std::move(answered))
    {
        m_thread.reset(QThread::create([this] { readLoop(); }));
        m_thread->setObjectName(QStringLiteral("PeerOwnerTables"));
        platform::giveAlternateSignalStack(m_thread.get());
        m_thread->start();
    }
    ~TableReader()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
            m_more.wakeAll();
        }
        m_thread->wait();
    }

    void post(const Batch &batch)
    {
        QMutexLocker lock(&m_mutex);
        m_pending.append(batch);
        m_more.wakeAll();
    }

    struct Answer {
        Batch batch;
        QVector<platform::SocketOwners> owners;
    };
    QVector<Answer> takeAnswers()
    {
        QMutexLocker lock(&m_mutex);
        QVector<Answer> answers;
        answers.swap(m_answers);
        return answers;
    }

private:
    void readLoop()
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            while (!m_stop && m_pending.isEmpty())
                m_more.wait(&m_mutex);
            if (m_stop)
                return;
            Answer a;
            std::swap(a.batch, m_pending);
            lock.unlock();
            a.owners = platform::tcpPeerOwners(a.batch.ends());
            lock.relock();
            m_answers << a;
            m_answered();
        }
    }

    const std::function<void()> m_answered;
    std::unique_ptr<QThread> m_thread;
    QMutex m_mutex; // guards what follows
    QWaitCondition m_more;
    bool m_stop = false;
    Batch m_pending;
    QVector<Answer> m_answers;
};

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
    // Where the tables answer, a flood's connections are held while they are
    // read: the usual 1024 descriptors hold too few to keep the queue from
    // filling meanwhile.
    platform::allowDescriptors(2 * kMaxBatch + kDescriptorsKept);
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
    delete m_tables; // before wake, which it tells
    m_tables = nullptr;
    for (const Awaiting &a : qAsConst(m_awaiting))
        platform::closeConnection(a.descriptor);
    m_awaiting.clear();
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
        // Those awaiting the tables hold descriptors: the ones their peers
        // have left make room, sooner than the tables answer.
        if (2 * m_awaiting.size() >= m_descriptorsLeft - kDescriptorsKept && m_clock.elapsed() >= m_nextDrop) {
            dropEndedAwaiting();
            m_nextDrop = m_clock.elapsed() + kDropEndedEveryMs;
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
    Batch batch;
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
            batch.askers << it.key();
            batch.askerEnds << it->ends;
        }
    }
    for (qintptr fd : qAsConst(submitted)) {
        platform::AcceptedConnection c;
        c.descriptor = fd;
        c.endsKnown = platform::tcpConnectionEnds(fd, &c.ends);
        connections << c;
    }
    // A connection that cannot tell its ends has no peer to ask about.
    for (const platform::AcceptedConnection &c : qAsConst(connections)) {
        if (c.peerEnded) {
            noteRefusal(c.endsKnown ? c.ends.remote.port : 0, platform::SocketOwners());
            continue;
        }
        if (!c.endsKnown) {
            refuse(c.descriptor, 0, platform::SocketOwners());
            continue;
        }
        m_awaiting.insert(++m_lastNumber, Awaiting{c.descriptor, c.ends.remote.port});
        batch.connections << m_lastNumber;
        batch.connectionEnds << c.ends;
    }
    if (batch.isEmpty())
        return;
    if (!fromTables) {
        decide(batch, platform::tcpPeerOwners(batch.ends()));
        return;
    }
    // Held until the tables have answered: counted off until the next count.
    m_descriptorsLeft -= batch.connections.size();
    if (!batch.askers.isEmpty())
        m_nextTableAnswer = m_clock.elapsed() + kTableAnswersEveryMs;
    if (!m_tables) {
        QObject *wake = m_wake;
        m_tables = new TableReader([this, wake] {
            QMetaObject::invokeMethod(wake, [this] { decideTableAnswers(); }, Qt::QueuedConnection);
        });
    }
    m_tables->post(batch);
}

void PeerOwnerCheck::dropEndedAwaiting()
{
    for (auto it = m_awaiting.begin(); it != m_awaiting.end();) {
        if (!platform::endedWithoutData(it->descriptor)) {
            ++it;
            continue;
        }
        refuse(it->descriptor, it->peerPort, platform::SocketOwners());
        ++m_descriptorsLeft;
        it = m_awaiting.erase(it);
    }
}

void PeerOwnerCheck::decideTableAnswers()
{
    if (!m_tables)
        return;
    const QVector<TableReader::Answer> answers = m_tables->takeAnswers();
    for (const TableReader::Answer &a : answers)
        decide(a.batch, a.owners);
}

void PeerOwnerCheck::decide(const Batch &batch, const QVector<platform::SocketOwners> &owners)
{
    const long me = platform::currentUserId();
    const int questions = batch.askers.size();
    QVector<qintptr> ours;
    for (int i = 0; i < batch.connections.size(); ++i) {
        const auto it = m_awaiting.constFind(batch.connections.at(i));
        if (it == m_awaiting.constEnd())
            continue; // its peer left while the tables were read: closed then
        const Awaiting a = *it;
        m_awaiting.erase(it);
        const platform::SocketOwners &o = owners.at(questions + i);
        if (o.sole() == me)
            ours << a.descriptor;
        else
            refuse(a.descriptor, a.peerPort, o);
    }
    QMutexLocker lock(&m_mutex);
    if (!ours.isEmpty()) {
        const bool posted = !m_accepted.isEmpty();
        m_accepted += ours;
        // This object lives in the listener's thread: the call goes with it.
        if (!posted)
            QMetaObject::invokeMethod(this, [this] { handAccepted(); }, Qt::QueuedConnection);
    }
    for (int i = 0; i < questions; ++i) {
        auto it = m_questions.find(batch.askers.at(i));
        if (it == m_questions.end() || !it->taken)
            continue; // forgotten (and maybe asked anew) since
        QMetaObject::invokeMethod(batch.askers.at(i), [answer = it->answer, o = owners.at(i)] { answer(o); },
                                  Qt::QueuedConnection);
        m_questions.erase(it);
    }
}

void PeerOwnerCheck::refuse(qintptr descriptor, quint16 peerPort, const platform::SocketOwners &owners)
{
    platform::closeConnection(descriptor);
    noteRefusal(peerPort, owners);
}

void PeerOwnerCheck::noteRefusal(quint16 peerPort, const platform::SocketOwners &owners)
{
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
