/*
 * Drives a GNOME or sway desktop from a test: takes its pictures, moves its pointer, answers the
 * portal's dialogs and lists what video nodes and portal sessions exist on it. NORTAVIA_DESKTOP
 * picks the way: sway is handled with swaymsg, grim and a pointer helper, GNOME over mutter's
 * D-Bus interfaces with frames read by a GStreamer child. The dialog code joins the two halves,
 * finding controls in a picture, clicking them with Pointer and looking again. Monitor numbers are
 * indexes into monitors() throughout. Waiting spins the event loop, which D-Bus signals need to
 * arrive, and failures leave their text in one shared string.
 */
#include "tests/support/desktoprig.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <unistd.h>

namespace desk {

namespace {

// The text of the latest failure. Success does not clear it, so it means something only after a
// call has reported failure. It has no lock.
QString g_error;
// Video nodes this process made for itself (pictures, the pointer's streams).
QSet<quint32> g_ownNodes;

// Returns false so that a bool function can record the reason and leave in one statement;
// functions of other types ignore the result.
bool fail(const QString &why)
{
    g_error = why;
    return false;
}

const char kMutterCast[] = "org.gnome.Mutter.ScreenCast";
const char kMutterRemote[] = "org.gnome.Mutter.RemoteDesktop";
const char kPortal[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";

QString workDir()
{
    const QString w = qEnvironmentVariable("NORTAVIA_TEST_WORK");
    return w.isEmpty() ? QDir::tempPath() : w;
}

// Lets the event loop run for ms (D-Bus signals, process output).
void spin(int ms)
{
    // A nested loop: slots run while the caller is still inside this call, which is how the
    // waiting loops below see their flags change.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A program run to its end; its standard output, or a null array.
QByteArray run(const QString &program, const QStringList &args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, args);
    // A program that could not be started ends here as well, with the same message.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        fail(program + QStringLiteral(" did not finish"));
        return QByteArray();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
        return QByteArray();
    }
    QByteArray out = p.readAllStandardOutput();
    // Callers take a null array as failure, and a program that prints nothing, as grim does when
    // it writes to a file, could give one. An empty array that is not null keeps the two apart.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// Reads through the standard Get call, whose answer wraps the value in one more variant, removed
// at the end. A failure gives an invalid variant, which callers see as an empty string or a
// missing value. Structures and maps come out as a QDBusArgument that the caller has to take
// apart.
QVariant dbusProperty(const QString &service, const QString &path, const QString &iface, const QString &name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << iface << name;
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
        fail(QStringLiteral("property %1.%2: %3").arg(iface, name, r.errorMessage()));
        return QVariant();
    }
    return r.arguments().first().value<QDBusVariant>().variant();
}

// Blocks for up to 20 seconds and returns the reply even when it is an error, so callers check its
// type; the reason is already recorded. No event loop runs meanwhile, so a signal that arrives
// during the call is delivered at the next spin.
QDBusMessage call(const QString &service, const QString &path, const QString &iface, const QString &method,
                  const QList<QVariant> &args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
    m.setArguments(args);
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 20000);
    if (r.type() != QDBusMessage::ReplyMessage)
        fail(QStringLiteral("%1.%2: %3").arg(iface, method, r.errorMessage()));
    return r;
}

QString objectPath(const QDBusMessage &r)
{
    // An error reply becomes an empty path, so a caller can nest the call and test for emptiness
    // alone.
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return QString();
    return r.arguments().first().value<QDBusObjectPath>().path();
}

// Catches a mutter screen-cast stream's node as it is added.
class NodeCatcher : public QObject {
    Q_OBJECT
public:
    explicit NodeCatcher(const QString &streamPath)
        : m_path(streamPath)
    {
        // Subscribing in the constructor matters: the catcher has to exist before the session is
        // started, or the signal could pass unheard.
        QDBusConnection::sessionBus().connect(QString::fromLatin1(kMutterCast), streamPath,
                                              QStringLiteral("org.gnome.Mutter.ScreenCast.Stream"),
                                              QStringLiteral("PipeWireStreamAdded"), this, SLOT(onAdded(uint)));
    }
    ~NodeCatcher() override
    {
        QDBusConnection::sessionBus().disconnect(QString::fromLatin1(kMutterCast), m_path,
                                                 QStringLiteral("org.gnome.Mutter.ScreenCast.Stream"),
                                                 QStringLiteral("PipeWireStreamAdded"), this, SLOT(onAdded(uint)));
    }
    bool wait(int timeoutMs)
    {
        // Node 0 means that none has been announced yet. The signal is delivered only while spin()
        // runs, hence the short slices.
        QDeadlineTimer deadline(timeoutMs);
        while (!m_node && !deadline.hasExpired())
            spin(20);
        return m_node != 0;
    }
    quint32 node() const { return m_node; }
public slots:
    void onAdded(uint node)
    {
        m_node = node;
        // Noted at once, so that videoNodes() leaves out the streams this process opens for
        // itself.
        g_ownNodes.insert(node);
    }

private:
    QString m_path;
    quint32 m_node = 0;
};

// A mutter screen-cast session of monitors (GNOME), optionally tied to a
// remote-desktop session for the pointer.
struct MutterCast {
    QString session;
    // In the order of the connectors given to open(), so streams[n] is the stream of connector n.
    // Pointer::move() relies on this.
    QStringList streams;
    QList<quint32> nodes;
    QString remote; // the remote-desktop session, when tied to one

