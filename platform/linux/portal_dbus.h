#pragma once
// What the desktop portals' conversations share: the bus, the request and
// session object paths made from this connection's name and a token, reading
// the a{sv} answers, and closing a session whose creation is still answered.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QDBusMessage;

namespace platform {
namespace portal {

extern const char kService[];
extern const char kPath[];
extern const char kRequest[];
extern const char kSession[];
extern const char kProperties[];

// Portal response codes.
constexpr uint kResponseOk = 0;
constexpr uint kResponseCancelled = 1;

inline QDBusConnection bus() { return QDBusConnection::sessionBus(); }

QVariant unwrap(const QVariant &v);
// a{sv} out of a reply argument.
QVariantMap readMap(const QVariant &v);
// A pair of ints, (ii), out of a reply argument.
bool readPoint(const QVariant &v, int *a, int *b);

// The Request object a call with this handle_token answers on.
QString requestPath(const QString &token);
// The Session object a CreateSession with this session_handle_token makes.
QString sessionPath(const QString &token);

// Closes a session whose creation is still under way once the portal has
// made it: the portal object that asked may be gone by then.
class LateSessionCloser : public QObject {
    Q_OBJECT
public:
    LateSessionCloser(const QString &requestPath, const QString &sessionPath);

private slots:
    void onResponse(const QDBusMessage &);

private:
    QString m_sessionPath;
};

} // namespace portal
} // namespace platform
