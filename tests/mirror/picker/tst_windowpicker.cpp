// The window picker under a private X server: its value types through
// queued signals, the tile (title cut, one selection per click, updates for
// its own window only, the thumbnail following the window), the list page,
// and the picker with three helper windows (listing order and filters, the
// selection rules, the start button, closing, a saturated pool), its form
// and its texts in every language. Without a compositing manager (this
// server has none), a window covered before the picker opened shows its own
// picture, drawn once for the picker, and no grab runs on the UI thread.
#include "tests/support/hangbound.h"
#include "tests/support/helperwindows.h"
#include "mirror/picker/MirrorItem.h"
#include "mirror/picker/StartMirror.h"
#include "mirror/picker/WindowMirror.h"
#include "mirror/picker/windowpictures.h"
#include "mirror/picker/windowpickertypes.h"
#include "platform/windowlist.h"
#include "tests/support/logcapture.h"
#include "widgets/VLabel.h"
#include "widgets/VPushButton.h"
#include "widgets/VWidgetButton.h"

#include <QLabel>
#include <QPointer>
#include <QListWidget>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

#include <signal.h>

namespace {

// Passing null as the new stack makes sigaltstack only read the current setting. That setting
// belongs to the calling thread, so this has to be called on the very thread in question.
bool hasAlternateSignalStack()
{
    stack_t ss;
    return sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) && ss.ss_size > 0;
}

// A new QPixmap of a given size has undefined content, so it is filled before use; comparisons of
// its pixels then have one possible answer.
QPixmap filled(QSize size, QColor colour)
{
    QPixmap p(size);
    p.fill(colour);
    return p;
}

// The handle is only stored, so tests that need no real window pass small numbers such as HWND(7).
// Every info gets order 1; a test that looks at the order sets its own.
WindowInfo infoFor(HWND w, const QString &title, bool checked = false)
{
    WindowInfo info;
    info.window = w;
    info.title = title;
    info.icon = filled(QSize(16, 16), Qt::red);
    info.preview = filled(QSize(320, 180), Qt::blue);
    info.order = 1;
    info.checked = checked;
    return info;
}

// Relays values through a queued connection across threads.
class Relay : public QObject {
    Q_OBJECT
signals:
    // The arguments go by value, and a queued connection copies them into an event. That works
    // only for types known to the meta-object system, which initTestCase sees to.
    void info(WindowInfo info);
    void tool(MirrorTool tool);
};

// The press and release are delivered straight to the widget as Qt events; the server's pointer
// doesn't move.
void clickCentre(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

// Pictures are for people to look at and decide no test. Without the variable nothing is grabbed,
// and the directory it names must already exist, as save() doesn't create one.
void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The tests share one X connection, one main window and one log, while helper windows live for a
// single test. Each test builds its own picker or tile, so no selection carries over.
class TestWindowPicker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void typesTravelQueued();
    void tileTitle_data();
    void tileTitle();
    void tileSelectsOnce();
    void tileTakesUpdatesForItsWindowOnly();
    void tileThumbnailFollowsTheWindow();
    void coveredWindowShowsItsOwnPicture();
    void thumbnailRect_data();
    void thumbnailRect();
    void pageEmptiesAndUnchecks();
    void formHasItsObjects();
    void listsTheWindowsTopmostFirst();
    void previousSelectionIsKept();
    void oneWindowIsSelected();
    void startButtonAndClosing();
    void toolTiles();
    void saturatedPoolStillRefreshes();
    void textsInEveryLanguage_data();
    void textsInEveryLanguage();

private:
    void makeHelpers();
    void destroyHelpers();
    QList<HWND> listedInOrder(const StartMirror &picker) const;

    // A connection apart from the one Qt uses, so requests made here need an XSync before the
    // picker can be relied on to see their effect.
    Display *m_dpy = nullptr;
    // The X windows that cleanup() destroys. After makeHelpers(), indices 0 to 2 are Alpha, Beta
    // and Gamma, from the bottom up. A window that a test destroys itself must be taken out of the
    // list.
    QList<Window> m_helpers;
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<LogCapture> m_log;
    // Installed for the whole run. textsInEveryLanguage() takes it out for a while and has to put
    // it back, because later widgets read their texts through it.
    QTranslator m_english;
};

// Runs once before the tests. The translator has to be in place before any picker is built, and
// the types registered before one is sent through a queued signal.
void TestWindowPicker::initTestCase()
{
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    m_log = std::make_unique<LogCapture>();
    QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
    qApp->installTranslator(&m_english);
    registerWindowPickerTypes();
    // The main window, which is never listed.
    m_main = std::make_unique<QWidget>();
    m_main->setWindowTitle(QStringLiteral("Main window"));
    m_main->setGeometry(1500, 700, 300, 200);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get(), hang::kBoundMs));
}

