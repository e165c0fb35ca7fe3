// The screen-cast portal's conversation: CreateSession, SelectSources, Start,
// OpenPipeWireRemote, each answered asynchronously (the Request objects'
// Response signal, or the method's reply).
#include "platform/screencast.h"

#include "kits/logger.h"
#include "platform/linux/portal_dbus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Walks the desktop portal through the steps that grant one screen stream and leaves a PipeWire
// descriptor for it. start() leads to probe(), which picks the source type and cursor mode from
// the portal's properties; createSession(), selectSources() and startSession() then send one
// request each, and answered() reads m_state to choose the next. openRemote() fetches the
// descriptor last, and started() hands out the grant. A run that cannot go on ends in finish()
// with the reason. m_offeredToken is the token sent to the portal, m_token the one left to keep
// afterwards.
const char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
using portal::kPath;
using portal::kProperties;
using portal::kResponseCancelled;
using portal::kResponseOk;
using portal::kService;
using portal::bus;
using portal::readPoint;
using portal::unwrap;

} // namespace

// Once `all` is set, single areas add nothing. An area inside one already listed is dropped: after
// 0,0 100x100, a 20x20 area at 10,10 changes nothing. The reverse is not merged, so a larger area
// is added beside the small ones it covers.
void PictureDamage::add(const QRect &r)
{
    if (all || r.isEmpty())
        return;
    for (int i = 0; i < count; ++i) {
        if (rects[i].contains(r))
            return;
    }
    // A full list turns into "everything changed": too much is redrawn then, but no change is
    // lost.
    if (count == kMaxRects) {
        setAll();
        return;
    }
    rects[count++] = r;
}

// Takes the first offered mode in the order metadata, embedded, hidden. Metadata comes first
// because it delivers the pointer apart from the picture, so it can move without a new picture. 0
// means that none of the three is offered; probe() handles that case.
uint chooseScreenCastCursorMode(uint available)
{
    if (available & CursorMetadata)
        return CursorMetadata;
    if (available & CursorEmbedded)
        return CursorEmbedded;
    if (available & CursorHidden)
        return CursorHidden;
    return 0;
}

// The token is read before the streams, so it reaches the caller even when the streams are missing
// or malformed and `ok` stays false.
ScreenCastStart readScreenCastStart(const QVariantMap &results)
{
    ScreenCastStart out;
    const QVariant token = unwrap(results.value(QStringLiteral("restore_token")));
    if (token.type() == QVariant::String)
        out.restoreToken = token.toString();
    const QVariant streams = unwrap(results.value(QStringLiteral("streams")));
    if (streams.userType() != qMetaTypeId<QDBusArgument>())
        return out;
    const QDBusArgument arg = streams.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType)
        return out;
    int count = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        uint node = 0;
        QVariantMap props;
        arg.beginStructure();
        arg >> node >> props;
        arg.endStructure();
        // Further streams are still extracted in full, since that is what moves the argument on to
        // the end of the array; only the first fills the grant.
        if (++count > 1)
            continue;
        out.grant.node = node;
        int x = 0, y = 0;
        if (readPoint(props.value(QStringLiteral("position")), &x, &y))
            out.grant.position = QPoint(x, y);
        int w = 0, h = 0;
        // A missing or empty size leaves the grant's size untouched; it does not make the answer a
        // failure.
        if (readPoint(props.value(QStringLiteral("size")), &w, &h) && w > 0 && h > 0)
            out.grant.size = QSize(w, h);
    }
    arg.endArray();
    // Exactly one stream with a real node counts. Two streams give count 2 and a refusal, although
    // the first one was read.
    out.ok = count == 1 && out.grant.node != 0;
    return out;
}

ScreenCastPortal::ScreenCastPortal(QObject *parent)
    : PortalSession("screen cast:", "nortavia", false, parent)
{
    static_assert(NoPortal == kNoPortal && Failed == kFailed, "the shared refusals");
    // Lets the grant travel as a signal argument through queued connections.
    qRegisterMetaType<platform::ScreenCastGrant>();
}

ScreenCastPortal::~ScreenCastPortal()
{
    close();
}

