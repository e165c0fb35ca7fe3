// The client's own windows and choices on a Wayland desktop (run-with
// --desktop=gnome|sway), as the compositor's own picture shows them:
// - "Share extend screen" where the desktop adds no monitor (GNOME 43, sway
//   1.7): the whole screen is cast, as the compositor shows it, with one
//   message; the choice goes back to the whole screen; no monitor is added
//   on Xwayland.
// - The hot-key settings say in one line that the hot keys work only while
//   an X11 window has the keys; on GNOME a hot key typed on the desktop's
//   keyboard reaches the client while its window is active, and not while a
//   Wayland window is.
// - GNOME, once each: a dialog above the main window; the reconnect dialog
//   above the restored main window through a lost receiver while a Wayland
//   program keeps the keys and gets every key typed meanwhile; the
//   annotation overlay above the other windows, taking a stroke; the
//   preview's full screen at the monitor's size, over the Wayland window
//   (the main window, which keeps above the others, stays on top of it).
#include "annotation/DrawBoardToolBar.h"
#include "annotation/RemoteDrawWindow.h"
#include "annotation/RemoteScribbleArea.h"
#include "app/settings.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/DialogShortcut.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "platform/randrmonitor.h"
#include "platform/screencapture.h"
#include "preview/airplay/airplay_settings.h"
#include "preview/desktop_preview_v2.h"
#include "preview/previewtimings.h"
#include "tests/mainwindow/waylandrows.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/desktoprig.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/previewtestutil.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using wlrows::areaDb;
using wlrows::isGnome;
using wlrows::keepPicture;

namespace {

constexpr double kMatchDb = 35.0;
// A window drawn by the toolkit against the compositor's picture of it:
// the same pixels but for the compositor's blending of its edges.
constexpr double kShownDb = 30.0;

const char kNoExtend[] = "This desktop adds no extended screen: the whole screen is shared.";
const char kHotKeysLine[] = "On a Wayland desktop the hot keys work only while a window of this program is active.";

// X keysyms the rows type.
constexpr quint32 kControl = 0xffe3, kAlt = 0xffe9, kLetterM = 0x006d;

QRect onScreen(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// How closely the compositor's picture of the widget's inner part (margin
// pixels in from its edges: the dialogs' shadow band) matches what the
// widget draws: high when it is shown on top there.
double shownDb(QWidget *w, int margin, QString *why = nullptr)
{
    const QRect inner = QRect(QPoint(0, 0), w->size()).adjusted(margin, margin, -margin, -margin);
    const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = desk::areaPicture(inner.translated(onScreen(w).topLeft()));
    if (shown.isNull()) {
        if (why)
            *why = desk::lastError();
        return 0;
    }
    const double db = fake::psnr(shown.convertToFormat(QImage::Format_RGB32), own.copy(inner));
    if (why)
        *why = QStringLiteral("%1 at %2,%3 %4x%5: %6 dB")
                   .arg(w->objectName())
                   .arg(onScreen(w).x())
                   .arg(onScreen(w).y())
                   .arg(w->width())
                   .arg(w->height())
                   .arg(db, 0, 'f', 1);
    return db;
}

// Waits (bounded) until the widget shows on top in the compositor's picture.
bool showsOnTop(QWidget *w, int margin, QString *why)
{
    return QTest::qWaitFor([&] { return shownDb(w, margin, why) >= kShownDb; }, hang::kBoundMs);
}

// The native window's record file, its lines.
QStringList recorded(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int countStarting(const QStringList &lines, const QString &start)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.startsWith(start);
    return n;
}

// The letters the window got after line from, a key held long enough to
// repeat counted once (the rows type each letter apart from its neighbours).
QString lettersAfter(const QStringList &lines, int from)
{
    QString letters;
    for (int i = from; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(QLatin1Char(' '));
        if (parts.size() < 2 || parts.at(0) != QLatin1String("key"))
            continue;
        const int key = parts.at(1).toInt();
        if (key < Qt::Key_A || key > Qt::Key_Z)
            continue;
        const QChar c(ushort('a' + key - Qt::Key_A));
        if (letters.isEmpty() || letters.back() != c)
            letters.append(c);
    }
    return letters;
}

int redOnRow(const QImage &picture, int y, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        const QColor c = picture.pixelColor(x, y);
        n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
    return n;
}

} // namespace

class TstWaylandWindows : public wlrows::WindowRows {
    Q_OBJECT
private:
    QTemporaryDir dir;