// The helper windows go first, as destroying them needs the connection that is closed at the end.
void TestWindowPicker::cleanupTestCase()
{
    destroyHelpers();
    m_main.reset();
    qApp->removeTranslator(&m_english);
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

// Qt Test calls this after every test function and every data row, failed ones included, so
// windows left by one test can't turn up in the next one's list.
void TestWindowPicker::cleanup() { destroyHelpers(); }

// Gives a picker three windows to list and three to leave out: a dock, a utility window and a
// dialog owned by Beta.
void TestWindowPicker::makeHelpers()
{
    // Stacked bottom to top: Alpha, Beta, Gamma; plus windows the picker must leave out.
    const char *titles[] = {"Alpha", "Beta", "Gamma"};
    // Each window starts 200 to the right of and 100 below the one before it and is 480 x 270, so
    // each partly covers the earlier ones. Alpha spans x 60 to 539, and Beta begins at 260.
    for (int i = 0; i < 3; ++i) {
        const QRect r(60 + i * 200, 60 + i * 100, 480, 270);
        const Window w = helperwin::make(m_dpy, r, titles[i], "Helper");
        // The last argument selects the painted pattern, so the three pictures differ. Beta has
        // pattern 2, which the listing test looks for in its preview.
        helperwin::paint(m_dpy, w, r.width(), r.height(), i + 1);
        m_helpers << w;
    }
    const Window dock = helperwin::make(m_dpy, QRect(0, 1040, 1920, 40), "Panel", "Panel");
    helperwin::setTypes(m_dpy, dock, {"_NET_WM_WINDOW_TYPE_DOCK"});
    const Window tool = helperwin::make(m_dpy, QRect(900, 100, 200, 200), "Palette", "Helper");
    helperwin::setTypes(m_dpy, tool, {"_NET_WM_WINDOW_TYPE_UTILITY"});
    const Window owned = helperwin::make(m_dpy, QRect(300, 300, 200, 100), "Dialog of Beta", "Helper");
    // The hint names Beta as the owner; it is this hint, not the title, that marks the dialog as
    // an owned window.
    XSetTransientForHint(m_dpy, owned, m_helpers[1]);
    // Waits until the server has handled all the requests. Without it a picker, asking over
    // another connection, could see the windows half set up.
    XSync(m_dpy, False);
    // Appended last, so that the indices of the three listed windows stay 0 to 2.
    m_helpers << dock << tool << owned;
}

// Also called with nothing to destroy, as when cleanup() has already run. Clearing the list
// matters: destroying a window twice raises an X error, and Xlib's default handler for that ends
// the process.
void TestWindowPicker::destroyHelpers()
{
    for (Window w : qAsConst(m_helpers))
        XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
    m_helpers.clear();
}

// The picker's map is sorted by handle, so its entries are put into a second map keyed by their
// order number. Two windows with the same number would overwrite each other, and the shorter list
// would fail the comparison.
QList<HWND> TestWindowPicker::listedInOrder(const StartMirror &picker) const
{
    QMap<int, HWND> byOrder;
    const QMap<HWND, WindowInfo> windows = picker.listedWindows();
    for (const WindowInfo &i : windows)
        byOrder.insert(i.order, i.window);
    return byOrder.values();
}

void TestWindowPicker::typesTravelQueued()
{
    Relay relay;
    QThread thread;
    QObject receiver;
    // The receiver is the context object of both connections below, so its thread is the one that
    // runs the lambdas.
    receiver.moveToThread(&thread);
    QList<WindowInfo> infos;
    QList<int> tools;
    QMutex m;
    // The list is filled on the other thread while the test polls it here, hence the lock on both
    // sides.
    connect(&relay, &Relay::info, &receiver, [&](WindowInfo i) { QMutexLocker l(&m); infos << i; }, Qt::QueuedConnection);
    connect(&relay, &Relay::tool, &receiver, [&](MirrorTool t) { QMutexLocker l(&m); tools << int(t); },
            Qt::QueuedConnection);
    thread.start();
    WindowInfo sent = infoFor(HWND(0x4a00007), QStringLiteral("Report \xe2\x80\x94 draft"), true);
    sent.order = 3;
    sent.thumbnailShown = true;
    emit relay.info(sent);
    // 6 is sent along with the smaller values to show that the number itself travels, whatever the
    // receiver makes of it.
    for (int t : {0, 1, 2, 6})
        emit relay.tool(MirrorTool(t));
    QTRY_VERIFY_WITH_TIMEOUT([&] { QMutexLocker l(&m); return infos.size() == 1 && tools.size() == 4; }(),
                             hang::kBoundMs);
    // Once the thread has ended nobody else touches the lists, so the checks below read them
    // without the lock. It also has to end before the receiver and the thread object are
    // destroyed.
    thread.quit();
    thread.wait();
    const WindowInfo &got = infos.first();
    QCOMPARE(got.title, sent.title);
    QCOMPARE(got.window, sent.window);
    QCOMPARE(got.order, 3);
    QVERIFY(got.checked && !got.reserved && got.thumbnailShown);
    // Pixmaps have no comparison of their own; as images they are compared by pixel.
    QCOMPARE(got.icon.toImage(), sent.icon.toImage());
    QCOMPARE(got.preview.toImage(), sent.preview.toImage());
    QCOMPARE(tools, (QList<int>{0, 1, 2, 6}));
    // A default-made info must be empty and have all its flags off, as infoFor() and others leave
    // some of them unset.
    const WindowInfo empty;
    QVERIFY(empty.title.isEmpty() && empty.icon.isNull() && empty.preview.isNull());
    QVERIFY(!empty.checked && !empty.reserved && !empty.thumbnailShown);
}

// The cut starts at 24 characters, not after them. The first 24 are kept and three dots added, so
// a title of exactly 24 grows to 27 characters, while one of 23 stays as it is.
void TestWindowPicker::tileTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("30 characters") << "Quarterly report - final copy" + QString("!") << "Quarterly report - final...";
    QTest::newRow("10 characters") << "Calculator" << "Calculator";
    QTest::newRow("exactly 24") << "abcdefghijklmnopqrstuvwx" << "abcdefghijklmnopqrstuvwx...";
    QTest::newRow("23") << "abcdefghijklmnopqrstuvw" << "abcdefghijklmnopqrstuvw";
    QTest::newRow("empty") << "" << "";
}

void TestWindowPicker::tileTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    // The rule is checked twice: on the static function, and on the label of a tile built with the
    // same title, which shows that the tile really uses it.
    QCOMPARE(MirrorItem::shortTitle(title), shown);
    MirrorItem tile(infoFor(HWND(1), title), nullptr);
    QCOMPARE(tile.findChild<VLabel *>(QStringLiteral("label_win_title"))->text(), shown);
}

