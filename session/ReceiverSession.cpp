/*
 * Owns the workers behind a receiver connection: the heartbeat, the control session or keep-alive,
 * the screen cast, the file push and the goodbye threads. open starts the connection's workers and
 * close ends them, while a cast has its own startCast and stopCast. Each restartable worker has a
 * generation counter, raised on start and stop, and its signals carry the number they were
 * connected with, so a late one from an ended worker is dropped. A cast of the desktop may first
 * need the user's grant; the answer continues in screenGranted or screenRefused.
 */
#include "session/ReceiverSession.h"

#include "connection/Messenger.h"
#include "connection/commandport.h"
#include "connection/desktop_connect_manager_old.h"
#include "connection/desktop_heartbeat.h"
#include "kits/logger.h"
#include "kits/singlefileserver.h"
#include "mirror/capture/desktoppicture.h"
#include "mirror/stream/MirrorStateManager.h"
#include "mirror/stream/desktop_rtsp.h"
#include "mirror/stream/mirrorstatus.h"
#include "app/settings.h"
#include "app/windowgrant.h"
#include "platform/remotedesktop.h"
#include "platform/screencapture.h"
#include "platform/screencast.h"
#include "platform/types.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
// An IPv4 address mapped into IPv6 as its plain form.
QString plainAddress(const QHostAddress &a)
{
    // Qt sets the flag when the address has an IPv4 form; a true IPv6 address keeps its own
    // notation.
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : a.toString();
}
} // namespace

ReceiverSession::ReceiverSession(QObject *parent) : QObject(parent)
{
    // Queued connections can carry a ReceiverReport only once its type is registered.
    qRegisterMetaType<ReceiverReport>();
}

ReceiverSession::~ReceiverSession()
{
    stopCast();
    endReceiverInput();
    m_goodbyes.stopAll();
    // stopCast leaves this object alive so that stoppedByReceiver can still be asked afterwards;
    // it goes here or at the next createCast.
    delete m_castState;
    endFilePush();
    if (m_messenger) {
        disconnect(m_messenger, nullptr, this, nullptr);
        m_messenger->dealDisconnect();
        delete m_messenger;
    }
    endKeepAlive();
    endHeartbeat();
}

void ReceiverSession::open(const ConnectResult &result, const std::function<void()> &heartbeatStarted)
{
    // A second connect result must not leave the first session's workers
    // running and reporting.
    endKeepAlive();
    endControlSession();
    startHeartbeat(result.ip);
    // The callback runs between the heartbeat's start and that of the control session or
    // keep-alive, so the caller can act before either of those reports.
    if (heartbeatStarted)
        heartbeatStarted();
    if (result.isPro)
        startControlSession(result.ip);
    else
        startKeepAlive(result.ip);
}

// A running cast is not stopped here, and endHeartbeat then leaves its input session alone too;
// ending the cast takes stopCast.
void ReceiverSession::close()
{
    endControlSession();
    endKeepAlive();
    endHeartbeat();
    endFilePush();
}

void ReceiverSession::startHeartbeat(const QString &ip)
{
    endHeartbeat();
    const quint64 beat = ++m_heartbeatGeneration;
    m_heartbeat = new desktop_heartbeat(commandport::addressBytes(ip).constData());
    connect(m_heartbeat, &desktop_heartbeat::signalCmdFromAirplay, this, [this, beat](int state) {
        if (beat == m_heartbeatGeneration && m_heartbeat)
            emit heartbeatState(state);
    }, Qt::QueuedConnection);
    m_heartbeat->startWork();
}

void ReceiverSession::endHeartbeat()
{
    // A running cast may still be using the input session, so the session outlives the heartbeat
    // in that case.
    if (!isCasting())
        endReceiverInput();
    ++m_heartbeatGeneration;
    if (!m_heartbeat)
        return;
    desktop_heartbeat *heartbeat = m_heartbeat;
    // The member is cleared before the worker is stopped, so whatever runs meanwhile finds no
    // heartbeat.
    m_heartbeat = nullptr;
    disconnect(heartbeat, nullptr, this, nullptr);
    heartbeat->stopWork();
    delete heartbeat;
}

