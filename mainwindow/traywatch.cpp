/*
 * Turns a probe's yes-or-no answers, asked on a timer, into one signal for each change from no to
 * yes.
 */
#include "mainwindow/traywatch.h"

#include <QSystemTrayIcon>

TrayWatch::TrayWatch(QObject *parent, Probe probe, int intervalMs)
    : QObject(parent), m_probe(probe ? std::move(probe) : Probe([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
{
    // A tray already there now is not reported as an arrival.
    m_available = m_probe();
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TrayWatch::look);
    m_timer.start(intervalMs);
}

void TrayWatch::look()
{
    const bool now = m_probe();
    const bool arrived = now && !m_available;
    m_available = now;
    if (arrived)
        emit appeared();
}