void TestWindowPicker::tileSelectsOnce()
{
    MirrorItem tile(infoFor(HWND(7), QStringLiteral("Seven")), nullptr);
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile, hang::kBoundMs));
    QSignalSpy selected(&tile, &MirrorItem::signalWindowSelected);
    auto *button = tile.findChild<VWidgetButton *>(QStringLiteral("widget_window_preview"));
    clickCentre(button);
    QCOMPARE(selected.count(), 1);
    // The signal's argument comes back as a QVariant, so the handle is unpacked before it is
    // compared.
    QCOMPARE(selected.first().first().value<HWND>(), HWND(7));
    QVERIFY(tile.isChecked());
    // A click on the checked tile keeps it checked and reports nothing.
    clickCentre(button);
    QCOMPARE(selected.count(), 1);
    QVERIFY(tile.isChecked());
    // Unchecking from outside has to reach both the button and the stored info, which are checked
    // together below.
    tile.SetChecked(false);
    QVERIFY(!tile.isChecked() && !tile.info().checked);
}

void TestWindowPicker::tileTakesUpdatesForItsWindowOnly()
{
    MirrorItem tile(infoFor(HWND(5), QStringLiteral("Five")), nullptr);
    auto *title = tile.findChild<VLabel *>(QStringLiteral("label_win_title"));
    auto *shot = tile.findChild<VLabel *>(QStringLiteral("label_screenshot"));
    // Kept as an image, so that a change to the picture would show even if its size stayed the
    // same.
    const QImage before = shot->pixmap(Qt::ReturnByValue).toImage();
    // Differs from the tile in everything: handle, title, check mark and a green preview. If any
    // of it were taken over, one of the three checks below would fail.
    WindowInfo other = infoFor(HWND(6), QStringLiteral("Six"), true);
    other.preview = filled(QSize(320, 180), Qt::green);
    tile.UpdateWinInfo(other);
    QCOMPARE(title->text(), QStringLiteral("Five"));
    QVERIFY(!tile.isChecked());
    QCOMPARE(shot->pixmap(Qt::ReturnByValue).toImage(), before);

    // The same values now carry the tile's own handle, so the handle alone decides whether an
    // update is taken.
    WindowInfo mine = other;
    mine.window = HWND(5);
    mine.title = QStringLiteral("Five, renamed");
    tile.UpdateWinInfo(mine);
    QCOMPARE(title->text(), QStringLiteral("Five, renamed"));
    QVERIFY(tile.isChecked());
    // The preview fits 160 x 90 keeping its shape.
    QCOMPARE(shot->pixmap(Qt::ReturnByValue).size(), QSize(160, 90));
    // The centre of the 160 x 90 picture. It was blue at first, so green proves that the new
    // preview is shown.
    QCOMPARE(shot->pixmap(Qt::ReturnByValue).toImage().pixel(80, 45), QColor(Qt::green).rgb());
}

void TestWindowPicker::tileThumbnailFollowsTheWindow()
{
    const QRect r(100, 100, 480, 270);
    const Window w = helperwin::make(m_dpy, r, "Thumb", "Helper");
    helperwin::paint(m_dpy, w, r.width(), r.height(), 5);
    // Noted before the first check that can fail, so that cleanup() destroys the window in any
    // case.
    m_helpers << w;
    StartMirror picker;
    picker.ShowIt(true);
    QVERIFY(QTest::qWaitForWindowExposed(&picker, hang::kBoundMs));
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("window_list"));
    QTRY_VERIFY_WITH_TIMEOUT(list->count() >= 1, 10000);
    MirrorItem *tile = nullptr;
    // This picker isn't told about the main window, so the list may hold more than the helper, and
    // the tile is looked for by its handle. Each poll walks the list anew, as tiles arrive while
    // the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (int i = 0; i < list->count(); ++i)
            if (auto *t = qobject_cast<MirrorItem *>(list->itemWidget(list->item(i))))
                if (t->window() == HWND(w))
                    tile = t;
        return tile != nullptr;
    }(), 10000);
    QVERIFY(tile->isThumbnailShown());
    // Live: the thumbnail label shows the window's own picture.
    QTRY_VERIFY_WITH_TIMEOUT(tile->thumbnail() && !tile->thumbnail()->pixmap(Qt::ReturnByValue).isNull(),
                             hang::kBoundMs);
    const QImage thumb = tile->thumbnail()->pixmap(Qt::ReturnByValue).toImage();
    const QRgb centre = thumb.pixel(thumb.width() / 2, thumb.height() / 2);
    // The thumbnail's centre corresponds to the window's point (240, 135). Scaling mixes
    // neighbouring pixels, so the red part may differ by less than 40.
    const quint32 want = helperwin::pixel(r.width() / 2, r.height() / 2, 5);
    QVERIFY(qAbs(qRed(centre) - int(want >> 16 & 0xff)) < 40);

    // Minimised (iconic): the next tick takes the thumbnail down; restored, the next one brings it back.
    XUnmapWindow(m_dpy, w);
    // Sets by hand what a window manager would set when it minimises a window. In WM_STATE the
    // first value 3 is IconicState and the second names an icon window, here none.
    const Atom wmState = XInternAtom(m_dpy, "WM_STATE", False);
    // Xlib takes 32-bit property data as an array of long, also where long has 64 bits, so these
    // must not become 32-bit integers.
    const unsigned long iconic[2] = {3, 0};
    XChangeProperty(m_dpy, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(iconic), 2);
    XSync(m_dpy, False);
    QTRY_VERIFY_WITH_TIMEOUT(!tile->isThumbnailShown(), hang::kBoundMs);
    // Taken down means that the label is gone, not just hidden or left blank.
    QVERIFY(!tile->thumbnail());
    // Both signs of being minimised are undone: the property is removed and the window is mapped
    // again.
    XDeleteProperty(m_dpy, w, wmState);
    XMapRaised(m_dpy, w);
    XSync(m_dpy, False);
    QTRY_VERIFY_WITH_TIMEOUT(tile->isThumbnailShown() && tile->thumbnail(), hang::kBoundMs);
    picker.HideIt();
}

