/*
 * A direct connection stores each status code with its time on the thread that emits it; the mutex
 * lets the test read both lists meanwhile.
 */
#pragma once
// Helpers shared by the keep-alive tests.

#include "app/settings.h"
#include "connection/desktop_connect_manager_old.h"

#include <QList>
#include <QMutex>

namespace keepalivetest {

// The codes reported, in order, with the time each came.
class StatusLog : public QObject {
public:
    explicit StatusLog(desktop_connect_manager_old *m)
    {
        // Started before the connection is made, so elapsed() is valid for the very first code.
        m_clock.start();
        connect(
            m, &desktop_connect_manager_old::report_status_signal, this,
            [this](int code) {
                QMutexLocker lock(&m_mutex);
                m_codes << code;
                m_at << m_clock.elapsed();
            },
            Qt::DirectConnection);
    }
    QList<int> codes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_codes;
    }
    qint64 atMs(int i) const
    {
        QMutexLocker lock(&m_mutex);
        // An index with no code yet gives -1, which can't pass for a real time.
        return m_at.value(i, -1);
    }

private:
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QList<int> m_codes;
    QList<qint64> m_at;
};

} // namespace keepalivetest