    void openConnected()
    {
        openConnectedWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(desk::current() != desk::Desktop::NoDesktop);
        QVERIFY(platform::screenThroughDesktop());
        QVERIFY(dir.isValid());
        saveClientName(QStringLiteral("Test PC"));
    }
    void init()
    {
        saveScreenCastToken(QString());
        saveExtendScreenEnable(false);
        r.reset(new CastingReceiver);
        r->rtsp->setVideoSetupReply(
            {fake::RtspSessionSide::videoSetupBody("1920", "1080", "20", "1"), {}, 0, false, false});
    }
    void cleanup()
    {
        if (RemoteDrawWindow *overlay = RemoteDrawWindow::instance())
            overlay->hide();
        states.reset();
        w.reset();
        r.reset();
    }

    // "Share extend screen" on a desktop whose portal adds no monitor: the
    // whole screen as the compositor shows it, the message, the choice back
    // on the whole screen, and Xwayland's monitors as they were.
    void extendedScreenIsTheWholeScreen()
    {
        QList<platform::RandrMonitor> before;
        QVERIFY(platform::randrMonitors(&before));
        desk::WaylandWindow native(3);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        desk::Pointer pointer;
        QVERIFY2(pointer.ok() && pointer.move(QPoint(1100, 1070)), qPrintable(desk::lastError()));
        LogCapture log;
        openConnected();

        button("btn_mirror_select")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->mirrorContentMenu()->isVisible(), hang::kBoundMs);
        w->mirrorContentMenu()->actions().at(2)->trigger();
        w->mirrorContentMenu()->hide();
        QCOMPARE(w->mirrorContent(), int(VimblyClientMain::ExtendContent));
        QTest::qWait(1000);
        const QImage still = desk::monitorPicture(0);
        QVERIFY2(!still.isNull(), qPrintable(desk::lastError()));

        share(isGnome());
        waitCasting();
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString::fromLatin1(kNoExtend), hang::kBoundMs);
        const QImage first = r->video->pictures().first();
        QCOMPARE(first.size(), QSize(1920, 1080));
        keepPicture(first, QStringLiteral("extend-first"));
        // The bottom right, clear of the main window and its message.
        const QRect area(1280, 560, 600, 440);
        const double db = areaDb(first, still, area);
        qInfo("the extended screen's cast against the screen: %.1f dB", db);
        QVERIFY2(db >= kMatchDb, qPrintable(QString::number(db)));
        QVERIFY(w->isMirroring());
        QCOMPARE(w->mirrorContent(), int(VimblyClientMain::ScreenContent));
        QCOMPARE(readExtendScreenEnable(), 0);
        QVERIFY(w->mirrorContentMenu()->actions().at(0)->isChecked());