// Follows one window through a refresh and the later thumbnail updates, counting how often it
// draws and noting which threads take the pictures.
void TestWindowPicker::coveredWindowShowsItsOwnPicture()
{
    const QRect r(200, 200, 480, 270);
    helperwin::Painter covered(r, "Covered", 7);
    QVERIFY(covered.window());
    // The first drawing must be over before the window is covered, so that it isn't counted as one
    // caused by the picker.
    QTRY_VERIFY_WITH_TIMEOUT(covered.redraws() >= 1, hang::kBoundMs);
    // Covered before the picker opens, in its middle.
    m_helpers << helperwin::cover(m_dpy, QRect(300, 250, 300, 150), 0x00ff00);
    const HWND w = HWND(covered.window());

    QMutex grabsMutex;
    QList<QThread *> grabThreads;
    int grabsOfCovered = 0;
    bool everyGrabHadAStack = true;
    // The observer runs on whichever thread does the grab, so all it writes is under the mutex. It
    // notes the thread of every grab but counts those of the covered window alone.
    WindowPictures::setGrabObserverForTests([&](HWND grabbed) {
        QMutexLocker lock(&grabsMutex);
        grabThreads << QThread::currentThread();
        grabsOfCovered += grabbed == w;
        everyGrabHadAStack = everyGrabHadAStack && hasAlternateSignalStack();
    });
    // Taken down however the test ends: it refers to this frame.
    struct ObserverReset {
        // Locals are destroyed in reverse order, so this runs while the mutex and the lists that
        // the observer uses still exist, even if a failed check returns early.
        ~ObserverReset()
        {
            WindowPictures::setGrabObserverForTests(nullptr);
            WindowPictures::setSettleMsForTests(0);
        }
    } observerReset;
    // However long the window takes to draw what the picker exposes (a hang bound).
    WindowPictures::setSettleMsForTests(60000);
    auto grabs = [&] {
        QMutexLocker lock(&grabsMutex);
        return grabsOfCovered;
    };
    // Read before the picker exists; the check near the end allows just one drawing more than
    // this.
    const int drawnBefore = covered.redraws();
    {
        StartMirror picker;
        picker.mainWindow = m_main.get();
        QSignalSpy refreshed(&picker, &StartMirror::signalUpdateListPos);
        QSignalSpy tools(&picker, &StartMirror::signalStartMirrorTool);
        // The refresh's thread, as it reports the tool.
        std::atomic<QThread *> refreshThread{nullptr};
        std::atomic<bool> refreshHadAStack{false};
        // A direct connection runs the lambda on the thread that emits, which is how the refresh's
        // thread becomes known. The values are read on the UI thread, so they are atomic.
        connect(&picker, &StartMirror::signalStartMirrorTool, &picker, [&] {
            refreshHadAStack = hasAlternateSignalStack();
            refreshThread = QThread::currentThread();
        }, Qt::DirectConnection);
        picker.ShowIt(true);
        // Ten seconds more than the settling time set above, so a refresh that uses all of it
        // still counts.
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 70000);
        // Nothing selected: the checked tool tile (the screen's, as read when the refresh started).
        QTRY_COMPARE_WITH_TIMEOUT(tools.count(), 1, hang::kBoundMs);
        QCOMPARE(tools.first().first().value<MirrorTool>(), ScreenMirror);
        // The first half guards the second: a null pointer would also differ from the UI thread.
        QVERIFY(refreshThread.load() && refreshThread.load() != qApp->thread());
        QVERIFY(refreshHadAStack.load());

        // The preview is what the window draws, the covered middle too.
        const QImage want = covered.picture();
        // Both pictures are brought to RGB32, because images of different formats could compare as
        // unequal although they show the same thing.
        const QImage preview = picker.listedWindows().value(w).preview.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(preview.size(), want.size());
        QCOMPARE(preview, want);

        // The tile's live thumbnail: the same picture, scaled to its place.
        auto *list = picker.findChild<QListWidget *>(QStringLiteral("window_list"));
        MirrorItem *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (int i = 0; i < list->count(); ++i)
                if (auto *t = qobject_cast<MirrorItem *>(list->itemWidget(list->item(i))))
                    if (t->window() == w)
                        tile = t;
            return tile && tile->thumbnail() && !tile->thumbnail()->pixmap(Qt::ReturnByValue).isNull();
        }(), 10000);
        const QImage thumb = tile->thumbnail()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
        // The expected picture is made with the same Qt scaling to the label's size, so the match
        // can be exact, without a tolerance.
        QCOMPARE(thumb, want.scaled(tile->thumbnail()->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        saveShot(&picker, QStringLiteral("picker_covered"));

        // Three more refreshes of the thumbnail later, the window has drawn only once for the picker.
        const int seen = grabs();
        // Waits for grabs, not for a fixed time, so the check below surely comes after three
        // further pictures of the covered window.
        QTRY_VERIFY_WITH_TIMEOUT(grabs() >= seen + 3, 15000);
        // One more drawing, not none: the picker needs the window to draw its covered part once,
        // and later updates must do without that.
        QCOMPARE(covered.redraws(), drawnBefore + 1);
        picker.HideIt();
    }
    // Declared last in the function and so released first, which leaves the mutex free when the
    // observer is taken down.
    QMutexLocker lock(&grabsMutex);
    // Without this the next check would pass even if no grab had been seen.
    QVERIFY(!grabThreads.isEmpty());
    QVERIFY(!grabThreads.contains(qApp->thread()));
    QVERIFY(everyGrabHadAStack);
}

