#pragma once
// Helpers of the control-session and heart-beat tests.

#include "app/settings.h"
#include "connection/Messenger.h"
#include "connection/socketPortTool.h"
#include "kits/logger.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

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

// One receiver with its control-session side, and a messenger to it with
// the log of its codes. prepare sets the side up before the messenger starts.
struct MessengerSession {
    fake::FakeReceiver rx;
    fake::JsonSessionSide *side = nullptr;
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<CodeLog> log;

    explicit MessengerSession(const std::function<void(fake::JsonSessionSide *)> &prepare = {})
    {
        side = rx.make<fake::JsonSessionSide>();
        if (prepare)
            prepare(side);
        socketPortTool::instance()->setMessengerPort(side->port());
        messenger.reset(new Messenger(rx.address()));
        log.reset(new CodeLog(messenger.get()));
    }
    ~MessengerSession()
    {
        messenger->dealDisconnect();
        messenger.reset();
    }
};

} // namespace sessiontest