    // Creates the session, records each connector, starts, and then waits for one node per stream.
    // On failure the members keep what was reached so far, and close(), also run by the
    // destructor, stops the session from there.
    bool open(const QStringList &connectors, bool withRemote, int timeoutMs)
    {
        QVariantMap props;
        if (withRemote) {
            remote = objectPath(call(QString::fromLatin1(kMutterRemote), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                     QString::fromLatin1(kMutterRemote), QStringLiteral("CreateSession")));
            if (remote.isEmpty())
                return false;
            const QString id = dbusProperty(QString::fromLatin1(kMutterRemote), remote,
                                            QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                            QStringLiteral("SessionId"))
                                   .toString();
            if (id.isEmpty())
                return false;
            // This id ties the cast to the remote-desktop session, which lets pointer positions be
            // given relative to one of the cast's streams.
            props.insert(QStringLiteral("remote-desktop-session-id"), id);
        }
        session = objectPath(call(QString::fromLatin1(kMutterCast), QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                                  QString::fromLatin1(kMutterCast), QStringLiteral("CreateSession"), {props}));
        if (session.isEmpty())
            return false;
        std::vector<std::unique_ptr<NodeCatcher>> catchers;
        for (const QString &c : connectors) {
            // Hidden pointer: the picture is the screen's alone.
            QVariantMap opts{{QStringLiteral("cursor-mode"), QVariant::fromValue(uint(0))}};
            const QString stream = objectPath(call(QString::fromLatin1(kMutterCast), session,
                                                   QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                                                   QStringLiteral("RecordMonitor"), {c, opts}));
            if (stream.isEmpty())
                return false;
            streams << stream;
            // One catcher per stream, each in place before Start below; they go away when open()
            // returns.
            catchers.push_back(std::make_unique<NodeCatcher>(stream));
        }
        // A tied cast is started through its remote-desktop session, a lone one through its own.
        const QDBusMessage started = withRemote
            ? call(QString::fromLatin1(kMutterRemote), remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                   QStringLiteral("Start"))
            : call(QString::fromLatin1(kMutterCast), session, QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                   QStringLiteral("Start"));
        if (started.type() != QDBusMessage::ReplyMessage)
            return false;
        for (auto &c : catchers) {
            if (!c->wait(timeoutMs))
                return fail(QStringLiteral("mutter's screen cast gave no PipeWire stream"));
            // Added in connector order, whatever order the signals came in.
            nodes << c->node();
        }
        return true;
    }
    void close()
    {
        // Stopping the remote-desktop session ends the cast tied to it, so only one of the two
        // gets a Stop.
        if (!remote.isEmpty())
            call(QString::fromLatin1(kMutterRemote), remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                 QStringLiteral("Stop"));
        else if (!session.isEmpty())
            call(QString::fromLatin1(kMutterCast), session, QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                 QStringLiteral("Stop"));
        // Cleared so that a second close(), such as the destructor's after an explicit one, sends
        // nothing.
        remote.clear();
        session.clear();
        // PipeWire gives a node's id to a later node again.
        for (quint32 n : nodes)
            g_ownNodes.remove(n);
        nodes.clear();
    }
    ~MutterCast() { close(); }
};

QString connector(int n) { return QStringLiteral("Meta-%1").arg(n); }

// The layout found by the first monitors() call on GNOME, kept because each probe opens a screen
// cast. A later change of the layout is not noticed; an empty result is probed again.
QList<QRect> g_gnomeMonitors;

} // namespace

void FdProcess::setupChildProcess()
{
    // Runs in the child before the program is loaded, so only plain system calls belong here. The
    // descriptor becomes number 3, the one pipewireFrame() names to GStreamer. If it already is 3,
    // dup2 does nothing and leaves close-on-exec set, which is why the flag is cleared separately.
    if (fd >= 0) {
        ::dup2(fd, 3);
        ::fcntl(3, F_SETFD, 0);
    }
}

Desktop current()
{
    // Read anew at each call. "gnome-shell" also counts as Gnome, with gnomeShell() telling the
    // two apart; an unknown or empty value means no desktop.
    const QByteArray d = qgetenv("NORTAVIA_DESKTOP");
    if (d == "gnome" || d == "gnome-shell")
        return Desktop::Gnome;
    if (d == "sway")
        return Desktop::Sway;
    return Desktop::NoDesktop;
}

QString name(Desktop d)
{
    switch (d) {
    case Desktop::Gnome:
        return QStringLiteral("gnome");
    case Desktop::Sway:
        return QStringLiteral("sway");
    case Desktop::NoDesktop:
        break;
    }
    return QStringLiteral("none");
}

bool gnomeShell() { return qgetenv("NORTAVIA_DESKTOP") == "gnome-shell"; }

QString lastError() { return g_error; }

// The place in this list is the monitor number used by the rest of the code. A failure gives an
// empty list, with the reason in lastError().
QList<QRect> monitors()
{
    QList<QRect> out;
    if (current() == Desktop::Sway) {
        const QByteArray json = run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")});
        for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
            const QJsonObject o = v.toObject();
            // Outputs that are switched off take no number.
            if (!o.value(QStringLiteral("active")).toBool())
                continue;
            const QJsonObject r = o.value(QStringLiteral("rect")).toObject();
            out << QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                         r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
        }
        return out;
    }
    if (current() != Desktop::Gnome)
        return out;
    if (!g_gnomeMonitors.isEmpty())
        return g_gnomeMonitors;
    // mutter names its virtual monitors Meta-0, Meta-1, ...; each stream's
    // parameters say where its monitor lies.
    for (int n = 0; n < 8; ++n) {
        MutterCast cast;
        // The first connector that cannot be recorded ends the count. That probe leaves its
        // message in lastError() although the monitors before it were found.
        if (!cast.open({connector(n)}, false, 20000))
            break;
        const QVariant params = dbusProperty(QString::fromLatin1(kMutterCast), cast.streams.first(),
                                             QStringLiteral("org.gnome.Mutter.ScreenCast.Stream"),
                                             QStringLiteral("Parameters"));
        const QDBusArgument arg = params.value<QDBusArgument>();
        QVariantMap map;
        arg >> map;
        // Used when the stream does not tell: monitors of 1920x1080 side by side, so the third one
        // starts at x 3840.
        QPoint pos(n * 1920, 0);
        QSize size(1920, 1080);
        // Reads a structure of two integers. A key missing from the map gives a variant that is no
        // D-Bus argument; then a and b stay as they were and the default above holds.
        auto pair = [](const QVariant &v, int *a, int *b) {
            if (!v.canConvert<QDBusArgument>())
                return false;
            const QDBusArgument s = v.value<QDBusArgument>();
            s.beginStructure();
            s >> *a >> *b;
            s.endStructure();
            return true;
        };
        int a = 0, b = 0;
        if (pair(map.value(QStringLiteral("position")), &a, &b))
            pos = QPoint(a, b);
        if (pair(map.value(QStringLiteral("size")), &a, &b))
            size = QSize(a, b);
        out << QRect(pos, size);
    }
    g_gnomeMonitors = out;
    return out;
}