// The rectangles are given by two corners, both included: x 59 to 218 is 160 wide and y 111 to 200
// is 90 high. The tool section moves the result down by 162, from 111 to 273. A position of 0 on
// either axis, or a y beyond the viewport, gives an empty rectangle.
void TestWindowPicker::thumbnailRect_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("tools");
    QTest::addColumn<int>("viewport");
    QTest::addColumn<QRect>("rect");
    // Label at (11, 11) in its parent, factors 1.
    QTest::newRow("inside") << QPoint(10, 20) << false << 300 << QRect(QPoint(59, 111), QPoint(218, 200));
    QTest::newRow("with the tool section") << QPoint(10, 20) << true << 300 << QRect(QPoint(59, 273), QPoint(218, 362));
    QTest::newRow("at x 0") << QPoint(0, 20) << false << 300 << QRect();
    QTest::newRow("at y 0") << QPoint(10, 0) << false << 300 << QRect();
    QTest::newRow("below the view") << QPoint(10, 400) << false << 300 << QRect();
    // y 288 is still less than the viewport's 300, so the thumbnail is placed even though its
    // bottom, at 468, lies far outside.
    QTest::newRow("last row in view") << QPoint(10, 288) << false << 300 << QRect(QPoint(59, 379), QPoint(218, 468));
}

void TestWindowPicker::thumbnailRect()
{
    QFETCH(QPoint, position);
    QFETCH(bool, tools);
    QFETCH(int, viewport);
    QFETCH(QRect, rect);
    // The function is static and gets all it needs as arguments, so no tile or window is made
    // here.
    QCOMPARE(MirrorItem::thumbnailRect(position, QPoint(11, 11), tools, viewport, 1.0, 1.0), rect);
}

void TestWindowPicker::pageEmptiesAndUnchecks()
{
    WindowMirror page;
    QSignalSpy deleted(&page, &WindowMirror::signalDeleteItem);
    page.OnUpdateWindowList();
    // The signal comes even though the list was empty; it is sent once per call.
    QCOMPARE(deleted.count(), 1);

    // One tile: selecting it unchecks nothing and logs nothing.
    auto addTile = [&](HWND w, const QString &title, bool checked) {
        // Does by hand the wiring that the page needs around it: the tile's selection goes to the
        // page, and the page's delete signal reaches the tile.
        auto *item = new QListWidgetItem;
        auto *tile = new MirrorItem(infoFor(w, title, checked), nullptr);
        // The list lays out its rows by the item's hint and doesn't ask the widget, so the hint
        // must be the tile's size.
        item->setSizeHint(tile->size());
        connect(tile, &MirrorItem::signalWindowSelected, &page, &WindowMirror::OnItemSelected);
        connect(&page, &WindowMirror::signalDeleteItem, tile, &QObject::deleteLater);
        // The item has to be in the list before a widget can be set for it.
        page.list->addItem(item);
        page.list->setItemWidget(item, tile);
        return tile;
    };
    MirrorItem *first = addTile(HWND(1), QStringLiteral("First"), false);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, hang::kBoundMs));
    // From here on, lines() is meant to hold only what the clicks below cause.
    m_log->mark();
    clickCentre(first->findChild<VWidgetButton *>(QStringLiteral("widget_window_preview")));
    QVERIFY(first->isChecked());
    QVERIFY(m_log->lines().filter(QStringLiteral("unchecke item")).isEmpty());

    // A second tile chosen: the first is unchecked and named in the log.
    MirrorItem *second = addTile(HWND(2), QStringLiteral("Second"), false);
    // Lets the list place the new tile before it is clicked.
    QApplication::processEvents();
    clickCentre(second->findChild<VWidgetButton *>(QStringLiteral("widget_window_preview")));
    QVERIFY(second->isChecked());
    QVERIFY(!first->isChecked());
    // The text has to match the log line letter by letter, spelling included. Comparing whole
    // lists also proves that there was one such line and no more.
    QCOMPARE(m_log->lines().filter(QStringLiteral("unchecke item")),
             QStringList{QStringLiteral("DEBUG unchecke item: First")});

    // Thirty tiles wrap onto rows and the list scrolls.
    for (int i = 3; i < 33; ++i)
        addTile(HWND(i), QStringLiteral("Tile %1").arg(i), false);
    // With 32 tiles in the list, this height can't show all the rows, so the scroll bar must
    // appear.
    page.resize(820, 300);
    QTRY_VERIFY_WITH_TIMEOUT(page.list->verticalScrollBar()->isVisible(), hang::kBoundMs);

    // A QPointer turns null when its object is deleted, so it can be asked about the tile
    // afterwards.
    QPointer<MirrorItem> gone = first;
    page.OnUpdateWindowList();
    QCOMPARE(page.list->count(), 0);
    // Two in all for two calls: the signal is sent once for the whole list, not once for each of
    // the 32 tiles.
    QCOMPARE(deleted.count(), 2);
    // deleteLater() acts only when the event loop runs, so the tile outlives the call for a
    // moment.
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), hang::kBoundMs);
}