void ReceiverSession::setHeartbeatCasting(bool casting)
{
    if (m_heartbeat)
        m_heartbeat->setStatus(casting);
}

void ReceiverSession::startControlSession(const QString &ip)
{
    endControlSession();
    const quint64 session = ++m_controlGeneration;
    m_messenger = new Messenger(ip);
    // All three signal overloads pass through this one check. The session number also goes into
    // the report, so a listener that handles it later can tell which session it came from.
    const auto relay = [this, session](ReceiverReport r) {
        r.session = session;
        if (session == m_controlGeneration)
            emit report(r);
    };
    connect(m_messenger, qOverload<short>(&Messenger::signalCmd), this,
            [relay](short code) { relay(ReceiverReport::decode(code)); });
    connect(m_messenger, qOverload<short, short>(&Messenger::signalCmd), this,
            [relay](short code, short value) { relay(ReceiverReport::decode(code, value)); });
    connect(m_messenger, qOverload<short, QString>(&Messenger::signalCmd), this,
            [relay](short code, QString text) { relay(ReceiverReport::decode(code, text)); });
}

void ReceiverSession::endControlSession()
{
    // The counter rises even without a messenger, which invalidates reports of any earlier
    // session.
    ++m_controlGeneration;
    if (!m_messenger)
        return;
    Messenger *messenger = m_messenger;
    m_messenger = nullptr;
    // Disconnected before dealDisconnect, so that nothing the messenger emits while ending is
    // relayed as a report.
    disconnect(messenger, nullptr, this, nullptr);
    messenger->dealDisconnect();
    // Possibly inside one of its own signals.
    messenger->deleteLater();
}

void ReceiverSession::startKeepAlive(const QString &ip)
{
    endKeepAlive();
    const quint64 run = ++m_keepAliveGeneration;
    m_keepAlive = new desktop_connect_manager_old(ip);
    // A code still queued from a keep-alive that has ended (a 1 after the
    // Disconnect, a 2 or 3 of the session before) is dropped.
    connect(m_keepAlive, &desktop_connect_manager_old::report_status_signal, this, [this, run](int code) {
        if (run != m_keepAliveGeneration || !m_keepAlive) {
            LOG_DEBUG() << "code of an ended keep-alive dropped:" << code;
            return;
        }
        emit keepAliveState(code);
    }, Qt::QueuedConnection);
    // Started after the connection is made, so that its first code is not missed.
    m_keepAlive->startWork();
}

void ReceiverSession::endKeepAlive()
{
    ++m_keepAliveGeneration;
    if (!m_keepAlive)
        return;
    desktop_connect_manager_old *keepAlive = m_keepAlive;
    m_keepAlive = nullptr;
    disconnect(keepAlive, nullptr, this, nullptr);
    keepAlive->stopWork();
    delete keepAlive;
}

