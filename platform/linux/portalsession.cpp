// The conversation steps and session ends both desktop portals share.
#include "platform/portalsession.h"

#include "kits/logger.h"
#include "platform/linux/portal_dbus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>
#include <QTimer>

namespace platform {

namespace {
// Session Close calls the portal has not answered yet. The portal stores a
// closed session's grant as it closes it and handles calls on threads of its
// own, so a new session asked meanwhile with that grant's token may find no
// grant and show the dialog again.
int closesInFlight = 0;
} // namespace

using portal::bus;
using portal::kPath;
using portal::kRequest;
using portal::kService;
using portal::kSession;

PortalSession::PortalSession(const char *logName, const char *tokenPrefix, bool closeStartRequest, QObject *parent)
    : QObject(parent), m_logName(logName), m_tokenPrefix(tokenPrefix), m_closeStartRequest(closeStartRequest)
{
}

QString PortalSession::nextToken()
{
    return QString::fromLatin1(m_tokenPrefix)
        + QStringLiteral("%1_%2").arg(++m_serial).arg(QRandomGenerator::global()->bounded(1u << 30));
}

void PortalSession::listenForResponse(const QString &path)
{
    if (!m_requestPath.isEmpty())
        bus().disconnect(QLatin1String(kService), m_requestPath, QLatin1String(kRequest), QStringLiteral("Response"),
                         this, SLOT(onResponse(QDBusMessage)));
    m_requestPath = path;
    // Before the call: the answer may come before the call's reply.
    bus().connect(QLatin1String(kService), path, QLatin1String(kRequest), QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
}

bool PortalSession::watchPortal()
{
    if (!bus().isConnected()) {
        LOG_WARN() << m_logName << "no session bus";
        m_state = State::Probing;
        // Still an answer that comes later, as every other one does.
        QMetaObject::invokeMethod(this, [this] { finish(kNoPortal); }, Qt::QueuedConnection);
        return false;
    }
    auto *watcher = new QDBusServiceWatcher(QLatin1String(kService), bus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &PortalSession::onPortalGone);
    return true;
}

void PortalSession::afterEarlierCloses(const std::function<void()> &then, int triesLeft)
{
    m_state = State::Probing;
    if (closesInFlight == 0 || triesLeft <= 0) {
        then();
        return;
    }
    // Bounded: a portal that never answers a Close holds no start for long.
    QTimer::singleShot(20, this, [this, then, triesLeft] {
        if (m_state == State::Probing)
            afterEarlierCloses(then, triesLeft - 1);
    });
}

QVariantMap PortalSession::newRequest(State state)
{
    m_state = state;
    const QString token = nextToken();
    listenForResponse(portal::requestPath(token));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    return options;
}

QVariantMap PortalSession::newSessionRequest()
{
    QVariantMap options = newRequest(State::Creating);
    const QString sessionToken = nextToken();
    options.insert(QStringLiteral("session_handle_token"), sessionToken);
    m_sessionPath = portal::sessionPath(sessionToken);
    bus().connect(QLatin1String(kService), m_sessionPath, QLatin1String(kSession), QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed(QDBusMessage)));
    return options;
}

void PortalSession::call(const char *iface, const char *method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(iface), QLatin1String(method));
    message.setArguments(args);
    const State expected = m_state;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, expected, method](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (m_state != expected)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            LOG_WARN() << m_logName << method << "failed:" << reply.error().name() << reply.error().message();
            finish(kFailed);
            return;
        }
        // Older portals made the request object elsewhere: listen there.
        const QString path = reply.value().path();
        if (path != m_requestPath)
            listenForResponse(path);
    });
}

void PortalSession::onResponse(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (message.path() != m_requestPath || args.size() < 2)
        return;
    if (m_state != State::Creating && m_state != State::SelectingDevices && m_state != State::SelectingSources
        && m_state != State::Starting)
        return;
    answered(args.at(0).toUInt(), portal::readMap(args.at(1)));
}

void PortalSession::endStarted()
{
    m_state = State::Ended;
    m_sessionPath.clear();
    signalClosed();
}

void PortalSession::onSessionClosed(const QDBusMessage &message)
{
    if (message.path() != m_sessionPath)
        return;
    LOG_INFO() << m_logName << "the desktop closed the session";
    if (m_state == State::Started) {
        endStarted();
        return;
    }
    if (m_state != State::Idle && m_state != State::Ended) {
        finish(kFailed);
        return;
    }
    m_state = State::Ended;
    m_sessionPath.clear();
}

void PortalSession::onPortalGone(const QString &, const QString &, const QString &newOwner)
{
    if (!newOwner.isEmpty() || m_state == State::Idle || m_state == State::Ended)
        return;
    LOG_WARN() << m_logName << "the portal left the bus";
    if (m_state == State::Started)
        endStarted();
    else
        finish(kFailed);
}

void PortalSession::finish(int why)
{
    closeSession();
    m_state = State::Ended;
    signalRefused(why);
}

void PortalSession::closeSession()
{
    // A request still to be answered, before the dialog: closed with the session.
    const bool asking = m_state == State::Creating || m_state == State::SelectingDevices
        || m_state == State::SelectingSources || (m_state == State::Starting && m_closeStartRequest);
    if (!m_sessionPath.isEmpty()) {
        // Not made yet while its creation is answered: closed once it is.
        if (m_state == State::Creating && !m_requestPath.isEmpty())
            new portal::LateSessionCloser(m_requestPath, m_sessionPath);
        bus().disconnect(QLatin1String(kService), m_sessionPath, QLatin1String(kSession), QStringLiteral("Closed"),
                         this, SLOT(onSessionClosed(QDBusMessage)));
        // A dialog still open goes with the session. Its request is left to
        // the session where closeStartRequest is false: GNOME's screen-cast
        // backend, told both, destroyed its dialog twice and crashed.
        ++closesInFlight;
        // No parent: the answer may come after this object has gone.
        auto *closing = new QDBusPendingCallWatcher(bus().asyncCall(QDBusMessage::createMethodCall(
            QLatin1String(kService), m_sessionPath, QLatin1String(kSession), QStringLiteral("Close"))));
        QObject::connect(closing, &QDBusPendingCallWatcher::finished, closing, [closing] {
            --closesInFlight;
            closing->deleteLater();
        });
        m_sessionPath.clear();
    }
    if (!m_requestPath.isEmpty()) {
        bus().disconnect(QLatin1String(kService), m_requestPath, QLatin1String(kRequest), QStringLiteral("Response"),
                         this, SLOT(onResponse(QDBusMessage)));
        if (asking)
            bus().asyncCall(QDBusMessage::createMethodCall(QLatin1String(kService), m_requestPath,
                                                           QLatin1String(kRequest), QStringLiteral("Close")));
        m_requestPath.clear();
    }
    sessionClosed();
}

void PortalSession::closeByCaller()
{
    if (m_state == State::Idle || m_state == State::Ended) {
        m_state = State::Ended;
        return;
    }
    const bool wasStarted = m_state == State::Started;
    closeSession();
    m_state = State::Ended;
    if (wasStarted)
        LOG_INFO() << m_logName << "session closed";
}

} // namespace platform