void TestWindowPicker::formHasItsObjects()
{
    StartMirror picker;
    // The picker's code and these tests find widgets by object name, so a renamed widget in the
    // form fails here, with its name as the message.
    for (const char *name :
         {"widget_shadow", "widget_start_mirror_background", "widget_top", "widget_title", "label_title",
          "widget_close_button", "pushButton_close", "widget_border_line", "widget_line_left", "widget_line_body",
          "widget_line_right", "widget_body", "widget_other_mirror", "widget_screen_mirror",
          "widget_screen_mirror_body", "widget_screen_mirror_logo", "label_screen_mirror", "label_screen_mirror_logo",
          "widget_expand_screen", "widget_expand_screen_body", "widget_expand_screen_logo", "label_expand_screen",
          "label_expand_screen_logo", "widget_window_list", "widget_space", "widget_window_mirror", "widget_bottom",
          "widget_buttom_btn", "widget_start_return", "pushButton_start_return", "pushButton_start_mirror",
          "window_list"}) {
        QVERIFY2(picker.findChild<QWidget *>(QLatin1String(name)), name);
    }
    QCOMPARE(picker.objectName(), QStringLiteral("StartMirror"));
    QCOMPARE(picker.windowTitle(), QStringLiteral("Vimbly"));
    QVERIFY(picker.windowFlags() & Qt::Tool);
    QVERIFY(picker.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(picker.testAttribute(Qt::WA_TranslucentBackground));
    // 850 x 470 on 1920 x 1080, one percent larger, centred.
    QCOMPARE(picker.size(), QSize(858, 474));
    // Half of 858 is 429 and half of 474 is 237, so the corner is at (531, 303). This holds only
    // on a 1920 x 1080 screen.
    QCOMPARE(picker.pos(), QPoint(960 - 429, 540 - 237));
    QVERIFY(picker.startButton == picker.findChild<QPushButton *>(QStringLiteral("pushButton_start_mirror")));
    QVERIFY(picker.toolSection == picker.findChild<QWidget *>(QStringLiteral("widget_other_mirror")));
    // isHidden() tells whether the widget itself was hidden. The picker hasn't been shown, so
    // isVisible() would be false for every child and prove nothing.
    QVERIFY(picker.findChild<QWidget *>(QStringLiteral("pushButton_start_return"))->isHidden());
    QVERIFY(picker.findChild<QWidget *>(QStringLiteral("widget_shadow"))->graphicsEffect());
    QVERIFY(picker.findChild<VWidgetButton *>(QStringLiteral("widget_screen_mirror_body"))->isChecked());
    QVERIFY(!picker.findChild<VWidgetButton *>(QStringLiteral("widget_expand_screen_body"))->isChecked());
    QCOMPARE(picker.tool(), ScreenMirror);
}

// Goes through a whole session on one picker: first refresh, a second one with the tools, a choice
// of another tile, back to the screen, and a window that closes.
void TestWindowPicker::listsTheWindowsTopmostFirst()
{
    makeHelpers();
    StartMirror picker;
    picker.mainWindow = m_main.get();
    QSignalSpy selected(&picker, &StartMirror::signalSelectedWindowChange);
    picker.ShowIt(false);
    QVERIFY(QTest::qWaitForWindowExposed(&picker, hang::kBoundMs));
    QCOMPARE(picker.tool(), AppWindow);
    // Gamma, Beta, Alpha, the reverse of how they were made. An exact list also shows that the
    // dock, the palette, the dialog and the main window are left out.
    QTRY_COMPARE_WITH_TIMEOUT(listedInOrder(picker),
                              (QList<HWND>{HWND(m_helpers[2]), HWND(m_helpers[1]), HWND(m_helpers[0])}), 10000);
    // The topmost is selected and reported.
    QTRY_VERIFY_WITH_TIMEOUT(!selected.isEmpty(), hang::kBoundMs);
    // The last report counts, as the same window may be reported more than once while tiles
    // arrive.
    QCOMPARE(selected.last().first().value<HWND>(), HWND(m_helpers[2]));
    const QMap<HWND, WindowInfo> windows = picker.listedWindows();
    QVERIFY(windows.value(HWND(m_helpers[2])).checked);
    QVERIFY(!windows.value(HWND(m_helpers[1])).checked);
    QCOMPARE(windows.value(HWND(m_helpers[1])).title, QStringLiteral("Beta"));
    // Previews are the windows' pictures.
    const QImage preview = windows.value(HWND(m_helpers[1])).preview.toImage();
    QCOMPARE(preview.size(), QSize(480, 270));
    // The mask drops the alpha byte, which the expected value need not share. Pattern 2 is Beta's,
    // so a picture of any other window would fail.
    QCOMPARE(preview.pixel(100, 50) & 0xFFFFFF, helperwin::pixel(100, 50, 2));
    // The tiles, in order, and the topmost checked.
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("window_list"));
    // The tiles reach the list through the event loop, so they may come after the map checked
    // above is complete.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, hang::kBoundMs);
    auto *top = qobject_cast<MirrorItem *>(list->itemWidget(list->item(0)));
    QCOMPARE(top->window(), HWND(m_helpers[2]));
    QTRY_VERIFY_WITH_TIMEOUT(top->isChecked(), hang::kBoundMs);
    QVERIFY(picker.startButton->isEnabled());
    QTest::qWait(200);
    saveShot(&picker, QStringLiteral("picker_windows"));
    // A fresh spy, so that its count is about the second refresh alone.
    QSignalSpy refreshed(&picker, &StartMirror::signalUpdateListPos);
    picker.ShowIt(true);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, hang::kBoundMs);
    QTest::qWait(300);
    saveShot(&picker, QStringLiteral("picker_full"));

    // Picking another tile reports it; the desktop handle goes back to the screen.
    QSignalSpy tools(&picker, &StartMirror::signalStartMirrorTool);
    auto *beta = qobject_cast<MirrorItem *>(list->itemWidget(list->item(1)));
    clickCentre(beta->findChild<VWidgetButton *>(QStringLiteral("widget_window_preview")));
    QCOMPARE(selected.last().first().value<HWND>(), HWND(m_helpers[1]));
    QVERIFY(picker.listedWindows().value(HWND(m_helpers[1])).checked);
    QVERIFY(!picker.listedWindows().value(HWND(m_helpers[2])).checked);
    QVERIFY(!picker.findChild<VWidgetButton *>(QStringLiteral("widget_screen_mirror_body"))->isChecked());
    // The desktop's handle stands for the whole screen: it must report a tool and not a window.
    picker.OnWindowSelected(platform::desktopWindow());
    QCOMPARE(tools.count(), 1);
    QCOMPARE(tools.first().first().value<MirrorTool>(), ScreenMirror);
    QCOMPARE(picker.tool(), ScreenMirror);
    QVERIFY(picker.findChild<VWidgetButton *>(QStringLiteral("widget_screen_mirror_body"))->isChecked());

    // A tile whose window has closed: nothing is reported and the list is built again without it.
    const int reported = selected.count();
    XDestroyWindow(m_dpy, m_helpers[0]);
    // The window must really be gone on the server before the picker is handed its old handle.
    XSync(m_dpy, False);
    picker.OnWindowSelected(HWND(m_helpers[0]));
    m_helpers.removeAt(0);
    QTRY_COMPARE_WITH_TIMEOUT(listedInOrder(picker), (QList<HWND>{HWND(m_helpers[1]), HWND(m_helpers[0])}), 10000);
    QCOMPARE(selected.count(), reported);
    picker.HideIt();
}