bool ReceiverSession::startCast(const QString &ip, HWND window, bool noCursorChannel, bool restart,
                                bool storedGrantOnly)
{
    // False means a cast was already under way. In the other cases the result is true, even for a
    // restart that is refused, and the outcome arrives through castStatus.
    if (isCasting())
        return false;
    const bool pickedWindow = window == platform::kWindowPickedOnDesktop;
    const bool wholeDesktop = window == 0 || window == platform::desktopWindow();
    // A kept screen whose stream has just ended (its report still on the way
    // here) is no screen to cast.
    if (m_screen && m_screen->hasEnded() && !m_cast) {
        LOG_INFO() << "screen cast: the kept screen's stream has ended";
        closeScreen();
    }
    // A particular window given by its handle does not go through the desktop's dialog; a picked
    // window does, and the whole desktop where the platform requires it.
    const bool throughDesktop = pickedWindow || (wholeDesktop && platform::screenThroughDesktop());
    // A kept stream of another target (the screen, or a picked window) is not this cast's.
    if ((m_screen || m_portal) && (!throughDesktop || m_screenIsWindow != pickedWindow))
        closeScreen();
    // Set after the test above, which needs the old value to compare the kept stream with the new
    // target. A kept screen is reused for another whole-desktop cast, but closed when a picked
    // window is wanted.
    m_screenIsWindow = pickedWindow;
    // With a kept stream, or with no need for one, the cast starts at once; otherwise the portal
    // has to be asked first.
    if (!throughDesktop || m_screen) {
        createCast(ip, window, noCursorChannel);
        return true;
    }
    const quint64 generation = ++m_castGeneration;
    if (restart) {
        // A restart asks the user nothing: without the granted screen it ends.
        LOG_INFO() << "screen cast: no granted screen left for the restart";
        postCastStatus(generation, MirrorScreenRefused);
        return true;
    }
    m_askingScreen = true;
    // The arguments are kept because the user's answer comes long after this call returns;
    // screenGranted creates the cast from them.
    m_askedCast = AskedCast{ip, window, noCursorChannel};
    m_portal = std::make_unique<platform::ScreenCastPortal>();
    platform::ScreenCastPortal *portal = m_portal.get();
    // Each handler compares its portal with the current one, so a signal from a portal that was
    // replaced or closed has no effect.
    connect(portal, &platform::ScreenCastPortal::started, this, [this, portal](const platform::ScreenCastGrant &g) {
        if (portal == m_portal.get())
            screenGranted(g);
    });
    connect(portal, &platform::ScreenCastPortal::refused, this, [this, portal](int why) {
        if (portal == m_portal.get())
            screenRefused(why);
    });
    connect(portal, &platform::ScreenCastPortal::closed, this, [this, portal] {
        if (portal == m_portal.get())
            screenEnded();
    });
    portal->setAskWithoutToken(!storedGrantOnly);
    if (pickedWindow) {
        LOG_INFO() << "screen cast: asking the desktop for a window";
        portal->setSource(platform::SourceWindow);
        // The window and the screen have separate stored tokens, so a grant for one does not
        // replace the other's.
        portal->start(m_screenCastParent, readScreenCastWindowToken());
    } else {
        // The virtual monitor is a preference: screenGranted checks what was really given.
        if (readExtendScreenEnable() != 0)
            portal->preferVirtual();
        LOG_INFO() << "screen cast: asking the desktop for the screen" << (storedGrantOnly ? "(its stored grant only)" : "");
        portal->start(m_screenCastParent, readScreenCastToken());
    }
    return true;
}

void ReceiverSession::createCast(const QString &ip, HWND window, bool noCursorChannel)
{
    // Each cast gets a fresh state, so the previous cast's mirrorAllowed does not carry over.
    delete m_castState;
    m_castState = new MirrorStateManager(ip);
    const QByteArray address = commandport::addressBytes(ip);
    if (window == platform::kWindowPickedOnDesktop) {
        // The cast's picture is the window's stream, whole; no receiver input for it.
        m_cast = new desktop_rtsp(address.constData(), platform::desktopWindow(), noCursorChannel);
        m_cast->setScreenCast(m_screen);
        m_cast->setScreenCastIsWindow(true);
    } else {
        m_cast = new desktop_rtsp(address.constData(), window, noCursorChannel);
        if (window == 0 || window == platform::desktopWindow()) {
            m_cast->setScreenCast(m_screen);
            if (platform::screenThroughDesktop()) {
                // The input session is created once and shared by later casts of the connection,
                // until endReceiverInput drops it.
                if (!m_desktopInput) {
                    m_desktopInput = std::make_shared<platform::RemoteDesktopInput>(m_screenCastParent);
                    // The cast shares ownership of the input, so the callback may run after this
                    // session is gone; the QPointer then reads null. Comparing the input pointer
                    // drops a refusal from one already replaced.
                    QPointer<ReceiverSession> self(this);
                    platform::RemoteDesktopInput *input = m_desktopInput.get();
                    m_desktopInput->setRefusedCallback([self, input](int why) {
                        // The user's own No needs no word; a desktop without input does.
                        if (self && self->m_desktopInput.get() == input
                            && why != platform::RemoteDesktopPortal::Cancelled)
                            emit self->receiverInputUnavailable();
                    });
                }
                m_cast->setDesktopInput(m_desktopInput);
            }
        }
    }
    // Before the start, so that no early status is lost. A status queued
    // before this cast was stopped is still delivered after the disconnect
    // and the deletion: the tag drops it.
    const quint64 generation = ++m_castGeneration;
    connect(m_cast, &desktop_rtsp::notifyStatus, this, [this, generation](int code) {
        if (generation != m_castGeneration || !m_cast) {
            LOG_DEBUG() << "status of an ended cast dropped:" << code;
            return;
        }
        emit castStatus(code);
    }, Qt::QueuedConnection);
    m_cast->startRTSP();
    setHeartbeatCasting(true);
}

