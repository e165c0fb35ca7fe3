#pragma once
// Helpers of the control-session and heart-beat tests.

#include "app/settings.h"
#include "connection/Messenger.h"
#include "kits/logger.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace sessiontest {

// Every code the messenger raised, as "code", "code:value" or "code:text", in
// the order the main thread received them.
class CodeLog : public QObject {
public:
    explicit CodeLog(Messenger *m)
    {
        connect(m, QOverload<short>::of(&Messenger::signalCmd), this,
                [this](short c) { codes << QString::number(c); });
        connect(m, QOverload<short, short>::of(&Messenger::signalCmd), this,
                [this](short c, short v) { codes << QStringLiteral("%1:%2").arg(c).arg(v); });
        connect(m, QOverload<short, QString>::of(&Messenger::signalCmd), this,
                [this](short c, const QString &t) { codes << QStringLiteral("%1:%2").arg(c).arg(t); });
    }
    int count(const QString &code) const { return codes.count(code); }
    QStringList codes;
};

// Sends the process log to a private file for the life of this object.
class LogCapture {
public:
    LogCapture()
    {
        m_path = m_dir.path() + QStringLiteral("/log.txt");
        nvlog::Logger::instance().setLogFile(m_path);
    }
    ~LogCapture() { nvlog::Logger::instance().closeLogFile(); }
    QString text() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int count(const QString &needle) const { return text().count(needle); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace sessiontest