// Lets a gst-launch pipeline write a single frame of the node to a PNG file and loads that. With
// fd below 0 GStreamer connects to PipeWire by itself; otherwise the child gets fd as its
// connection. The stream has to stay open until this returns, and the result is null on failure.
QImage pipewireFrame(int fd, quint32 node, int timeoutMs, const std::function<void()> &nudge)
{
    static int counter = 0;
    const QString file = QStringLiteral("%1/pwframe-%2-%3.png").arg(workDir()).arg(QCoreApplication::applicationPid()).arg(++counter);
    // A file left from an earlier process with the same number must not pass for the new frame.
    QFile::remove(file);
    FdProcess p;
    p.fd = fd;
    QStringList args{QStringLiteral("-q"), QStringLiteral("pipewiresrc")};
    if (fd >= 0)
        args << QStringLiteral("fd=3");
    // num-buffers=1 makes the pipeline end by itself after one frame, and that end is what the
    // loop below waits for.
    args << QStringLiteral("path=%1").arg(node) << QStringLiteral("num-buffers=1") << QStringLiteral("always-copy=true")
         << QStringLiteral("!") << QStringLiteral("videoconvert") << QStringLiteral("!")
         << QStringLiteral("video/x-raw,format=RGB") << QStringLiteral("!") << QStringLiteral("pngenc")
         << QStringLiteral("compression-level=1") << QStringLiteral("!") << QStringLiteral("filesink")
         << QStringLiteral("location=") + file;
    p.start(QStringLiteral("gst-launch-1.0"), args);
    QDeadlineTimer deadline(timeoutMs);
    QElapsedTimer sinceNudge;
    sinceNudge.start();
    // Waits in slices of 100 ms, so that the deadline, the nudge and this process's own events get
    // their turn in between.
    while (!p.waitForFinished(100)) {
        // waitForFinished also returns false for a process that is not running, for example one
        // that never started; without this check the loop would go on to the deadline.
        if (p.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            p.kill();
            p.waitForFinished(5000);
            fail(QStringLiteral("no frame of node %1 within %2 ms").arg(node).arg(timeoutMs));
            return QImage();
        }
        // A still screen may produce no new frame, so the caller can have something on it changed,
        // at most about every 500 ms.
        if (nudge && sinceNudge.elapsed() >= 500) {
            nudge();
            sinceNudge.restart();
        }
        QCoreApplication::processEvents();
    }
    QImage img(file);
    QFile::remove(file);
    // The file decides, not the exit code: a pipeline that failed to start, crashed or wrote
    // nothing all end in a null image.
    if (img.isNull()) {
        fail(QStringLiteral("gstreamer read no frame of node %1: %2").arg(node).arg(QString::fromLocal8Bit(p.readAllStandardError())));
        return img;
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

QImage monitorPicture(int n, int timeoutMs)
{
    if (current() == Desktop::Sway) {
        const QList<QRect> ms = monitors();
        if (n < 0 || n >= ms.size()) {
            fail(QStringLiteral("no monitor %1").arg(n));
            return QImage();
        }
        const QString file = QStringLiteral("%1/grim-%2.png").arg(workDir()).arg(QCoreApplication::applicationPid());
        // sway's headless outputs count from 1, so monitor 0 is HEADLESS-1. This expects
        // monitors() to list them in that order.
        if (run(QStringLiteral("grim"), {QStringLiteral("-o"), QStringLiteral("HEADLESS-%1").arg(n + 1), file}, timeoutMs).isNull())
            return QImage();
        QImage img(file);
        QFile::remove(file);
        return img.convertToFormat(QImage::Format_RGB32);
    }
    if (current() != Desktop::Gnome) {
        fail(QStringLiteral("no desktop"));
        return QImage();
    }
    MutterCast cast;
    if (!cast.open({connector(n)}, false, timeoutMs))
        return QImage();
    // cast is still open here; its destructor stops the stream once the frame has been read.
    return pipewireFrame(-1, cast.nodes.first(), timeoutMs);
}

QImage areaPicture(const QRect &area, int timeoutMs)
{
    QImage out(area.size(), QImage::Format_RGB32);
    // Parts of the area that lie on no monitor stay black.
    out.fill(Qt::black);
    QPainter painter(&out);
    const QList<QRect> ms = monitors();
    for (int n = 0; n < ms.size(); ++n) {
        const QRect part = ms[n].intersected(area);
        if (part.isEmpty())
            continue;
        const QImage pic = monitorPicture(n, timeoutMs);
        if (pic.isNull())
            return QImage();
        // The target is relative to the area, the source relative to the monitor. For a monitor at
        // (1920,0) and an area from x 1900 to 1999, the part starts at 1920: it is taken from x 0
        // of the monitor's picture and drawn at x 20.
        painter.drawImage(part.topLeft() - area.topLeft(), pic, part.translated(-ms[n].topLeft()));
    }
    return out;
}

// --- the pointer ------------------------------------------------------------

struct Pointer::Impl {
    Desktop desktop = Desktop::NoDesktop;
    bool ok = false;
    // GNOME
    MutterCast cast;
    // The same order as cast.streams, since the connectors were made from this list.
    QList<QRect> monitors;
    // sway
    QProcess helper;

    // Sends one command and waits for its one-line answer, where "ok" is success and other text is
    // the reason for a failure. Answers carry no number, so a command is sent only after the one
    // before was answered.
    bool say(const QByteArray &line)
    {
        helper.write(line + '\n');
        QDeadlineTimer deadline(hangMs);
        QByteArray got;
        while (!deadline.hasExpired()) {
            // Reads only a complete line; half an answer waits for the rest.
            if (helper.canReadLine()) {
                got = helper.readLine().trimmed();
                return got == "ok" || fail(QStringLiteral("virtual pointer: ") + QString::fromLatin1(got));
            }
            // Without this a helper that ended would be waited for until the full 30 seconds were
            // over.
            if (helper.state() != QProcess::Running)
                return fail(QStringLiteral("the virtual pointer ended: ") + QString::fromLocal8Bit(helper.readAllStandardError()));
            helper.waitForReadyRead(100);
        }
        return fail(QStringLiteral("the virtual pointer did not answer"));
    }
    static constexpr int hangMs = 30000;
};

Pointer::Pointer()
    : d(new Impl)
{
    d->desktop = current();
    if (d->desktop == Desktop::Gnome) {
        d->monitors = desk::monitors();
        QStringList connectors;
        for (int n = 0; n < d->monitors.size(); ++n)
            connectors << connector(n);
        // The cast records every monitor although its pictures are not used here: an absolute
        // pointer position is given to mutter relative to a stream.
        d->ok = !connectors.isEmpty() && d->cast.open(connectors, true, Impl::hangMs);
    } else if (d->desktop == Desktop::Sway) {
        QRect layout;
        // The union of the outputs: two of 1920x1080 side by side give 3840x1080, the extent the
        // helper is started with.
        for (const QRect &m : desk::monitors())
            layout |= m;
        // Error text must stay out of standard output, where say() reads the answers.
        d->helper.setProcessChannelMode(QProcess::SeparateChannels);
        d->helper.start(QStringLiteral(NORTAVIA_WLR_POINTER_EXE),
                        {QString::number(layout.width()), QString::number(layout.height())});
        // "hello" is a first round trip, so ok() is true only once the helper has really answered,
        // not merely been started.
        d->ok = !layout.isEmpty() && d->helper.waitForStarted(Impl::hangMs) && d->say("hello");
    } else {
        fail(QStringLiteral("no desktop"));
    }
}

Pointer::~Pointer()
{
    if (d->desktop == Desktop::Sway && d->helper.state() == QProcess::Running) {
        // The end of its input is the helper's signal to finish; it is killed only if it has not
        // done so within 10 seconds.
        d->helper.closeWriteChannel();
        if (!d->helper.waitForFinished(10000))
            d->helper.kill();
        d->helper.waitForFinished(5000);
    }
}

bool Pointer::ok() const { return d->ok; }

bool Pointer::move(const QPoint &p)
{
    if (!d->ok)
        return fail(QStringLiteral("no pointer"));
    if (d->desktop == Desktop::Sway)
        return d->say(QStringLiteral("move %1 %2").arg(p.x()).arg(p.y()).toLatin1());
    for (int n = 0; n < d->monitors.size(); ++n) {
        if (!d->monitors[n].contains(p))
            continue;
        // Mutter wants the position within the stream. On a monitor at (1920,0) the desktop point
        // (2000,100) becomes (80,100), sent with that monitor's stream.
        const QPoint local = p - d->monitors[n].topLeft();
        return call(QString::fromLatin1(kMutterRemote), d->cast.remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                    QStringLiteral("NotifyPointerMotionAbsolute"),
                    {d->cast.streams[n], double(local.x()), double(local.y())})
                   .type()
            == QDBusMessage::ReplyMessage;
    }
    return fail(QStringLiteral("(%1, %2) is on no monitor").arg(p.x()).arg(p.y()));
}

// Sends only one half of a click, so a press needs its own release afterwards. The code goes
// unchanged to either desktop.
bool Pointer::button(int code, bool pressed)
{
    if (!d->ok)
        return fail(QStringLiteral("no pointer"));
    if (d->desktop == Desktop::Sway)
        return d->say(QStringLiteral("button %1 %2").arg(code).arg(pressed ? 1 : 0).toLatin1());
    return call(QString::fromLatin1(kMutterRemote), d->cast.remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                QStringLiteral("NotifyPointerButton"), {code, pressed})
               .type()
        == QDBusMessage::ReplyMessage;
}

bool Pointer::click(const QPoint &p, int code)
{
    if (!move(p))
        return false;
    // The pauses let the desktop deal with the motion before the press, and with the press before
    // the release.
    spin(60);
    if (!button(code, true))
        return false;
    spin(60);
    return button(code, false);
}

bool Pointer::wheel(int steps, bool horizontal)
{
    if (!d->ok)
        return fail(QStringLiteral("no pointer"));
    if (d->desktop == Desktop::Sway)
        return d->say(QStringLiteral("wheel %1 %2").arg(horizontal ? 1 : 0).arg(steps).toLatin1());
    // Axis 0 is the vertical wheel and 1 the horizontal one. The sign of steps is passed on as it
    // is.
    return call(QString::fromLatin1(kMutterRemote), d->cast.remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                QStringLiteral("NotifyPointerAxisDiscrete"), {uint(horizontal ? 1 : 0), steps})
               .type()
        == QDBusMessage::ReplyMessage;
}

bool Pointer::key(quint32 keysym)
{
    if (!d->ok || d->desktop != Desktop::Gnome)
        return fail(QStringLiteral("keys only on GNOME"));
    // A full stroke, press and then release, with a pause after each so that the desktop sees two
    // separate events.
    for (bool pressed : {true, false}) {
        if (call(QString::fromLatin1(kMutterRemote), d->cast.remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                 QStringLiteral("NotifyKeyboardKeysym"), {uint(keysym), pressed})
                .type()
            != QDBusMessage::ReplyMessage)
            return false;
        spin(30);
    }
    return true;
}

bool Pointer::chord(const QList<quint32> &keysyms)
{
    if (!d->ok || d->desktop != Desktop::Gnome)
        return fail(QStringLiteral("keys only on GNOME"));
    QList<QPair<quint32, bool>> steps;
    for (quint32 k : keysyms)
        steps.append({k, true});
    // Released in reverse, as fingers do it: for Ctrl and C the steps are Ctrl down, C down, C up,
    // Ctrl up, so the modifier is held for the whole of the other key.
    for (int i = keysyms.size() - 1; i >= 0; --i)
        steps.append({keysyms.at(i), false});
    for (const auto &step : steps) {
        if (call(QString::fromLatin1(kMutterRemote), d->cast.remote, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                 QStringLiteral("NotifyKeyboardKeysym"), {uint(step.first), step.second})
                .type()
            != QDBusMessage::ReplyMessage)
            return false;
        spin(30);
    }
    return true;
}

// --- GNOME's dialogs ----------------------------------------------------------
//
// The portal's dialogs are GTK windows that mutter shows; nothing but a
// pointer answers them. Their controls are found in the compositor's own
// picture, by what marks them in GNOME's look rather than by where they were
// once seen, so that another size, place or a slower machine finds them too:
//   - Share is the accent-blue button (#3584e4; paler while no monitor is
//     picked: it is disabled), inside a header bar of one flat light grey;
//     that grey, followed to the left and right along a line just above the
//     button, gives the dialog's edges, and Cancel is the header's first
//     button, as far from the left edge as Share is from the right one;
//   - below the header the choices are rows of white (#ffffff, the body is
//     #fafafa), one a monitor in the desktop's order.
// A click is repeated until the picture shows its effect (the first one only
// gives the dialog the focus), within the bound.

namespace {

// The blue #3584e4 is (53,132,228): blue is above 180, it exceeds red by 175, and green is above
// 100. Greys fail because their blue and red are about equal.
bool accent(QRgb c) { return qBlue(c) > 180 && qBlue(c) - qRed(c) > 60 && qGreen(c) > 100; }
// The paler blue of a disabled button has more red, so a red value below 110 marks the enabled
// one, which has 53.
bool accentEnabled(QRgb c) { return accent(c) && qRed(c) < 110; }
bool light(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
// The tolerance holds per channel. White and the body's #fafafa differ by 5, so they are near at
// the default 6 but not at the 2 with which rows are told from the body.
bool near(QRgb a, QRgb b, int tol = 6)
{
    return qAbs(qRed(a) - qRed(b)) <= tol && qAbs(qGreen(a) - qGreen(b)) <= tol && qAbs(qBlue(a) - qBlue(b)) <= tol;
}

// How far right a row's label reaches: its last dark pixel along the lines
// of the row's middle third (the row's left end when none).
int labelEnd(const QImage &img, const QRect &row)
{
    int end = row.left();
    for (int y = row.top() + row.height() / 3; y < row.bottom() - row.height() / 3; ++y) {
        // Goes inwards from the right and stops at the best end so far, so a later line can only
        // push the end further right. The last few pixels, where a border may be, are left out.
        for (int x = row.right() - 4; x > end; --x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) < 128 && qGreen(c) < 128 && qBlue(c) < 128) {
                end = x;
                break;
            }
        }
    }
    return end;
}

// What findDialog() read from one picture. The coordinates are those of that monitor's picture, so
// a click has to add the monitor's place on the desktop.
struct DialogSeen {
    bool found = false;
    QRect share;
    bool shareEnabled = false;
    int left = 0, right = 0, headerBottom = 0, bottom = 0;
    QPoint cancel;
    QList<QRect> rows; // white rows below the header, top-down
    QStringList labels; // how far each row's label reaches
    QString why;
};

// Works on the picture alone: first the Share button, then the header around it, then the rows
// below. If no button fits, found stays false and why says so.
DialogSeen findDialog(const QImage &img)
{
    DialogSeen s;
    const int w = img.width(), h = img.height();
    if (img.isNull()) {
        s.why = QStringLiteral("no picture");
        return s;
    }
    // Looking past an edge gives the edge's own pixel, so the offsets below need no checks of
    // their own.
    auto px = [&](int x, int y) { return img.pixel(qBound(0, x, w - 1), qBound(0, y, h - 1)); };
    // Runs of accent blue along rows, every 4th row: candidates for Share.
    for (int y = 0; y < h && !s.found; y += 4) {
        for (int x = 0; x < w; ++x) {
            if (!accent(px(x, y)))
                continue;
            int x1 = x;
            while (x1 + 1 < w && accent(px(x1 + 1, y)))
                ++x1;
            const int runW = x1 - x + 1;
            // A button's width; shorter blue runs such as small icons, and longer ones such as
            // bars, are passed over.
            if (runW >= 40 && runW <= 260) {
                int top = y, bottom = y;
                const int cx = (x + x1) / 2;
                // Its height along a line left of its label.
                const int side = x + qMax(3, runW / 8);
                while (top > 0 && accent(px(side, top - 1)))
                    --top;
                while (bottom + 1 < h && accent(px(side, bottom + 1)))
                    ++bottom;
                const int bh = bottom - top + 1;
                // A button's height, with the same flat light grey just above
                // and below it, left of it too: a header bar.
                const QRgb above = px(cx, top - 3);
                // Blue of the right size may also occur in a window's content. The equal light
                // grey above, below and to the left is what ties it to a header bar.
                if (bh >= 20 && bh <= 60 && light(above) && near(above, px(cx, bottom + 3), 10)
                    && near(above, px(x - 4, (top + bottom) / 2), 10)) {
                    s.share = QRect(x, top, runW, bh);
                    s.shareEnabled = accentEnabled(px(side, (top + bottom) / 2));
                    const QRgb header = above;
                    // A line just above the button meets neither its label nor its rounded
                    // corners, so the grey can be followed from edge to edge.
                    const int ly = top - 3;
                    int l = x, r = x1;
                    while (l > 0 && near(px(l - 1, ly), header, 10))
                        --l;
                    while (r + 1 < w && near(px(r + 1, ly), header, 10))
                        ++r;
                    s.left = l;
                    s.right = r;
                    int hb = bottom + 3;
                    while (hb < h && near(px(cx, hb), header, 10))
                        ++hb;
                    s.headerBottom = hb;
                    // The gap between Share and the right edge is used again on the left. With the
                    // dialog from x 200 to 785 and Share from 700 to 779, the inset is 6 and the
                    // click goes to 200 + 6 + 24 = 230, inside Cancel.
                    const int inset = r - x1;
                    s.cancel = QPoint(l + inset + qMin(24, runW / 3), (top + bottom) / 2);
                    s.found = true;
                    break;
                }
            }
            // Continues after the run, so the rest of a rejected one is not tried again from each
            // of its pixels.
            x = x1;
        }
    }
    if (!s.found) {
        s.why = QStringLiteral("no Share button seen");
        return s;
    }
    // Rows below the header: bands of lines mostly light but not the body's
    // colour (white, or grey where picked), split by the lines between rows.
    const int width = s.right - s.left + 1;
    // Taken from the picture and not fixed, a little inside the dialog's left edge, where no row
    // reaches.
    const QRgb body = px(s.left + 4, s.headerBottom + 4);
    int bandStart = -1;
    QRgb bandColour = 0;
    int lastBody = s.headerBottom;
    for (int y = s.headerBottom; y < qMin(h, s.headerBottom + 900); ++y) {
        int row = 0;
        // Every second pixel is looked at and counts double, so the sum can be compared with the
        // width. A line belongs to a row when more than half of it is light and not body.
        for (int x = s.left; x <= s.right; x += 2) {
            const QRgb c = px(x, y);
            row += light(c) && !near(c, body, 2) ? 2 : 0;
        }
        const bool isRow = row > width / 2;
        // The body's own colour along its left edge: a white window under
        // the dialog is not the dialog.
        if (light(px(s.left + 2, y)) && near(px(s.left + 2, y), body, 3))
            lastBody = y;
        else if (y - lastBody > 2)
            break; // below the dialog
        // Rows of one list meet at a thin line of another grey: a change of
        // colour, away from any label, ends a row.
        const QRgb mid = px(s.left + width * 3 / 5, y);
        const bool split = bandStart >= 0 && isRow && !near(mid, bandColour, 4);
        if (isRow && bandStart < 0) {
            bandStart = y;
            bandColour = mid;
        }
        // A band is recorded only when a later line ends it; one still open when the loop stops is
        // dropped.
        if ((!isRow || split) && bandStart >= 0) {
            // Bands lower than 16 lines are separators or borders, not choices.
            if (y - bandStart >= 16) {
                // The row's own edges, along its middle line.
                const int cy = (bandStart + y) / 2;
                // The band was judged over the dialog's whole width, so the body's margins on both
                // sides are trimmed to get the row itself.
                int l = s.left, r = s.right;
                while (l < r && near(px(l, cy), body, 2))
                    ++l;
                while (r > l && near(px(r, cy), body, 2))
                    --r;
                s.rows << QRect(l, bandStart, r - l + 1, y - bandStart);
            }
            // After a split the line that ended one row is the first of the next; otherwise the
            // search for a new band begins.
            bandStart = split ? y : -1;
            bandColour = mid;
        }
    }
    s.bottom = lastBody;
    return s;
}

// The row of the longest title, from how far each row's label reaches past
// the row's left end; -1 when two reach about as far, and the picture
// cannot tell them apart.
int longestLabelRow(const QList<int> &reaches)
{
    // Keeps the two longest reaches. {120, 300, 180} ends with 300 and 180, so row 1 is returned;
    // {120, 300, 290} differs by only 10 and gives -1. An empty list gives -1 too, and a single
    // row needs a reach of at least 20.
    int best = -1, bestEnd = 0, second = 0;
    for (int i = 0; i < reaches.size(); ++i) {
        const int end = reaches[i];
        if (end > bestEnd) {
            second = bestEnd;
            bestEnd = end;
            best = i;
        } else if (end > second) {
            second = end;
        }
    }
    return bestEnd - second >= 20 ? best : -1;
}

// A picked row is grey, an unpicked one white (with the pointer elsewhere:
// a row under it is grey too).
bool rowPicked(const QImage &img, const QRect &row)
{
    // Looks at three fifths of the width, the same place where findDialog() compares rows, to stay
    // clear of the label. The comparison with white is exact, so the slightest grey counts as
    // picked.
    return img.pixel(row.left() + row.width() * 3 / 5, row.center().y()) != qRgb(255, 255, 255);
}

// A switch is on where its track, at the row's right end, is accent blue.
bool switchOn(const QImage &img, const QRect &row)
{
    // Only the last 90 pixels are searched, so blue elsewhere in the row does not count; qMax
    // keeps a short row from being left on its left side.
    for (int x = qMax(row.left(), row.right() - 90); x < row.right(); ++x) {
        if (accent(img.pixel(x, row.center().y())))
            return true;
    }
    return false;
}

QString describe(const DialogSeen &s)
{
    if (!s.found)
        return s.why;
    QStringList rows;
    for (const QRect &r : s.rows)
        rows << QStringLiteral("%1+%2").arg(r.top()).arg(r.height());
    if (!s.labels.isEmpty())
        rows << QStringLiteral("labels to") << s.labels;
    return QStringLiteral("dialog x %1..%2, header to %3, Share at (%4,%5) %6, rows [%7]")
        .arg(s.left)
        .arg(s.right)
        .arg(s.headerBottom)
        .arg(s.share.center().x())
        .arg(s.share.center().y())
        .arg(s.shareEnabled ? QStringLiteral("enabled") : QStringLiteral("disabled"))
        .arg(rows.join(QLatin1Char(' ')));
}

// Where a failed answer leaves the last picture it saw: NORTAVIA_DESK_PICTURES
// (a folder that outlives the test), else the test's own folder.
QString pictureDir()
{
    const QString d = qEnvironmentVariable("NORTAVIA_DESK_PICTURES");
    return d.isEmpty() ? workDir() : d;
}

void keepPicture(const QImage &img, const QString &what)
{
    // A picture of the same name is overwritten, so the folder holds the latest failure of each
    // kind.
    if (!img.isNull())
        img.save(QStringLiteral("%1/%2.png").arg(pictureDir(), what));
}

// Where the dialog shows: its monitor's picture and that monitor's place.
bool seeDialog(DialogSeen *s, QPoint *origin, QImage *picture = nullptr)
{
    // Takes a new picture of each monitor until one shows the dialog. When none does, origin is
    // left alone, s holds the result for the last monitor, and picture gets the first monitor's.
    const QList<QRect> ms = monitors();
    QImage first;
    for (int n = 0; n < ms.size(); ++n) {
        const QImage img = monitorPicture(n);
        *s = findDialog(img);
        if (s->found) {
            *origin = ms[n].topLeft();
            if (picture)
                *picture = img;
            return true;
        }
        if (n == 0)
            first = img;
        if (n > 0 && qEnvironmentVariableIsSet("NORTAVIA_DESK_PICTURES"))
            keepPicture(img, QStringLiteral("monitor-%1").arg(n));
    }
    if (picture)
        *picture = first;
    return false;
}

// The ways to answer. RemoteShare also turns on the switch in the last row before sharing; Window
// picks its row by the title's length instead of by a number.
enum class Answer { Share, Cancel, RemoteShare, Window };

// Waits for the dialog, sets what the answer needs, and presses the button until the dialog is
// gone. One deadline covers all of it. The steps depend on this order: the switch and the row come
// first, because Share is enabled only once something is picked.
bool answerDialog(Answer answer, int monitor, int timeoutMs)
{
    if (current() != Desktop::Gnome)
        return fail(QStringLiteral("GNOME's dialogs only"));
    QDeadlineTimer deadline(timeoutMs);
    DialogSeen s;
    QPoint origin;
    QImage last;
    while (!seeDialog(&s, &origin, &last)) {
        if (deadline.hasExpired()) {
            keepPicture(last, QStringLiteral("dialog-none"));
            return fail(QStringLiteral("no dialog came: %1 (picture: %2/dialog-none.png)").arg(s.why, pictureDir()));
        }
        spin(200);
    }
    // Made once the dialog is there and kept for all clicks, since making one opens a
    // remote-desktop session of its own.
    Pointer pointer;
    if (!pointer.ok())
        return false;
    const QString keep = answer == Answer::Cancel ? QStringLiteral("dialog-cancel")
        : answer == Answer::Share                 ? QStringLiteral("dialog-screencast")
        : answer == Answer::Window                ? QStringLiteral("dialog-window")
                                                  : QStringLiteral("dialog-remotedesktop");
    // Captures by reference, so the picture kept and the description are those of the latest look,
    // not of the first.
    auto gaveUp = [&](const QString &why) {
        keepPicture(last, keep);
        return fail(why + QStringLiteral(": ") + describe(s) + QStringLiteral(" (picture: %1/%2.png)").arg(pictureDir(), keep));
    };
    // Clicks p, then looks again with the pointer on the dialog's title, off
    // every control (rows under the pointer are drawn grey).
    auto clickAndLook = [&](const QPoint &p) {
        pointer.click(origin + p);
        spin(150);
        pointer.move(origin + QPoint((s.left + s.right) / 2, s.share.center().y()));
        spin(250);
        // Refreshes s and last, so the loops below judge the new state and click where the
        // controls are now. False means that the dialog is no longer seen.
        return seeDialog(&s, &origin, &last);
    };
    if (answer == Answer::Cancel) {
        // Until the dialog is gone (the first click may only focus it).
        while (s.found) {
            if (deadline.hasExpired())
                return gaveUp(QStringLiteral("the dialog stayed"));
            clickAndLook(s.cancel);
        }
        return true;
    }
    // The screen-cast dialog's rows are the monitors, in order; the remote
    // desktop's end with the switch "Allow remote interaction", after the
    // monitors where it asks for one.
    const bool remote = answer == Answer::RemoteShare;
    if (remote) {
        if (s.rows.isEmpty())
            return gaveUp(QStringLiteral("no switch row"));
        // Looks before it clicks, because a click on a switch that is already on would turn it
        // off.
        while (!switchOn(last, s.rows.last())) {
            if (deadline.hasExpired())
                return gaveUp(QStringLiteral("the switch stayed off"));
            const QRect sw = s.rows.last();
            // The rows are checked after each look because the loop's condition reads the last
            // one.
            if (!clickAndLook(QPoint(sw.left() + sw.width() / 4, sw.center().y())) || s.rows.isEmpty())
                return gaveUp(QStringLiteral("the dialog went away at the switch"));
        }
    }
    if (answer == Answer::Window) {
        // The window picker's rows are the session's windows: the one of
        // the longest title is picked.
        QList<int> reaches;
        for (const QRect &r : s.rows) {
            const int end = labelEnd(last, r);
            // Measured from the row's own left end, so that only the label's reach is compared;
            // the description gets the plain x.
            reaches << end - r.left();
            s.labels << QString::number(end);
        }
        const int row = longestLabelRow(reaches);
        if (row < 0)
            return gaveUp(QStringLiteral("no row of a longest title"));
        // From here on the window's row is picked by the same loop as a monitor's.
        monitor = row;
    }
    // The remote dialog's last row is the switch, not a monitor. If no other row is left there is
    // nothing to pick, and Share alone decides.
    const int monitorRows = s.rows.size() - (remote ? 1 : 0);
    if (monitorRows > 0) {
        if (monitor >= monitorRows)
            return gaveUp(QStringLiteral("no row for monitor %1").arg(monitor));
        // Both signs are needed: the grey row shows that the click landed, and the enabled button
        // that the dialog took the choice.
        while (!rowPicked(last, s.rows[monitor]) || !s.shareEnabled) {
            if (deadline.hasExpired())
                return gaveUp(QStringLiteral("monitor %1 not picked").arg(monitor));
            const QRect row = s.rows[monitor];
            // The count is checked before the loop's condition uses the index again on the newly
            // read rows.
            if (!clickAndLook(QPoint(row.left() + row.width() / 3, row.center().y())) || s.rows.size() <= monitor)
                return gaveUp(QStringLiteral("the dialog went away at the row"));
        }
    }
    if (!s.shareEnabled)
        return gaveUp(QStringLiteral("Share is disabled"));
    while (s.found) {
        if (deadline.hasExpired())
            return gaveUp(QStringLiteral("the dialog stayed after Share"));
        // The look after the click clears s.found once the dialog is gone, which ends the loop;
        // until then Share is clicked where it was last seen.
        clickAndLook(s.share.center());
    }
    return true;
}

} // namespace

// Needs no desktop, so the recognition can be tried on a stored picture.
QString describeDialog(const QImage &picture) { return describe(findDialog(picture)); }

bool answerScreenCastDialog(int monitor, int timeoutMs) { return answerDialog(Answer::Share, monitor, timeoutMs); }
bool cancelScreenCastDialog(int timeoutMs) { return answerDialog(Answer::Cancel, 0, timeoutMs); }
bool answerRemoteDesktopDialog(int monitor, int timeoutMs) { return answerDialog(Answer::RemoteShare, monitor, timeoutMs); }
// The 0 is only a placeholder; the row found by its title replaces it.
bool answerWindowDialog(int timeoutMs) { return answerDialog(Answer::Window, 0, timeoutMs); }

// Looks once, without waiting. On GNOME this opens a short screen cast for each monitor looked at,
// so it is not a cheap check.
bool dialogShowing()
{
    DialogSeen s;
    QPoint origin;
    return seeDialog(&s, &origin);
}

bool setOutputSize(const QSize &size, const QString &output)
{
    if (current() != Desktop::Sway)
        return fail(QStringLiteral("sway only"));
    // True means that swaymsg accepted the command; programs may take notice of the new size
    // later.
    return !run(QStringLiteral("swaymsg"), {QStringLiteral("output"), output, QStringLiteral("resolution"),
                                             QStringLiteral("%1x%2").arg(size.width()).arg(size.height())})
                .isNull();
}

// Lists nodes as "id:class:name". Left out are those caught by NodeCatcher; the streams of a
// PortalCast are not noted there and do appear. An empty list can also mean that pw-dump failed.
QStringList videoNodes()
{
    QStringList out;
    const QByteArray json = run(QStringLiteral("pw-dump"), {});
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("PipeWire:Interface:Node"))
            continue;
        const QJsonObject props = o.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        const QString cls = props.value(QStringLiteral("media.class")).toString();
        if (!cls.contains(QLatin1String("Video")))
            continue;
        const quint32 id = quint32(o.value(QStringLiteral("id")).toInt());
        if (g_ownNodes.contains(id))
            continue;
        out << QStringLiteral("%1:%2:%3").arg(id).arg(cls, props.value(QStringLiteral("node.name")).toString());
    }
    return out;
}

