/*
 * Turns logind's PrepareForSleep signal on the system bus into aboutToSleep (argument true) and
 * resumed (false). Without a system bus the constructor returns before subscribing, so neither
 * signal is ever emitted from here.
 */
#include "platform/sleepwatch.h"

#include <QDBusConnection>

namespace platform {

SleepWatch::SleepWatch(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_watching = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                             this, SLOT(onPrepareForSleep(bool)));
}

void SleepWatch::onPrepareForSleep(bool start)
{
    if (start)
        emit aboutToSleep();
    else
        emit resumed();
}

} // namespace platform
