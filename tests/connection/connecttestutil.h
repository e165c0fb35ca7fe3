#pragma once
// Records what ConnectServerHelper emits, in the order it was emitted and
// from which thread, for the connect tests; and the rig they share.

#include "connection/ConnectServerHelper.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fakereceiver.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <memory>

namespace connecttest {

class SignalLog : public QObject {
public:
    explicit SignalLog(ConnectServerHelper *h)
    {
        // Direct connections: the order is the order of emission, whatever the thread.
        connect(
            h, &ConnectServerHelper::connect_device_signal, this,
            [this](QString ip, bool pro, QString name, bool pw, bool byIp, bool v2, QString pin, bool byCmd) {
                add(QStringLiteral("device:%1,%2,%3,%4,%5,%6,%7,%8")
                        .arg(ip, b(pro), name, b(pw), b(byIp), b(v2), pin, b(byCmd)));
            },
            Qt::DirectConnection);
        connect(h, &ConnectServerHelper::signalGetServerInforError, this, [this] { add("infoError"); },
                Qt::DirectConnection);
        connect(h, &ConnectServerHelper::signalIPError, this, [this] { add("ipError"); }, Qt::DirectConnection);
        connect(h, &ConnectServerHelper::connecttingSignal, this, [this] { add("connecting"); },
                Qt::DirectConnection);
        connect(h, &ConnectServerHelper::connectFinishSignal, this, [this] { add("finish"); },
                Qt::DirectConnection);
        connect(h, &ConnectServerHelper::connectLimitSignal, this, [this] { add("limit"); },
                Qt::DirectConnection);
    }

    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    // Whether each event was emitted on the UI thread.
    QList<bool> onUiThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ui;
    }
    bool has(const QString &e) const { return events().contains(e); }
    // An event of the test's own (a marker timer, say), in the same order.
    void mark(const QString &e) { add(e); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
        m_ui.clear();
    }

private:
    static QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
    void add(const QString &e)
    {
        QMutexLocker lock(&m_mutex);
        m_events << e;
        m_ui << (QThread::currentThread() == QCoreApplication::instance()->thread());
    }

    mutable QMutex m_mutex;
    QStringList m_events;
    QList<bool> m_ui;
};

// The helper, a fresh receiver with its command port, and the log of what
// the helper emits. A test class takes it in beside QObject.
struct HelperRig {
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::CommandPortSide *port = nullptr;
    std::unique_ptr<SignalLog> log;

    void startRig()
    {
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<fake::CommandPortSide>();
        log = std::make_unique<SignalLog>(helper);
        helper->resetConnectFailedCount();
    }
    // Whether the helper went idle (it may still be finishing an attempt)
    // before the log and the receiver went.
    bool endRig()
    {
        const bool idle = QTest::qWaitFor([&] { return !helper->isBusy(); }, 15000);
        log.reset();
        rx.reset();
        port = nullptr;
        return idle;
    }
    bool waitFinished(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return log->has(QStringLiteral("finish")) && !helper->isBusy(); }, ms);
    }
};

} // namespace connecttest