QStringList portalSessions()
{
    QStringList out;
    // A std::function, because the lambda has to call itself by name. It asks the bus directly and
    // not through call(), so a path that vanished meanwhile ends its branch without changing
    // lastError().
    std::function<void(const QString &)> walk = [&](const QString &path) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kPortal), path,
                                                        QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                        QStringLiteral("Introspect"));
        const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return;
        QXmlStreamReader xml(r.arguments().first().toString());
        bool isSession = false;
        QStringList children;
        // The root node is at depth 1, so its own interfaces and children are at depth 2. Names
        // further down belong to methods and arguments and are ignored.
        int depth = 0;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
                const QString name = xml.attributes().value(QStringLiteral("name")).toString();
                if (depth == 2 && xml.name() == QLatin1String("interface") && name == QLatin1String("org.freedesktop.portal.Session"))
                    isSession = true;
                if (depth == 2 && xml.name() == QLatin1String("node") && !name.isEmpty())
                    children << name;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        // Children are visited first, so a session below a path is listed before the path itself.
        for (const QString &c : children)
            walk(path + QLatin1Char('/') + c);
        if (isSession)
            out << path;
    };
    walk(QStringLiteral("/org/freedesktop/portal/desktop/session"));
    return out;
}

// --- the native Wayland window ---------------------------------------------

