#pragma once
// The steps the main-window tests share: a window on the test network, the
// states its session entered, connecting to the receiver in its list or
// to the one named on the command line, and reading what went on the wire.
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/sessionstate.h"
#include "tests/support/castingreceiver.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/pulsetools.h"
#include "tests/support/hangbound.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace windowtest {

// The discovery reply of a receiver that lists itself as "Room 5".
inline const QByteArray kProRoom("Pelmora516:Room 5:8121:25123:56789:sn=0x100000:8");

// How many lines are one JSON object with key, and value when it is not -1.
inline int linesWith(const QList<fake::Record> &lines, const QString &key, int value)
{
    int n = 0;
    for (const fake::Record &r : lines) {
        const QJsonObject o = QJsonDocument::fromJson(r.bytes.trimmed()).object();
        if (o.contains(key) && (value == -1 || o.value(key).toInt(-2) == value))
            ++n;
    }
    return n;
}

inline QByteArray someBytes(int n)
{
    QByteArray b;
    b.reserve(n);
    for (int i = 0; i < n; ++i)
        b.append(char((i * 131 + 7) & 0xff));
    return b;
}

// Kept for a look when NORTAVIA_SCREENSHOT_DIR is set.
inline void keepScreenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY2(w->grab().toImage().save(dir + QLatin1Char('/') + name), qPrintable(name));
}

inline QList<int> seenStates(const QSignalSpy &states)
{
    QList<int> out;
    for (const QList<QVariant> &a : states)
        out << a.at(0).toInt();
    return out;
}
inline bool saw(const QSignalSpy &states, int s) { return seenStates(states).contains(s); }

// The window's sound goes to a null sink "speaker", the default one.
inline void speakerAsDefaultSink()
{
    QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speaker"), QStringLiteral("Speaker")).isEmpty());
    pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
}

// No receiver known from an earlier case, and no failed connects counted.
inline void forgetReceivers()
{
    ConnectServerHelper::instance()->resetConnectFailedCount();
    DeviceDirectory::instance()->clear();
}

// The network probe of the test network: wired, at the PC's address.
inline void probeTestNetwork(VimblyClientMain &w)
{
    w.setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [] { return fake::pcAddress(); });
}

// A new window on the test network, and the spy on its session's states.
inline void openWindow(std::unique_ptr<VimblyClientMain> &w, std::unique_ptr<QSignalSpy> &states, bool show)
{
    w.reset(new VimblyClientMain());
    probeTestNetwork(*w);
    states.reset(new QSignalSpy(&w->session(), &SessionStateMachine::entered));
    if (show)
        w->show();
}

// The window has the keys, as when the user works in it: its dialogs take
// them only then (or when the user opened them).
inline void giveKeys(VimblyClientMain &w)
{
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w, hang::kBoundMs));
}

inline void clickConnect(VimblyClientMain &w)
{
    auto *item = w.devicesWidget()->listView()->findChild<VimblyDeviceItemWidget *>();
    QVERIFY(item);
    auto *btn = item->findChild<QPushButton *>("btnConnect");
    QVERIFY(btn);
    btn->click();
}

// Connects to the one receiver in the list and waits until the receiver's
// share policy (castMode) has reached the window.
inline void connectListed(VimblyClientMain &w, const QSignalSpy &states, fake::JsonSessionSide *json,
                          const QByteArray &castMode)
{
    QTRY_COMPARE_WITH_TIMEOUT(w.devicesWidget()->listView()->count(), 1, 15000);
    clickConnect(w);
    QTRY_VERIFY_WITH_TIMEOUT(saw(states, STATUS_CONNECTED), 15000);
    json->sendRaw(QByteArray("{\"castMode\":") + castMode + "}\n");
    QTRY_COMPARE_WITH_TIMEOUT(int(w.sessionInfo().castMode), castMode.toInt(), 10000);
}

// Starts the window as "nortaviaClient <receiver> pin:1234" does, shows it,
// and waits until r took the session and the window is connected.
inline void connectByCommandLine(VimblyClientMain &w, const QSignalSpy &states, CastingReceiver &r)
{
    const QByteArray address = fake::receiverAddress().toLatin1();
    QByteArray a0("nortaviaClient"), a1(address), a2("pin:1234");
    char *argv[] = {a0.data(), a1.data(), a2.data()};
    w.init(3, argv);
    w.show();
    // The fake receiver waits in its own thread; this one keeps the window running.
    QTRY_VERIFY_WITH_TIMEOUT(r.acceptSession(0), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(saw(states, STATUS_CONNECTED), 15000);
}

} // namespace windowtest
