/*
 * Supports D-Bus calls to the desktop portal by unpacking reply values and deriving request and
 * session paths from a token. Since a path is known before its call is sent, the caller can
 * connect to the signal first. A self-deleting object waits for a late response and then closes
 * the session.
 */
#include "platform/linux/portal_dbus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTimer>

namespace platform {
namespace portal {

const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";
const char kRequest[] = "org.freedesktop.portal.Request";
const char kSession[] = "org.freedesktop.portal.Session";
const char kProperties[] = "org.freedesktop.DBus.Properties";

QVariant unwrap(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return v.value<QDBusVariant>().variant();
    return v;
}

// A map may arrive still marshalled and must then be streamed out; a value that is no map gives an
// empty one.
QVariantMap readMap(const QVariant &v)
{
    const QVariant u = unwrap(v);
    if (u.userType() == qMetaTypeId<QDBusArgument>()) {
        QVariantMap map;
        u.value<QDBusArgument>() >> map;
        return map;
    }
    return u.toMap();
}

// When the value is not a structure, the result is false and both outputs stay untouched.
bool readPoint(const QVariant &v, int *a, int *b)
{
    const QVariant u = unwrap(v);
    if (u.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument arg = u.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::StructureType)
        return false;
    arg.beginStructure();
    arg >> *a >> *b;
    arg.endStructure();
    return true;
}

namespace {
// The caller's unique name without ':' and with '.' as '_'.
QString sender()
{
    // For example, :1.42 becomes 1_42.
    QString s = bus().baseService();
    s.remove(0, 1);
    s.replace(QLatin1Char('.'), QLatin1Char('_'));
    return s;
}
} // namespace

QString requestPath(const QString &token)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender(), token);
}

QString sessionPath(const QString &token)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(sender(), token);
}

// Create it with new, as it deletes itself after the response or after 30 seconds, whichever comes
// first.
LateSessionCloser::LateSessionCloser(const QString &requestPath, const QString &sessionPath)
    : m_sessionPath(sessionPath)
{
    bus().connect(QLatin1String(kService), requestPath, QLatin1String(kRequest), QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
    // The portal answers within moments; do not wait for ever.
    QTimer::singleShot(30000, this, &QObject::deleteLater);
}

void LateSessionCloser::onResponse(const QDBusMessage &)
{
    // Sent whatever the response says, without waiting for a reply.
    bus().asyncCall(QDBusMessage::createMethodCall(QLatin1String(kService), m_sessionPath, QLatin1String(kSession),
                                                   QStringLiteral("Close")));
    deleteLater();
}

} // namespace portal
} // namespace platform
