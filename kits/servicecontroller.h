#pragma once
// Asks whether a local service is installed or running. On this system a
// service is a process whose program name is the service name. Tests can
// pretend a service runs.

#include <QString>

class ServiceController {
public:
    explicit ServiceController(const QString &name);

    QString serviceName() const { return m_name; }
    bool isInstalled() const;
    bool isRunning() const;
    // The user id the running service runs as, or -1.
    long runningUid() const;

    // For tests: treat the named service as running under this process's
    // user (true) or as absent (false); clearOverride restores the real answer.
    static void setOverride(const QString &name, bool running);
    static void clearOverride(const QString &name);

private:
    QString m_name;
};