// Chooses a window other than the topmost, hides the picker and shows it again. A refresh that
// fell back to its usual choice would report Gamma in place of Alpha.
void TestWindowPicker::previousSelectionIsKept()
{
    makeHelpers();
    StartMirror picker;
    picker.mainWindow = m_main.get();
    QSignalSpy selected(&picker, &StartMirror::signalSelectedWindowChange);
    QSignalSpy refreshed(&picker, &StartMirror::signalUpdateListPos);
    picker.ShowIt(false);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
    QCOMPARE(picker.listedWindows().size(), 3);
    // The refresh's tiles have arrived (the topmost one, checked, selects its window as it comes).
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("window_list"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, hang::kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MirrorItem *>(list->itemWidget(list->item(0)))->isChecked(), hang::kBoundMs);
    picker.OnWindowSelected(HWND(m_helpers[0])); // the lowest
    QTRY_VERIFY_WITH_TIMEOUT(picker.listedWindows().value(HWND(m_helpers[0])).checked, hang::kBoundMs);
    picker.HideIt();
    // Both spies start from zero, so the checks below can't be met by what the first showing left
    // behind.
    refreshed.clear();
    selected.clear();
    picker.ShowIt(false);
    // After the next refresh the lowest is still the only checked one, and the last reported.
    // (once the tiles it sent have arrived: a re-added checked tile selects its window again).
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
    // Collects all the checked windows and not just the first, so a second check mark left on
    // Gamma would show.
    auto checkedOnes = [&] {
        QList<HWND> out;
        for (const WindowInfo &i : picker.listedWindows())
            if (i.checked)
                out << i.window;
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(checkedOnes(), QList<HWND>{HWND(m_helpers[0])}, hang::kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(selected.last().first().value<HWND>(), HWND(m_helpers[0]), hang::kBoundMs);
    QCOMPARE(picker.listedWindows().size(), 3);
    picker.HideIt();
}

void TestWindowPicker::oneWindowIsSelected()
{
    const Window only = helperwin::make(m_dpy, QRect(10, 10, 300, 200), "Only", "Helper");
    m_helpers << only;
    StartMirror picker;
    picker.mainWindow = m_main.get();
    QSignalSpy selected(&picker, &StartMirror::signalSelectedWindowChange);
    picker.ShowIt(false);
    // The keys must match exactly, so the main window, which is open as well, would fail the test
    // if it were listed.
    QTRY_COMPARE_WITH_TIMEOUT(picker.listedWindows().keys(), QList<HWND>{HWND(only)}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!selected.isEmpty(), hang::kBoundMs);
    QCOMPARE(selected.last().first().value<HWND>(), HWND(only));
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("window_list"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, hang::kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MirrorItem *>(list->itemWidget(list->item(0)))->isChecked(), hang::kBoundMs);
    picker.HideIt();
}

// No helper windows are made, so the list stays empty and the button depends only on how the
// picker is shown.
void TestWindowPicker::startButtonAndClosing()
{
    // Nothing to list (only the main window): window-only disables the start button, full keeps it.
    StartMirror picker;
    picker.mainWindow = m_main.get();
    QSignalSpy tools(&picker, &StartMirror::signalStartMirrorTool);
    QSignalSpy refreshed(&picker, &StartMirror::signalUpdateListPos);
    picker.ShowIt(false);
    QTRY_VERIFY_WITH_TIMEOUT(!picker.startButton->isEnabled(), 10000);
    QVERIFY(picker.listedWindows().isEmpty());
    saveShot(&picker, QStringLiteral("picker_empty"));
    picker.ShowIt(true);
    QTRY_VERIFY_WITH_TIMEOUT(picker.startButton->isEnabled(), 10000);

    // Closing the full picker keeps the tool; closing the window-only one goes back to the screen.
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 2, 10000);
    // Set only after both refreshes have ended; a refresh also reports a tool, and a late one
    // would spoil the empty spy expected below.
    picker.MirrorToolChanged(ExpandScreen);
    tools.clear();
    // Calls the slot by its name through the meta-object, so its access level doesn't matter here,
    // but a rename would break the test without a compile error.
    QMetaObject::invokeMethod(&picker, "on_pushButton_close_clicked");
    QCOMPARE(picker.tool(), ExpandScreen);
    QVERIFY(tools.isEmpty());
    QVERIFY(!picker.isVisible());
    refreshed.clear();
    picker.ShowIt(false);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
    // Drops what the refresh may have reported, so the single report below can only come from
    // closing.
    tools.clear();
    QMetaObject::invokeMethod(&picker, "on_pushButton_close_clicked");
    QCOMPARE(picker.tool(), ScreenMirror);
    QCOMPARE(tools.count(), 1);
    QCOMPARE(tools.last().first().value<MirrorTool>(), ScreenMirror);
    QVERIFY(picker.findChild<VWidgetButton *>(QStringLiteral("widget_screen_mirror_body"))->isChecked());
    // Window-only mode must not leave its mark: after closing, the tool section is no longer set
    // to hidden.
    QVERIFY(!picker.toolSection->isHidden());
}

void TestWindowPicker::toolTiles()
{
    StartMirror picker;
    // Plain show() and not ShowIt(), whose refresh reports a tool too and would disturb the counts
    // below.
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker, hang::kBoundMs));
    QSignalSpy tools(&picker, &StartMirror::signalStartMirrorTool);
    auto *screen = picker.findChild<VWidgetButton *>(QStringLiteral("widget_screen_mirror_body"));
    auto *expand = picker.findChild<VWidgetButton *>(QStringLiteral("widget_expand_screen_body"));
    // The checked screen tile pressed again: still checked, tool 0 again.
    clickCentre(screen);
    QCOMPARE(tools.count(), 1);
    QCOMPARE(tools.last().first().value<MirrorTool>(), ScreenMirror);
    QVERIFY(screen->isChecked());
    clickCentre(expand);
    QCOMPARE(tools.last().first().value<MirrorTool>(), ExpandScreen);
    QVERIFY(expand->isChecked() && !screen->isChecked());
    QCOMPARE(picker.tool(), ScreenMirror); // the main window answers with MirrorToolChanged

    picker.MirrorToolChanged(ExpandScreen);
    QCOMPARE(picker.tool(), ExpandScreen);
    // A value that is no known tool: the current tool and the check marks stay as they were.
    picker.MirrorToolChanged(MirrorTool(6));
    QCOMPARE(picker.tool(), ExpandScreen);
    QVERIFY(expand->isChecked());
    // Mirroring an app window belongs to neither tool tile, so both lose their check mark.
    picker.MirrorToolChanged(AppWindow);
    QVERIFY(!expand->isChecked() && !screen->isChecked());
    picker.MirrorToolChanged(ScreenMirror);
    QVERIFY(screen->isChecked() && !expand->isChecked());
    // Unlike 6, a value of -1 is stored as the tool, yet the tiles keep showing the last choice.
    picker.MirrorToolChanged(MirrorTool(-1));
    QCOMPARE(int(picker.tool()), -1);
    QVERIFY(screen->isChecked());
}