// Works only from Idle; a call during a run or after it started is ignored.
void ScreenCastPortal::start(const QString &parentWindow, const QString &restoreToken)
{
    if (m_state != State::Idle)
        return;
    m_parent = parentWindow;
    m_token = restoreToken;
    m_offeredToken = restoreToken;
    if (!m_askWithoutToken && restoreToken.isEmpty()) {
        // Nothing kept to start without the dialog, which is not to be asked.
        m_state = State::Probing;
        // Queued, so that the caller gets the outcome after start() has returned, as with the
        // answers that come over the bus.
        QMetaObject::invokeMethod(this, [this] { finish(Cancelled); }, Qt::QueuedConnection);
        return;
    }
    if (watchPortal())
        afterEarlierCloses([this] { probe(); });
}

void ScreenCastPortal::probe()
{
    m_state = State::Probing;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                      QLatin1String(kProperties), QStringLiteral("GetAll"));
    get << QLatin1String(kScreenCast);
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The reply may come after the run was ended; it must not revive it.
        if (m_state != State::Probing)
            return;
        const QDBusPendingReply<QVariantMap> reply = *w;
        if (reply.isError()) {
            LOG_WARN() << "screen cast: no screen-cast portal:" << reply.error().name() << reply.error().message();
            finish(NoPortal);
            return;
        }
        const QVariantMap props = reply.value();
        // A property the portal lacks unwraps to 0, so a portal without source types ends below as
        // NoPortal.
        const uint sources = unwrap(props.value(QStringLiteral("AvailableSourceTypes"))).toUInt();
        const uint cursors = unwrap(props.value(QStringLiteral("AvailableCursorModes"))).toUInt();
        LOG_INFO() << "screen cast: the portal offers sources" << sources << "cursor modes" << cursors
                   << "version" << unwrap(props.value(QStringLiteral("version"))).toUInt();
        m_usedVirtual = m_preferVirtual && (sources & SourceVirtual);
        if (m_preferVirtual) {
            LOG_INFO() << "screen cast: an extended screen asked;"
                       << (m_usedVirtual ? "the portal adds a virtual monitor" : "the portal offers none");
        }
        // A kept token belongs to an earlier grant, not to a new virtual monitor. With
        // m_offeredToken empty, the second attempt in answered() is ruled out too.
        if (m_usedVirtual) {
            m_offeredToken.clear();
            m_token.clear();
        }
        const uint wanted = m_usedVirtual ? uint(SourceVirtual) : m_source;
        if (!(sources & wanted)) {
            LOG_WARN() << "screen cast: the portal offers no source of type" << wanted;
            finish(NoPortal);
            return;
        }
        m_cursorMode = chooseScreenCastCursorMode(cursors);
        // A portal that names no known cursor mode is asked for the pointer drawn into the
        // picture.
        if (m_cursorMode == 0)
            m_cursorMode = CursorEmbedded;
        createSession();
    });
}

void ScreenCastPortal::createSession()
{
    call(kScreenCast, "CreateSession", {newSessionRequest()});
}

// Sends the choices probe() made. The type must be picked by the same expression as there, since
// that is the one checked against the portal's offer.
void ScreenCastPortal::selectSources()
{
    QVariantMap options = newRequest(State::SelectingSources);
    options.insert(QStringLiteral("types"), m_usedVirtual ? uint(SourceVirtual) : m_source);
    // One stream only, which is what readScreenCastStart() accepts.
    options.insert(QStringLiteral("multiple"), false);
    options.insert(QStringLiteral("cursor_mode"), m_cursorMode);
    // Asks the portal to keep the grant, which is what lets Start return a restore token.
    options.insert(QStringLiteral("persist_mode"), uint(2));
    if (!m_offeredToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), m_offeredToken);
    call(kScreenCast, "SelectSources", {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), options});
}

// The dialog, if the portal shows one, belongs to m_parent. The answer brings the stream and the
// next token.
void ScreenCastPortal::startSession()
{
    QVariantMap options = newRequest(State::Starting);
    call(kScreenCast, "Start", {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), m_parent, options});
}