WaylandWindow::WaylandWindow(int seed, const QString &recordFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child only; the test itself keeps its own platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_process.setProcessEnvironment(env);
    // Errors go straight to the test's own error output, while standard output stays readable for
    // the "shown" lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--seed"), QString::number(seed)};
    if (!recordFile.isEmpty())
        args << QStringLiteral("--record") << recordFile;
    // Returns before the window exists; waitShown() finds out whether it came up or the program
    // failed.
    m_process.start(QStringLiteral(NORTAVIA_WAYLAND_WINDOW_EXE), args);
}

WaylandWindow::~WaylandWindow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The end of its input asks the program to quit; kill() is for one that does not within 10
    // seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool WaylandWindow::waitShown(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Drains what was printed before looking at the state, so a line written just before the
        // program ended still counts. Lines without "shown " are skipped.
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("shown ")) {
                // "shown 640x480" gives the size 640 by 480. If the rest is no pair, the size
                // known before is kept.
                const QList<QByteArray> wh = line.mid(6).split('x');
                if (wh.size() == 2)
                    m_size = QSize(wh[0].toInt(), wh[1].toInt());
                return true;
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            return fail(QStringLiteral("the Wayland window ended"));
        m_process.waitForReadyRead(100);
    }
    return fail(QStringLiteral("the Wayland window did not show"));
}