        QList<platform::RandrMonitor> after;
        QVERIFY(platform::randrMonitors(&after));
        QStringList names;
        for (const platform::RandrMonitor &m : after) {
            names << QStringLiteral("%1 (%2 outputs)").arg(m.name).arg(m.outputs);
            QVERIFY2(m.outputs > 0, qPrintable(names.join(QLatin1Char(' '))));
        }
        QCOMPARE(after.size(), before.size());
        QVERIFY(!log.text().contains(QStringLiteral("virtual monitor")));
        // The message comes once.
        w->messageDialog()->hide();
        QTest::qWait(500);
        QVERIFY(message().isEmpty());
        stopFromWindow();
    }

    // The hot-key settings opened from the window: the line on Wayland shows
    // whole, in the dialog as the compositor shows it.
    void hotKeySettingsSayWhatWorks()
    {
        openConnected();
        w->shortCutSetting();
        DialogShortcut *d = w->shortcutDialog();
        QVERIFY(QTest::qWaitForWindowExposed(d, hang::kBoundMs));
        auto *line = d->findChild<QLabel *>(QStringLiteral("label_wayland"));
        QVERIFY(line);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QString::fromLatin1(kHotKeysLine));
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(),
                 qPrintable(QStringLiteral("needs %1, has %2").arg(line->heightForWidth(line->width())).arg(line->height())));
        // Inside the dialog's body, below the rows and above OK.
        const QRect body = QRect(QPoint(0, 0), d->size()).adjusted(10, 10, -10, -10);
        const QRect lineRect(line->mapTo(d, QPoint(0, 0)), line->size());
        QVERIFY(body.contains(lineRect));
        auto *reset = d->findChild<QWidget *>(QStringLiteral("label_to_default"));
        auto *ok = d->findChild<QWidget *>(QStringLiteral("btn_OK"));
        QVERIFY(reset && ok);
        QVERIFY(lineRect.top() >= reset->mapTo(d, QPoint(0, reset->height())).y());
        QVERIFY(lineRect.bottom() < ok->mapTo(d, QPoint(0, 0)).y());
        QString why;
        QVERIFY2(showsOnTop(d, 14, &why), qPrintable(why));
        keepPicture(desk::areaPicture(onScreen(d)), QStringLiteral("hotkeys-%1").arg(desk::name(desk::current())));
        d->hide();
    }

    // GNOME: the mute hot key typed on the desktop's keyboard reaches the
    // client while its window is active; with the Wayland window active the
    // keys go to that window and the hot key does nothing.
    void hotKeysOnlyWithAnX11Window()
    {
        QVERIFY(isGnome());
        const QString record = dir.filePath(QStringLiteral("hotkeys.txt"));
        desk::WaylandWindow native(5, record);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        openConnected();
        QSignalSpy mute(w->shortcutDialog(), &DialogShortcut::signal_mute);
        desk::Pointer pointer;
        QVERIFY2(pointer.ok(), qPrintable(desk::lastError()));
        // The window's own empty part, below its title.
        QVERIFY(pointer.click(w->mapToGlobal(QPoint(w->width() / 2, 12))));
        QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), hang::kBoundMs);
        QVERIFY(pointer.chord({kControl, kAlt, kLetterM}));
        QTRY_COMPARE_WITH_TIMEOUT(mute.count(), 1, hang::kBoundMs);

        QVERIFY(pointer.click(QPoint(1500, 800)));
        QTRY_VERIFY_WITH_TIMEOUT(countStarting(recorded(record), QStringLiteral("release ")) >= 1, hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isActiveWindow(), hang::kBoundMs);
        QVERIFY(pointer.chord({kControl, kAlt, kLetterM}));
        // The letter reached the Wayland window (Qt::Key_M), and the client heard nothing.
        QTRY_VERIFY_WITH_TIMEOUT(countStarting(recorded(record), QStringLiteral("key 77 ")) >= 1, hang::kBoundMs);
        QTest::qWait(300);
        QCOMPARE(mute.count(), 1);
    }

    // GNOME: a message dialog over the main window shows above it.
    void dialogAboveTheMainWindow()
    {
        QVERIFY(isGnome());
        openConnected();
        w->showMessage(QString(), QStringLiteral("A message over the window."));
        DialogPublic *d = w->messageDialog();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d, hang::kBoundMs));
        QVERIFY(onScreen(d).intersects(onScreen(w.get())));
        QString why;
        QVERIFY2(showsOnTop(d, 14, &why), qPrintable(why));
        keepPicture(desk::monitorPicture(0), QStringLiteral("dialog-above"));
        d->hide();
    }

    // GNOME: the Wayland window has the keys and is typed into when the
    // receiver is lost: the main window comes back with the reconnect
    // dialog above it, the keys stay with the Wayland window and every key
    // typed reaches it; the cast goes on once the receiver is back.
    void reconnectDialogWhileAWaylandProgramTypes()
    {
        QVERIFY(isGnome());
        const QString record = dir.filePath(QStringLiteral("typing.txt"));
        desk::WaylandWindow native(6, record);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        openConnected();
        share(true);
        waitCasting();
        desk::Pointer pointer;
        QVERIFY2(pointer.ok(), qPrintable(desk::lastError()));
        QVERIFY(pointer.click(QPoint(1500, 800)));
        QTRY_VERIFY_WITH_TIMEOUT(countStarting(recorded(record), QStringLiteral("release ")) >= 1, hang::kBoundMs);
        // The first key after a focus change may be lost on the desktop's
        // own keyboard: one typed and waited for first.
        // A digit, apart from the letters counted below.
        QVERIFY2(QTest::qWaitFor([&] {
                     pointer.key(0x0031);
                     QTest::qWait(300);
                     return countStarting(recorded(record), QStringLiteral("key ")) >= 1;
                 }, hang::kBoundMs),
                 qPrintable(recorded(record).join(QLatin1Char(','))));
        QTest::qWait(500);
        const int linesBefore = recorded(record).size();

        QString typed;
        auto typeOne = [&] {
            // Letters a to z in turn.
            const QChar c(ushort('a' + typed.size() % 26));
            if (pointer.key(c.unicode()))
                typed.append(c);
        };
        DialogReconnect *dialog = w->reconnectDialog();
        states->clear();
        r->rtsp->stopListening();
        r->rtsp->closeClients();
        QDeadlineTimer bound(hang::kBoundMs);
        while (!(dialog->isVisible() && dialog->attempt() >= 2)) {
            QVERIFY2(!bound.hasExpired(), "no reconnect dialog");
            typeOne();
            QTest::qWait(200);
        }
        QVERIFY(QTest::qWaitForWindowExposed(dialog, hang::kBoundMs));
        // Each picture of the compositor takes a while: typed between them.
        QString why;
        bool above = false;
        while (!above && dialog->isReconnecting() && dialog->attempt() < 8) {
            typeOne();
            above = shownDb(dialog, 14, &why) >= kShownDb;
        }
        QVERIFY2(above, qPrintable(why + QStringLiteral(", at attempt %1").arg(dialog->attempt())));
        QVERIFY(w->isVisible() && !w->isMinimized());
        QVERIFY(onScreen(dialog).intersects(onScreen(w.get())));
        typeOne();
        QVERIFY(!dialog->isActiveWindow());
        QVERIFY(!w->isActiveWindow());
        QVERIFY2(dialog->isReconnecting(), qPrintable(QString::number(dialog->attempt())));
        QVERIFY(r->rtsp->startListening());
        keepPicture(desk::monitorPicture(0), QStringLiteral("reconnect-above"));
        QTRY_VERIFY_WITH_TIMEOUT(windowtest::saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), hang::kBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(lettersAfter(recorded(record), linesBefore), typed, hang::kBoundMs);
        qInfo("%d keys typed into the Wayland window through the loss, all arrived", int(typed.size()));
        QVERIFY(w->isMirroring());
        stopFromWindow();
    }

    // GNOME: the annotation overlay opened from the window's pen stands above
    // the main window and a Wayland window, and a stroke drawn with the
    // desktop's pointer lands on it (and not in the Wayland window).
    void overlayAboveTheWindowsTakesAStroke()
    {
        QVERIFY(isGnome());
        const QString record = dir.filePath(QStringLiteral("overlay.txt"));
        desk::WaylandWindow native(7, record);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        openConnected();
        auto *pen = w->findChild<QPushButton *>(QStringLiteral("btn_draw"));
        QVERIFY(pen);
        desk::Pointer pointer;
        QVERIFY2(pointer.ok(), qPrintable(desk::lastError()));
        // Clicked as the user does, on the desktop's pointer: the desktop
        // gives a window the user opened the keys and the top.
        QVERIFY(pointer.click(pen->mapToGlobal(pen->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(RemoteDrawWindow::instance() && RemoteDrawWindow::instance()->isVisible(),
                                 hang::kBoundMs);
        RemoteDrawWindow *overlay = RemoteDrawWindow::instance();
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible() && overlay->boardToolBar()->isVisible(), hang::kBoundMs);
        QVERIFY(QTest::qWaitForWindowExposed(overlay, hang::kBoundMs));
        QString why;
        QVERIFY2(showsOnTop(overlay->boardToolBar(), 2, &why), qPrintable(why));
        // Across the main window and the Wayland window beside it.
        const int y = w->mapToGlobal(QPoint(0, w->height() / 2)).y();
        const int x0 = w->mapToGlobal(QPoint(w->width() / 2, 0)).x(), x1 = 1500;
        const int pressesBefore = countStarting(recorded(record), QStringLiteral("press "));
        struct PressWatch : QObject {
            QStringList seen;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)
                    seen << QStringLiteral("%1 %2 (%3)").arg(int(e->type())).arg(o->objectName(), QString::fromLatin1(o->metaObject()->className()));
                return false;
            }
        } presses;
        qApp->installEventFilter(&presses);
        QVERIFY(pointer.move(QPoint(x0, y)));
        QVERIFY(pointer.button(0x110, true));
        for (int x = x0; x <= x1; x += 40)
            QVERIFY(pointer.move(QPoint(x, y)));
        QVERIFY(pointer.move(QPoint(x1, y)));
        QVERIFY(pointer.button(0x110, false));
        RemoteScribbleArea *canvas = overlay->scribbleArea();
        const QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
        keepPicture(desk::monitorPicture(0), QStringLiteral("overlay-after-stroke"));
        keepPicture(canvas->committedCanvas(), QStringLiteral("overlay-canvas"));
        qInfo("presses seen: %s", qPrintable(presses.seen.join(QStringLiteral(", "))));
        qApp->removeEventFilter(&presses);
        qInfo("canvas at %d,%d %dx%d; the Wayland window's presses %d -> %d", origin.x(), origin.y(), canvas->width(),
              canvas->height(), pressesBefore, countStarting(recorded(record), QStringLiteral("press ")));
        QTRY_VERIFY_WITH_TIMEOUT(redOnRow(canvas->committedCanvas(), y - origin.y(), x0 - origin.x() + 20,
                                          x1 - origin.x() - 20)
                                     > (x1 - x0) / 2,
                                 hang::kBoundMs);
        int shownRed = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     const QImage picture = desk::monitorPicture(0);
                     shownRed = picture.isNull() ? 0 : redOnRow(picture, y, x0 + 20, x1 - 20);
                     return shownRed > (x1 - x0) / 2;
                 }, hang::kBoundMs),
                 qPrintable(QStringLiteral("%1 red pixels on the row in the compositor's picture").arg(shownRed)));
        keepPicture(desk::monitorPicture(0), QStringLiteral("overlay-stroke"));
        QCOMPARE(countStarting(recorded(record), QStringLiteral("press ")), pressesBefore);
        overlay->hide();
    }

    // GNOME: the preview's full screen covers the whole monitor, above the
    // main window and a Wayland window.
    void previewFullScreenCoversTheMonitor()
    {
        QVERIFY(isGnome());
        desk::WaylandWindow native(8);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        openConnected();
        previewtest::setReceiverIdentity(dir.path());
        QVERIFY(!airplaysettings::readOrCreateKey().isEmpty());
        preview::timings().loadingTimeoutMs = 60000;
        desktop_preview_v2 preview;
        preview.startPreview(r->rx.address(), fake::pcAddress(), false);
        QVERIFY(QTest::qWaitForWindowExposed(&preview, hang::kBoundMs));
        desk::Pointer pointer;
        QVERIFY2(pointer.ok(), qPrintable(desk::lastError()));
        QPushButton *full = preview.resizeButton();
        QTRY_VERIFY_WITH_TIMEOUT(full->isVisible(), hang::kBoundMs);
        // The user clicks into the window first, then on its button.
        QVERIFY(pointer.click(preview.mapToGlobal(preview.rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(preview.isActiveWindow(), hang::kBoundMs);
        QVERIFY(pointer.click(full->mapToGlobal(full->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(preview.isFullscreen(), hang::kBoundMs);
        const QRect monitor = desk::monitors().value(0);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(&preview).contains(monitor), hang::kBoundMs);
        QTest::qWait(1000);
        keepPicture(desk::monitorPicture(0), QStringLiteral("preview-shown"));
        keepPicture(preview.grab().toImage(), QStringLiteral("preview-own"));
        // The main window stays on top of it (it keeps above the other
        // windows, as under any window manager): compared beside it.
        const QRect beside(onScreen(w.get()).right() + 20, 0, monitor.width() - onScreen(w.get()).right() - 20,
                           monitor.height());
        QString why;
        QVERIFY2(QTest::qWaitFor([&] {
                     const QImage own = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
                     const QImage shown = desk::monitorPicture(0);
                     const QPoint at = onScreen(&preview).topLeft();
                     const double db = shown.isNull()
                         ? 0
                         : fake::psnr(shown.copy(beside).convertToFormat(QImage::Format_RGB32),
                                      own.copy(beside.translated(-at)));
                     why = QStringLiteral("the monitor against the preview: %1 dB, the preview at %2,%3 %4x%5")
                               .arg(db, 0, 'f', 1)
                               .arg(at.x())
                               .arg(at.y())
                               .arg(preview.width())
                               .arg(preview.height());
                     return db >= kShownDb;
                 }, hang::kBoundMs),
                 qPrintable(why));
        qInfo("%s", qPrintable(why));
        // The preview asks for one row more than the monitor; mutter gives
        // it that row at one time and keeps it to the monitor at another.
        const QSize size = onScreen(&preview).size();
        QVERIFY2(size == monitor.size() || size == monitor.size() + QSize(0, 1),
                 qPrintable(QStringLiteral("the preview is %1x%2").arg(size.width()).arg(size.height())));
        keepPicture(desk::monitorPicture(0), QStringLiteral("preview-full-screen"));
        preview.stopPreview();
    }
};

WAYLAND_ROWS_MAIN(TstWaylandWindows)
#include "tst_wayland_windows.moc"
