/*
 * Reads the receiver's settings from the ini file, with fallbacks for bad values, and gets its
 * private key on background threads. Requests for the same key file share one KeyJob: its thread
 * reads or makes the file, then calls the waiters one after another without the lock. A single
 * KeyMaker holds the jobs, the threads and the lock that guards them. Once its abandon flag is set
 * at process exit, key making stops and waiters still queued are dropped without a call.
 */
#include "preview/airplay/airplay_settings.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/paths.h"
#include "preview/airplay/crypto.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace airplaysettings {

namespace {

const char kGroup[] = "Receiver";

QString groupKey(const char *key)
{
    return QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(key);
}

QVariant value(const char *key)
{
    return readIniValue(platform::settingsIniPath(), groupKey(key), QVariant());
}

void store(const char *key, const QString &text)
{
    writeIniValue(platform::settingsIniPath(), groupKey(key), text);
}

quint16 port(const char *key, quint16 fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    // A missing entry falls back silently, a bad one such as 70000 with a warning. 0 is accepted.
    if (!ok || n < 0 || n > 65535) {
        LOG_WARN() << "Receiver setting" << key << "is not a port number; using" << fallback;
        return fallback;
    }
    return quint16(n);
}

QByteArray parseAddress(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 6)
        return QByteArray();
    QByteArray out;
    for (const QString &p : parts) {
        bool ok = false;
        const int b = p.toInt(&ok, 16);
        // Exactly two characters per part: "ff" gives 255, while "f" and "100" fail. The test for
        // a negative number catches "-1", which has two characters and parses.
        if (!ok || p.size() != 2 || b < 0 || b > 255)
            return QByteArray();
        out.append(char(b));
    }
    return out;
}

} // namespace

QString keyFilePath()
{
    const QString path = value("KeyFile").toString().trimmed();
    return path.isEmpty() ? platform::userDataDir() + QStringLiteral("/receiver_key.pem") : path;
}

QByteArray hardwareAddress()
{
    const QVariant v = value("HardwareAddress");
    QByteArray address = parseAddress(v.toString());
    if (address.size() == 6)
        return address;
    if (v.isValid()) {
        LOG_WARN() << "Receiver setting HardwareAddress is not six hexadecimal bytes; making a new one";
    }
    address.resize(6);
    // Without random bytes the result is empty and nothing is stored, so the next call tries
    // again.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(address.data()), 6) != 1)
        return QByteArray();
    // Locally administered, unicast: never a maker's address.
    address[0] = char((uchar(address[0]) & 0xfc) | 0x02);
    QStringList parts;
    // Padded to two digits, 7 as "07", because parseAddress refuses shorter parts when the stored
    // text is read back.
    for (char b : address)
        parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
    store("HardwareAddress", parts.join(QLatin1Char(':')));
    return address;
}

quint16 rtspPort() { return port("RtspPort", 51040); }

quint16 streamPort() { return port("StreamPort", 51030); }

namespace {

// The key is read or made on threads of this file only; whoever needs it
// is called back there. A thread still making a key when the process ends
// is stopped and joined (OpenSSL is left to clean up after it).
struct KeyWaiter {
    // Positive; 0 stands for no ticket.
    int ticket;
    std::function<void(const QByteArray &)> done;
};

struct KeyJob {
    std::string path;
    std::deque<KeyWaiter> waiters;
    // Set under the lock when the thread has no more use for it, so joinFinished() can join while
    // holding the lock.
    bool finished = false;
};

struct KeyMaker {
    std::mutex lock;
    std::condition_variable changed;
    std::list<std::shared_ptr<KeyJob>> jobs; // not yet finished
    std::list<std::pair<std::thread, std::shared_ptr<KeyJob>>> threads;
    int nextTicket = 1;
    int calling = 0; // the ticket whose callback runs now
    std::thread::id callingThread;
    bool held = false;
    // Atomic because keepGoing() and parts of run() read it without the lock. It is never set
    // back.
    std::atomic<bool> abandon{false};

