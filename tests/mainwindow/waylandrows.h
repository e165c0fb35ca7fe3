#pragma once
// Steps shared by the rows on a Wayland desktop (run-with --desktop=...):
// the desktop's leftovers, pictures compared by area, and a main window
// connected to the casting receiver, shared and stopped from its buttons.

#include "dialogs/DialogPublic.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "mirror/stream/mirrorstatus.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/desktoprig.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace wlrows {

inline bool isGnome() { return desk::current() == desk::Desktop::Gnome; }

// The portal's session objects and PipeWire's video streams, for a message.
inline QString leftovers()
{
    return QStringLiteral("video nodes [%1], portal sessions [%2]")
        .arg(desk::videoNodes().join(QLatin1Char(' ')), desk::portalSessions().join(QLatin1Char(' ')));
}

inline bool nothingLeft()
{
    return QTest::qWaitFor([] { return desk::videoNodes().isEmpty() && desk::portalSessions().isEmpty(); },
                           hang::kBoundMs);
}

inline double areaDb(const QImage &got, const QImage &reference, const QRect &area)
{
    if (got.isNull() || reference.isNull())
        return 0;
    return fake::psnr(got.copy(area).convertToFormat(QImage::Format_RGB32),
                      reference.copy(area).convertToFormat(QImage::Format_RGB32));
}

// Kept for a look when NORTAVIA_SCREENSHOT_DIR is set.
inline void keepPicture(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The main window and the receiver of a test class's rows.
class WindowRows : public QObject {
protected:
    std::unique_ptr<CastingReceiver> r;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;

    QPushButton *button(const char *name) { return w->findChild<QPushButton *>(name); }
    bool decoded(int n) { return fake::waitForPictures(r->video, n, 0); }

    // A window started as a user starts it for the receiver, connected,
    // top left so that the right part of the screen stays clear of it.
    void openConnectedWindow()
    {
        windowtest::openWindow(w, states, false);
        windowtest::connectByCommandLine(*w, *states, *r);
        w->move(60, 60);
        QTRY_COMPARE_WITH_TIMEOUT(w->currentPage(), int(devicepages::PageConnected), hang::kBoundMs);
    }
    // Share Screen; on GNOME with dialog the desktop's dialog is waited for
    // and answered (monitor n).
    void share(bool dialog, int monitor = 0)
    {
        button("btn_screen_share")->click();
        if (dialog) {
            QVERIFY(isGnome());
            QVERIFY2(desk::answerScreenCastDialog(monitor), qPrintable(desk::lastError()));
        }
    }
    void waitCasting()
    {
        QTRY_VERIFY_WITH_TIMEOUT(decoded(1), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(windowtest::saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
    }
    void stopFromWindow()
    {
        w->showNormal();
        button("btn_share_stop")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMirroring(), hang::kBoundMs);
    }
    // The message the window shows, if any: its labels' texts.
    QString message() const
    {
        DialogPublic *d = w->messageDialog();
        if (!d || !d->isVisible())
            return QString();
        QStringList texts;
        for (QLabel *l : d->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        return texts.join(QLatin1Char('|'));
    }
};

} // namespace wlrows

// A Wayland row program's main: the toolkit on Xwayland, as the client's own
// start has it on a Wayland desktop.
#define WAYLAND_ROWS_MAIN(TestClass)                                                                             \
    int main(int argc, char **argv)                                                                              \
    {                                                                                                            \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                       \
        QApplication app(argc, argv);                                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                 \
        TestClass test;                                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                  \
    }