// A picker that just queued its refresh behind the blocked task would never list anything. It has
// to raise the pool's limit instead.
void TestWindowPicker::saturatedPoolStillRefreshes()
{
    const Window w = helperwin::make(m_dpy, QRect(10, 10, 300, 200), "Busy", "Helper");
    m_helpers << w;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int saved = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    pool->start([&release] { release.acquire(); });
    // The limit counts only once the blocking task has really taken the one thread.
    QTRY_COMPARE_WITH_TIMEOUT(pool->activeThreadCount(), 1, hang::kBoundMs);
    StartMirror picker;
    picker.mainWindow = m_main.get();
    m_log->mark();
    picker.ShowIt(false);
    // Read right after ShowIt() without waiting, so the picker must make room before it returns.
    // The 1 is the limit it found; the next check sees it raised to 2.
    QVERIFY(m_log->lines().contains(QStringLiteral("INFO reach max thread in pool 1, add more")));
    QCOMPARE(pool->maxThreadCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(picker.listedWindows().keys(), QList<HWND>{HWND(w)}, 10000);
    // Released before the pool is waited for, as the blocking task would otherwise never end. It
    // also refers to the local semaphore and must be over before that is destroyed.
    release.release();
    pool->waitForDone(5000);
    // The pool is shared by the whole process, so later tests need the old limit back.
    pool->setMaxThreadCount(saved);
    picker.HideIt();
}

void TestWindowPicker::textsInEveryLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("title");
    for (const char *c : {"en", "es", "id", "ja", "pl", "pt", "ru", "tw", "vi", "zh"})
        QTest::newRow(c) << QString::fromLatin1(c) << QString();
}

void TestWindowPicker::textsInEveryLanguage()
{
    QFETCH(QString, code);
    // Taken out so it can't help: Qt asks all installed translators, and a text missing in the
    // tested language would otherwise come out in English and go unnoticed.
    qApp->removeTranslator(&m_english);
    QTranslator t;
    QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
    qApp->installTranslator(&t);
    // Built only after the translator is installed, as its texts are read without any later change
    // of language.
    StartMirror picker;
    const QStringList keys{QStringLiteral("str_chose_window_hint"), QStringLiteral("str_screen_mirror"),
                           QStringLiteral("str_expand_screen"), QStringLiteral("str_return"),
                           QStringLiteral("str_mirror_start")};
    const QStringList texts{picker.findChild<QLabel *>(QStringLiteral("label_title"))->text(),
                            picker.findChild<QLabel *>(QStringLiteral("label_screen_mirror"))->text(),
                            picker.findChild<QLabel *>(QStringLiteral("label_expand_screen"))->text(),
                            picker.findChild<QPushButton *>(QStringLiteral("pushButton_start_return"))->text(),
                            picker.findChild<QPushButton *>(QStringLiteral("pushButton_start_mirror"))->text()};
    for (int i = 0; i < keys.size(); ++i) {
        // An untranslated text comes back as its key, so a label that equals its key means that
        // the language lacks it. The message names that key.
        QVERIFY2(!texts[i].isEmpty() && texts[i] != keys[i], qPrintable(keys[i]));
    }
    if (code == QLatin1String("en")) {
        QCOMPARE(texts[0], QStringLiteral("Please select an app window"));
        QCOMPARE(texts[4], QStringLiteral("Share app window"));
    }
    if (code == QLatin1String("ja") || code == QLatin1String("ru")) {
        picker.ShowIt(true);
        QVERIFY(QTest::qWaitForWindowExposed(&picker, hang::kBoundMs));
        QTest::qWait(300);
        saveShot(&picker, QStringLiteral("picker_") + code);
        picker.HideIt();
    }
    // Undoes the swap, so that the next row and the later tests find English installed again.
    qApp->removeTranslator(&t);
    qApp->installTranslator(&m_english);
}

// Supplies main() with a QApplication. The moc file has to be included after it because the
// classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TestWindowPicker)
#include "tst_windowpicker.moc"