bool WaylandWindow::setSeed(int seed)
{
    // The next "shown" line is taken as the answer, so the one from the start should have been
    // read with waitShown() before.
    m_process.write(QByteArray("seed ") + QByteArray::number(seed) + '\n');
    return waitShown(30000);
}

// --- a portal screen cast of the test's own --------------------------------

PortalCast::PortalCast(bool remoteDesktop)
    : m_remote(remoteDesktop)
{
}

QString PortalCast::mainInterface() const
{
    // A session that also controls input is created and started by the RemoteDesktop interface,
    // but its sources are still chosen through ScreenCast.
    return m_remote ? QStringLiteral("org.freedesktop.portal.RemoteDesktop") : QStringLiteral("org.freedesktop.portal.ScreenCast");
}

PortalCast::~PortalCast()
{
    close();
}

QVariant PortalCast::property(const QString &name)
{
    return dbusProperty(QString::fromLatin1(kPortal), QString::fromLatin1(kPortalPath),
                        QStringLiteral("org.freedesktop.portal.ScreenCast"), name);
}

void PortalCast::onResponse(uint code, const QVariantMap &results)
{
    // Each answer replaces the results of the one before, so nodes() and restoreToken() have to be
    // read after start() and before another request.
    m_code = int(code);
    m_results = results;
    m_answered = true;
}

