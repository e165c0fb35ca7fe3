// The window lists the receivers that answer discovery: a fake receiver's
// discovery side in the receiver's namespace, the client in the PC's, under
// a real X server. Once with the window in this process, once with the real
// program. Set NORTAVIA_SCREENSHOT_DIR to keep a picture of each.
#include "connection/DeviceDirectory.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
const QByteArray kRoom5("Pelmora516:Room 5:8121:25123:56789:sn=0x3043ff:8");

void keepScreenshot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY2(image.save(dir + QLatin1Char('/') + name), qPrintable(name));
}

// The whole X screen, as the user sees it.
QImage grabScreen()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return QImage();
    const int w = DisplayWidth(dpy, DefaultScreen(dpy));
    const int h = DisplayHeight(dpy, DefaultScreen(dpy));
    XImage *x = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, w, h, AllPlanes, ZPixmap);
    QImage out;
    if (x) {
        out = QImage(reinterpret_cast<const uchar *>(x->data), w, h, x->bytes_per_line, QImage::Format_RGB32).copy();
        XDestroyImage(x);
    }
    XCloseDisplay(dpy);
    return out;
}

// The program's own log, in its data folder.
QByteArray readLog()
{
    QFile f(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/nortaviaClient/nortavia.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstMainWindowDiscovery : public QObject {
    Q_OBJECT
private slots:
    void windowListsReceiver();
    void programListsReceiver();
};

void TstMainWindowDiscovery::windowListsReceiver()
{
    QVERIFY(fake::inTwoHostNetwork());
    fake::FakeReceiver rx;
    auto *disc = rx.make<fake::FakeDiscovery>(kRoom5);
    QVERIFY(disc->bound());
    VimblyClientMain w;
    auto *stack = w.findChild<QStackedWidget *>("stackedWidget");
    QCOMPARE(stack->currentIndex(), 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    VimblyDeviceListView *view = w.devicesWidget()->listView();
    QTRY_COMPARE_WITH_TIMEOUT(view->count(), 1, 10000);
    QCOMPARE(stack->currentIndex(), 1);
    QCOMPARE(view->entries().first().name, QStringLiteral("Room 5"));
    QCOMPARE(view->entries().first().ip, fake::receiverAddress());
    QVERIFY(disc->received().count() >= 1);
    QTest::qWait(300); // let the row paint
    keepScreenshot(w.grab().toImage(), QStringLiteral("mainwindow-list.png"));

    // The receiver goes silent: two prune ticks later the empty page shows.
    disc->setReplyLine(QByteArray());
    QTest::qWait(500); // replies already on their way arrive first
    w.devicesWidget()->clearUselessDevices();
    w.devicesWidget()->clearUselessDevices();
    QCOMPARE(view->count(), 0);
    QCOMPARE(stack->currentIndex(), 0);
}

void TstMainWindowDiscovery::programListsReceiver()
{
    DeviceDirectory::instance()->clear();
    fake::FakeReceiver rx;
    auto *disc = rx.make<fake::FakeDiscovery>(kRoom5);
    QVERIFY(disc->bound());
    const int before = disc->received().count();
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral(NORTAVIA_CLIENT_EXE), QStringList());
    QVERIFY(client.waitForStarted(hang::kBoundMs));
    QVERIFY(disc->received().waitForCount(before + 1, 10000));
    const QRegularExpression listed(QStringLiteral("deviceAvailibleList\\s+count:\\s*1"));
    QTRY_VERIFY_WITH_TIMEOUT(listed.match(QString::fromUtf8(readLog())).hasMatch(), 90000);
    QTest::qWait(500);
    keepScreenshot(grabScreen(), QStringLiteral("program-list.png"));
    client.terminate();
    QVERIFY(client.waitForFinished(hang::kBoundMs));
}

QTEST_MAIN(TstMainWindowDiscovery)
#include "tst_mainwindow_discovery.moc"