void ReceiverSession::postCastStatus(quint64 generation, int code)
{
    // Queued rather than emitted directly, so that startCast has returned before the listener
    // hears the status. Posted with generation 7, it is dropped if stopCast has made the counter 8
    // by then.
    QMetaObject::invokeMethod(this, [this, generation, code] {
        if (generation != m_castGeneration) {
            LOG_DEBUG() << "status of an ended cast dropped:" << code;
            return;
        }
        emit castStatus(code);
    }, Qt::QueuedConnection);
}

void ReceiverSession::screenGranted(const platform::ScreenCastGrant &grant)
{
    // The stored tokens are the screen's and the window's; a virtual monitor has none.
    const bool virtualMonitor = m_portal->usedVirtual();
    if (!virtualMonitor)
        keepToken(m_portal->restoreToken());
    // Asked for the extended screen, given the whole screen: the cast is that.
    const bool extendGivenUp = !m_screenIsWindow && readExtendScreenEnable() != 0 && !virtualMonitor;
    // The setting is switched off because the desktop gave an ordinary screen, and the listener is
    // told below.
    if (extendGivenUp)
        saveExtendScreenEnable(false);
    auto stream = std::make_shared<platform::ScreenCastStream>(m_portal->takePipeWireFd(), grant);
    if (!stream->isOpen()) {
        // A grant whose stream cannot be opened ends the same way as a refusal, with the portal
        // closed and a refused status.
        screenRefused(platform::ScreenCastPortal::Failed);
        return;
    }
    m_screen = stream;
    // The annotation's pictures come from it while it is shared.
    desktoppicture::offerScreen(stream);
    // The stream's thread reports its end; the session hears it here.
    QPointer<ReceiverSession> self(this);
    platform::ScreenCastStream *raw = stream.get();
    // This runs on the stream's thread, so it does no more than queue a call to the session's. The
    // raw pointer is compared and not dereferenced, so a stream already replaced is recognised
    // even after its deletion.
    stream->setEndedCallback([self, raw] {
        QMetaObject::invokeMethod(self, [self, raw] {
            if (self && self->m_screen.get() == raw)
                self->screenEnded();
        }, Qt::QueuedConnection);
    });
    m_askingScreen = false;
    const AskedCast asked = m_askedCast;
    createCast(asked.ip, asked.window, asked.noCursorChannel);
    // Posted after createCast because that call raises m_castGeneration; a status tagged earlier
    // would be dropped as belonging to an ended cast.
    if (extendGivenUp)
        postCastStatus(m_castGeneration, MirrorExtendedScreenUnavailable);
}

void ReceiverSession::screenRefused(int why)
{
    LOG_INFO() << "screen cast: the desktop did not let the" << (m_screenIsWindow ? "window" : "screen")
               << "be shared (" << why << ")";
    // The token is stored on a refusal as well, and has to be read before closeScreen deletes the
    // portal.
    if (m_portal && !m_portal->usedVirtual())
        keepToken(m_portal->restoreToken());
    m_askingScreen = false;
    closeScreen();
    postCastStatus(m_castGeneration, MirrorScreenRefused);
}

