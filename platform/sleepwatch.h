#pragma once
// Tells when the system is about to sleep and when it woke up: logind's
// PrepareForSleep signal on the system bus. Where there is no system bus (or
// no logind), it watches nothing and never signals.

#include <QObject>

namespace platform {

class SleepWatch : public QObject {
    Q_OBJECT
public:
    explicit SleepWatch(QObject *parent = nullptr);
    // True when the signal is being listened to.
    bool isWatching() const { return m_watching; }

signals:
    void aboutToSleep();
    void resumed();

public slots:
    // What logind says: true before sleeping, false after waking.
    void onPrepareForSleep(bool start);

private:
    bool m_watching = false;
};

} // namespace platform