// Makes one portal call and waits for the Response signal that carries the real result; the call's
// own reply only says that the request was accepted. Returns the portal's code, 0 for success, or
// -1 when the call failed or no answer came. The last argument has to be the options map, so args
// must not be empty.
int PortalCast::request(const QString &iface, const QString &method, const QList<QVariant> &args, int timeoutMs,
                        const std::function<void()> &whileWaiting)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The counter gives each request a path of its own, so an answer cannot be mistaken for that
    // of another request.
    const QString token = QStringLiteral("nvrig%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
    // The path is built the way the portal builds it, from the bus name without its colon and with
    // underscores for dots: ":1.42" becomes "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Subscribed before the call: the answer may come before its reply.
    bus.connect(QString::fromLatin1(kPortal), path, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    QList<QVariant> a = args;
    QVariantMap opts = a.last().toMap();
    opts.insert(QStringLiteral("handle_token"), token);
    a.last() = opts;
    // Reset before the call, not after it, so that an answer which comes early is not wiped out.
    m_answered = false;
    m_code = -1;
    const QDBusMessage r = call(QString::fromLatin1(kPortal), QString::fromLatin1(kPortalPath), iface, method, a);
    int code = -1;
    if (r.type() == QDBusMessage::ReplyMessage) {
        // This is where a test answers the dialog. It runs to its end before the timeout starts,
        // and an answer delivered meanwhile is kept in m_answered.
        if (whileWaiting)
            whileWaiting();
        QDeadlineTimer deadline(timeoutMs);
        while (!m_answered && !deadline.hasExpired())
            spin(20);
        if (m_answered)
            code = m_code;
        else
            fail(method + QStringLiteral(": no answer"));
    }
    // Done on every way out, so a late answer cannot reach the members while the next request
    // waits.
    bus.disconnect(QString::fromLatin1(kPortal), path, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    return code;
}

int PortalCast::createSession(int timeoutMs)
{
    const int code = request(mainInterface(), QStringLiteral("CreateSession"),
                             {QVariantMap{{QStringLiteral("session_handle_token"),
                                           QStringLiteral("nvrig%1").arg(QCoreApplication::applicationPid())}}},
                             timeoutMs, {});
    // Without success m_session stays as it was, empty on a first try, and close() then has no
    // session to end.
    if (code == 0)
        m_session = m_results.value(QStringLiteral("session_handle")).toString();
    return code;
}

int PortalCast::selectSources(const QVariantMap &options, int timeoutMs)
{
    // The handle was received as a string but is sent as an object path, a different type on the
    // bus; a plain string would not match the method's signature.
    return request(QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("SelectSources"),
                   {QVariant::fromValue(QDBusObjectPath(m_session)), options}, timeoutMs, {});
}

int PortalCast::selectDevices(const QVariantMap &options, int timeoutMs)
{
    return request(QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("SelectDevices"),
                   {QVariant::fromValue(QDBusObjectPath(m_session)), options}, timeoutMs, {});
}

int PortalCast::start(const std::function<void()> &whileWaiting, int timeoutMs)
{
    // The empty string is the parent window: the dialog belongs to none.
    return request(mainInterface(), QStringLiteral("Start"),
                   {QVariant::fromValue(QDBusObjectPath(m_session)), QString(), QVariantMap()}, timeoutMs, whileWaiting);
}

QList<quint32> PortalCast::nodes() const
{
    QList<quint32> out;
    const QVariant streams = m_results.value(QStringLiteral("streams"));
    // The results hold no streams before a successful start(), and then the list is empty.
    if (!streams.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument arg = streams.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        quint32 node = 0;
        QVariantMap props;
        arg.beginStructure();
        // The properties are not used, but they have to be read to get past them to the end of the
        // structure.
        arg >> node >> props;
        arg.endStructure();
        out << node;
    }
    arg.endArray();
    return out;
}

QString PortalCast::restoreToken() const { return m_results.value(QStringLiteral("restore_token")).toString(); }

// Returns a descriptor that stays owned by this object: close() or the next call here closes it,
// so the caller must not. It is what pipewireFrame() takes as fd.
int PortalCast::openPipeWireRemote()
{
    const QDBusMessage r = call(QString::fromLatin1(kPortal), QString::fromLatin1(kPortalPath),
                                QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("OpenPipeWireRemote"),
                                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap()});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return -1;
    const QDBusUnixFileDescriptor fd = r.arguments().first().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        fail(QStringLiteral("OpenPipeWireRemote gave no descriptor"));
        return -1;
    }
    // The leading colons matter: close() without them is the member, which would end the session
    // too.
    if (m_fd >= 0)
        ::close(m_fd);
    // Duplicated because the D-Bus wrapper closes its own descriptor when it goes out of scope at
    // the return.
    m_fd = ::dup(fd.fileDescriptor());
    return m_fd;
}

void PortalCast::close()
{
    // Both parts are reset after use, so calling this again, as the destructor does, has no
    // further effect.
    if (!m_session.isEmpty()) {
        call(QString::fromLatin1(kPortal), m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
        m_session.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace desk

#include "desktoprig.moc"