void ReceiverSession::screenEnded()
{
    LOG_INFO() << "screen cast: the desktop ended the" << (m_screenIsWindow ? "window's" : "screen's") << "sharing";
    // This gives up the stream but leaves m_cast in place; the status posted next tells the owner
    // why the sharing ended. m_screenIsWindow is untouched by closeScreen and can still choose the
    // code.
    closeScreen();
    // Between a lost cast and its restart there is nothing to end: the
    // restart finds no screen and is refused.
    if (m_cast)
        postCastStatus(m_castGeneration, m_screenIsWindow ? MirrorSharedWindowClosed : MirrorScreenEnded);
}

// Settings are written when the token differs from the stored one, not on each grant.
void ReceiverSession::keepToken(const QString &token)
{
    if (m_screenIsWindow) {
        if (token != readScreenCastWindowToken())
            saveScreenCastWindowToken(token);
    } else if (token != readScreenCastToken()) {
        saveScreenCastToken(token);
    }
}

void ReceiverSession::closeScreen()
{
    if (m_screen) {
        // The callback is removed first, so that closing the stream on purpose is not reported as
        // the desktop ending it.
        m_screen->setEndedCallback({});
        // The cast's session held it too; once that has gone, this ends the stream.
        m_screen.reset();
    }
    if (m_portal) {
        m_portal->close();
        m_portal.reset();
    }
}

void ReceiverSession::endReceiverInput()
{
    if (!m_desktopInput)
        return;
    LOG_INFO() << "remote desktop: the connection's input session ends";
    m_desktopInput->end();
    m_desktopInput.reset();
}

void ReceiverSession::releaseScreen()
{
    // A screen in use by a cast, or still being asked for, is kept; releasing applies to one left
    // over from stopCast with keepScreen.
    if (m_cast || m_askingScreen)
        return;
    if (m_screen || m_portal) {
        LOG_INFO() << "screen cast: the kept screen is given back";
    }
    closeScreen();
}

void ReceiverSession::stopCast(bool keepScreen)
{
    // Raised before anything else, so that statuses already queued, including refusals posted by
    // postCastStatus, are dropped.
    ++m_castGeneration;
    if (m_askingScreen) {
        // The dialog goes with the portal's session.
        m_askingScreen = false;
        // An unanswered request is closed even when keepScreen is set, as there is no granted
        // screen to keep yet.
        closeScreen();
    }
    if (m_cast) {
        desktop_rtsp *cast = m_cast;
        // Cleared first: a status still queued from this cast finds none.
        m_cast = nullptr;
        disconnect(cast, nullptr, this, nullptr);
        cast->stopRTSP();
        delete cast;
    }
    // With keepScreen the stream stays in m_screen, so that the next startCast for the same target
    // can go on without asking the user.
    if (!keepScreen)
        closeScreen();
    setHeartbeatCasting(false);
}

bool ReceiverSession::pauseCast()
{
    if (m_cast)
        m_cast->pauseMirror();
    // True means there was a cast to pause, not that the receiver has confirmed it.
    return m_cast != nullptr;
}

bool ReceiverSession::resumeCast()
{
    if (m_cast)
        m_cast->resumeMirror();
    return m_cast != nullptr;
}

bool ReceiverSession::isPaused() const
{
    return m_cast && m_cast->isPaused();
}

bool ReceiverSession::stoppedByReceiver() const
{
    // Still answers for the last cast after stopCast, and is false before the first one.
    return m_castState && m_castState->mirrorAllowed.load() == 0;
}