void ScreenCastPortal::openRemote()
{
    m_state = State::Opening;
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(kScreenCast),
                                                          QStringLiteral("OpenPipeWireRemote"));
    message << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The run may have ended while the call was under way; the descriptor then goes with the
        // reply and nothing is copied.
        if (m_state != State::Opening)
            return;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) {
            LOG_WARN() << "screen cast: no PipeWire connection:" << reply.error().message();
            finish(Failed);
            return;
        }
        // The descriptor in the reply closes with it: keep a copy of our own.
        m_fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        // From here m_fd is ours: sessionClosed() closes it unless takePipeWireFd() has handed it
        // out before.
        if (m_fd < 0) {
            finish(Failed);
            return;
        }
        // Set before the signal, so that a slot that calls back finds the run started and the
        // descriptor ready.
        m_state = State::Started;
        LOG_INFO() << "screen cast: started, node" << m_grant.node << "size" << m_grant.size << "at"
                   << m_grant.position << "cursor mode" << m_grant.cursorMode;
        emit started(m_grant);
    });
}

// m_state tells which request is answered. Creating is dealt with first, whatever the response;
// after that an OK means SelectSources or Start, and what is left are refusals of those two.
void ScreenCastPortal::answered(uint response, const QVariantMap &results)
{
    if (m_state == State::Creating) {
        if (response != kResponseOk) {
            LOG_WARN() << "screen cast: CreateSession answered" << response;
            finish(response == kResponseCancelled ? Cancelled : Failed);
            return;
        }
        selectSources();
        return;
    }
    if (response == kResponseOk && m_state == State::SelectingSources) {
        startSession();
        return;
    }
    if (response == kResponseOk) {
        const ScreenCastStart start = readScreenCastStart(results);
        // Each Start's token replaces the one kept; none given, none kept.
        m_token = start.restoreToken;
        if (!start.ok) {
            LOG_WARN() << "screen cast: Start gave no single stream";
            finish(Failed);
            return;
        }
        m_grant = start.grant;
        m_grant.cursorMode = m_cursorMode;
        openRemote();
        return;
    }
    if (response == kResponseCancelled) {
        LOG_INFO() << "screen cast: the user did not share the screen";
        finish(Cancelled);
        return;
    }
    LOG_WARN() << "screen cast:" << (m_state == State::SelectingSources ? "SelectSources" : "Start") << "answered"
               << response;
    // Tried once, and only when a token was really sent and the dialog is allowed. The flag is set
    // first, so a second refusal falls through to Failed and cannot loop.
    if (!m_offeredToken.isEmpty() && !m_triedWithoutToken && m_askWithoutToken) {
        // A kept grant the desktop cannot use any more: forget it and ask anew.
        LOG_INFO() << "screen cast: the kept grant was refused; asking again";
        m_triedWithoutToken = true;
        m_offeredToken.clear();
        m_token.clear();
        // The refused session is closed before a new one is asked for, and both tokens are gone,
        // so selectSources() sends none this time.
        closeSession();
        createSession();
        return;
    }
    finish(Failed);
}

void ScreenCastPortal::sessionClosed()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // -1 marks that nothing is held, so a second call closes nothing.
        m_fd = -1;
    }
}

void ScreenCastPortal::close()
{
    closeByCaller();
}

// Ownership passes to the caller, who must close the descriptor or hand it on. A second call gets
// -1.
int ScreenCastPortal::takePipeWireFd()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Blocks the caller for up to 2000 ms the first time. Only a good answer is remembered, an answer
// of 0 included; after a failure 0 is returned and the next call asks again.
uint screenCastSourceTypes()
{
    static bool known = false;
    static uint types = 0;
    if (known)
        return types;
    if (!bus().isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                      QLatin1String(kProperties), QStringLiteral("Get"));
    get << QLatin1String(kScreenCast) << QStringLiteral("AvailableSourceTypes");
    const QDBusMessage reply = bus().call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        LOG_INFO() << "screen cast: no source types:" << reply.errorName();
        return 0;
    }
    types = unwrap(reply.arguments().first()).toUInt();
    known = true;
    return types;
}

} // namespace platform

