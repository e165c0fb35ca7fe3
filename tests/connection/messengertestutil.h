#pragma once
// Helpers of the control-session and heart-beat tests.

#include "connection/Messenger.h"
#include "platform/paths.h"
#include "tests/support/logcapture.h"

#include <QSettings>
#include <QStringList>

namespace sessiontest {

// The "client_name" setting the session reads.
inline void setClientName(const QString &name)
{
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("client_name"), name);
    ini.sync();
}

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

// The process log in a private file for the life of the object.
using LogCapture = ::LogCapture;

} // namespace sessiontest