    ~KeyMaker() { stopAll(); }
    // Ends every key thread: a key being made is given up, nothing is stored.
    void stopAll()
    {
        std::list<std::pair<std::thread, std::shared_ptr<KeyJob>>> ending;
        {
            std::lock_guard<std::mutex> guard(lock);
            abandon = true;
            // The threads are moved out and joined without the lock, since run() needs the lock to
            // finish. A second call finds the list empty, so both exit handlers may call this.
            ending.swap(threads);
        }
        changed.notify_all();
        for (auto &t : ending)
            t.first.join();
    }
    void joinFinished()
    {
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->second->finished) {
                it->first.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    void run(const std::shared_ptr<KeyJob> &job);
};

void stopKeyThreads();

KeyMaker &maker()
{
    // The key threads end before OpenSSL is cleaned up at exit, whichever
    // of the two exit handlers comes first.
    static KeyMaker *m = [] {
        OPENSSL_init_crypto(0, nullptr);
        static KeyMaker made;
        OPENSSL_atexit(stopKeyThreads);
        return &made;
    }();
    return *m;
}

void stopKeyThreads() { maker().stopAll(); }

int keepGoing(void *) { return maker().abandon ? 0 : 1; }

void KeyMaker::run(const std::shared_ptr<KeyJob> &job)
{
    {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [this] { return !held || abandon; });
    }
    int created = 0;
    // Runs without the lock, so more waiters can join the job while the key is being made.
    char *text = abandon ? nullptr
                         : raop_key_file_read_or_create_stoppable(job->path.c_str(), &created, keepGoing, nullptr);
    QByteArray pem;
    if (text) {
        pem = QByteArray(text);
        OPENSSL_cleanse(text, std::strlen(text));
        std::free(text);
    }
    // After a stop an empty key means that it was given up, not that the file failed.
    if (!abandon) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(job->path));
        if (pem.isEmpty()) {
            LOG_WARN() << "Receiver key file" << path << "cannot be read or made";
        } else if (created) {
            LOG_INFO() << "Receiver key made in" << path;
        }
    }
    std::unique_lock<std::mutex> l(lock);
    while (!job->waiters.empty() && !abandon) {
        KeyWaiter w = std::move(job->waiters.front());
        job->waiters.pop_front();
        // Noted under the same lock as the removal from the queue, so cancelKeyWait() finds a
        // ticket either queued or being called. The lock is then dropped so that the callback may
        // use these functions itself.
        calling = w.ticket;
        callingThread = std::this_thread::get_id();
        l.unlock();
        w.done(pem);
        l.lock();
        calling = 0;
        changed.notify_all();
    }
    job->waiters.clear();
    // The lock has been held since the queue was last looked at, so no waiter can join a job that
    // will not call it.
    jobs.remove(job);
    job->finished = true;
    l.unlock();
    // The key text is wiped here, so a callback must not keep a pointer into it.
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
}

// The running job for path, or a new one; null when no thread can be had.
std::shared_ptr<KeyJob> jobFor(KeyMaker &m, const std::string &path)
{
    // The caller holds m.lock. A finished job is no longer listed, so a later request starts a new
    // one, which reads the file again.
    for (const auto &j : m.jobs)
        if (j->path == path)
            return j;
    m.joinFinished();
    auto job = std::make_shared<KeyJob>();
    job->path = path;
    try {
        // The new thread first takes the lock held here, so it cannot remove the job before it is
        // listed below.
        m.threads.emplace_back(std::thread([&m, job] { m.run(job); }), job);
    } catch (const std::system_error &) {
        LOG_WARN() << "Receiver key: no thread to make it on";
        return nullptr;
    }
    m.jobs.push_back(job);
    return job;
}

} // namespace

void prepareKey()
{
    const std::string path = QFile::encodeName(keyFilePath()).toStdString();
    KeyMaker &m = maker();
    std::lock_guard<std::mutex> guard(m.lock);
    // No waiter is added: the job's use is that the file exists afterwards, or that a later
    // whenKeyReady() joins it.
    if (!m.abandon)
        jobFor(m, path);
}

int whenKeyReady(std::function<void(const QByteArray &pem)> done)
{
    const std::string path = QFile::encodeName(keyFilePath()).toStdString();
    KeyMaker &m = maker();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        if (m.abandon)
            return 0;
        if (const std::shared_ptr<KeyJob> job = jobFor(m, path)) {
            const int ticket = m.nextTicket++;
            if (m.nextTicket <= 0)
                m.nextTicket = 1;
            job->waiters.push_back({ticket, std::move(done)});
            return ticket;
        }
    }
    // No thread could be had: the callback gets an empty key on the caller's thread, before the
    // return and outside the lock. When the process is ending, 0 is returned without any call.
    done(QByteArray());
    return 0;
}

void cancelKeyWait(int ticket)
{
    if (ticket <= 0)
        return;
    KeyMaker &m = maker();
    std::unique_lock<std::mutex> l(m.lock);
    for (const auto &job : m.jobs) {
        auto &w = job->waiters;
        for (auto it = w.begin(); it != w.end(); ++it) {
            if (it->ticket == ticket) {
                w.erase(it);
                return;
            }
        }
    }
    // Waits out a callback already running, so its captured data can be released after the return.
    // From inside a callback that wait would never end, so it is skipped.
    if (m.callingThread != std::this_thread::get_id())
        m.changed.wait(l, [&m, ticket] { return m.calling != ticket; });
}

QByteArray readOrCreateKey()
{
    std::promise<QByteArray> made;
    std::future<QByteArray> pem = made.get_future();
    // Ticket 0 has two meanings, and the wait of zero seconds tells them apart: a ready result is
    // the empty key from a missing thread. Not for use inside a key callback, whose thread would
    // have to serve this request too.
    if (whenKeyReady([&made](const QByteArray &text) { made.set_value(text); }) == 0
        && pem.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return QByteArray(); // the process is ending
    return pem.get();
}

void setKeyHeldForTests(bool held)
{
    KeyMaker &m = maker();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        m.held = held;
    }
    m.changed.notify_all();
}

} // namespace airplaysettings