void ReceiverSession::sayGoodbye(const QString &ip, const QString &clientName)
{
    // The request is built on the calling thread and captured by value with the address, so the
    // worker touches no member of the session.
    const QByteArray request = commandport::goodbyeRequest(clientName);
    m_goodbyes.start(QStringLiteral("goodbye"), [ip, request] {
        QThread *self = QThread::currentThread();
        // Created inside the worker, because a QTcpSocket must be used on the thread it belongs
        // to.
        QTcpSocket socket;
        socket.connectToHost(ip, commandport::kPort);
        // Waited for in short steps, so that a quit need not wait the whole
        // time (waitForConnected would give the attempt up at its first step).
        QEventLoop loop;
        QTimer step;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        // Every 20 ms the wait checks for an interruption and for the limit of 3,000 ms, so a quit
        // is noticed within about one step.
        QObject::connect(&step, &QTimer::timeout, &loop, [&] {
            if (self->isInterruptionRequested() || waited.elapsed() >= 3000)
                loop.quit();
        });
        step.start(20);
        // If the attempt has already failed or succeeded, its signal has passed and the loop would
        // wait out the whole limit; it is entered only while the outcome is open.
        if (socket.state() != QAbstractSocket::UnconnectedState && socket.state() != QAbstractSocket::ConnectedState)
            loop.exec();
        step.stop();
        if (self->isInterruptionRequested()) {
            LOG_DEBUG() << "goodbye dropped: the window is closing";
        } else if (socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(request);
            socket.flush();
            // The worker has no event loop running now, so it waits here for the bytes to leave
            // before closing.
            socket.waitForBytesWritten(1000);
        }
        socket.close();
    });
}

bool ReceiverSession::startWebServer(const QString &host)
{
    // The old server goes first, which frees its port for the search below.
    m_webServer.reset();
    auto server = std::make_unique<SingleFileServer>();
    // The search begins at the last port that worked. If 9000 is taken and 9001 is free, 9001 is
    // stored and the next push starts there.
    for (int port = m_webServerPort; port <= 65535; ++port) {
        if (server->start(host, port)) {
            m_webServerPort = port;
            m_webServer = std::move(server);
            LOG_DEBUG() << "ReceiverSession::startWebServer" << host << "port" << port;
            return true;
        }
    }
    LOG_WARN() << "ReceiverSession::startWebServer: no free port from" << m_webServerPort;
    return false;
}

void ReceiverSession::endFilePush()
{
    LOG_DEBUG() << "ReceiverSession::endFilePush" << (m_filePushSocket ? "a push was open" : "");
    // Both may already be gone: resetting an empty pointer and deleting a null one do nothing, so
    // repeated calls are harmless.
    m_webServer.reset();
    delete m_filePushSocket;
    m_filePushSocket = nullptr;
}

bool ReceiverSession::pushFile(const QString &ip, const QString &path, const QString &type)
{
    // The earlier push is over: its server goes with its socket.
    endFilePush();
    m_filePushSocket = new QTcpSocket();
    m_filePushSocket->connectToHost(ip, commandport::kPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    LOG_DEBUG() << "CONNECT 8121";
    // This blocks the calling thread for up to 4 seconds. On failure the socket stays in the
    // member until the next endFilePush frees it.
    if (!m_filePushSocket->waitForConnected(4000))
        return false;
    m_filePushSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The socket's local address is the one this PC uses towards the receiver, so the file server
    // listens where the receiver can reach it. It is known only once connected.
    if (!startWebServer(plainAddress(m_filePushSocket->localAddress())))
        return false;
    // startWebServer may have moved on to another port, so the announcement is made from the
    // stored port after it has succeeded.
    m_filePushSocket->write(commandport::fileServerAnnouncement(m_webServerPort));
    m_filePushSocket->flush();
    QThread::msleep(200);

    const QByteArray command = commandport::openFileRequest(path, type);
    // The file is registered before the open command is sent, so it is already available when the
    // receiver asks for it.
    m_webServer->serve(QByteArray("/") + commandport::encodedFilePath(path), path, type,
                       plainAddress(m_filePushSocket->peerAddress()));
    m_filePushSocket->write(command);
    m_filePushSocket->flush();
    LOG_DEBUG() << "send openfile " << command;
    // True means the command was handed to the socket; the receiver's answer is not awaited.
    // Server and socket stay open until endFilePush so that the file can be fetched.
    return true;
}
