/*
 * Runs the picker window, fills its window list and reports the user's choice.
 * startUpdateListAsync puts updateWindowList on a pool thread, which takes the pictures, merges
 * the top-level windows into the shared map and emits one signal per listed window;
 * OnNewWindowUpdate then builds the tiles on the UI thread. Choices come back through
 * OnWindowSelected and OnMirrorTool, which adjust the check marks and emit signals for the main
 * window. Since mutex is not recursive, slots that take it must not be called directly while it is
 * held. A separate count of running refreshes lets the destructor wait for them.
 */
#include "mirror/picker/StartMirror.h"

#include "kits/logger.h"
#include "mirror/picker/MirrorItem.h"
#include "mirror/picker/WindowMirror.h"
#include "mirror/picker/windowpictures.h"
#include "platform/display.h"
#include "platform/screencapture.h"
#include "platform/threadstack.h"
#include "platform/windowlist.h"
#include "ui_StartMirror.h"
#include "widgets/windowsurface.h"
#include "widgets/StyleAdapter.h"
#include "widgets/VWidgetButton.h"
#include "widgets/screenfactor.h"

#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QListWidget>
#include <QMutexLocker>
#include <QThreadPool>

namespace {
const char *const kShellClasses[] = {"Shell_TrayWnd", "Progman", "ApplicationFrameWindow",
                                     "Windows.UI.Core.CoreWindow", "TaskManagerWindow"};

QPixmap fallbackIcon() { return QPixmap(QStringLiteral(":/res/mirror/window_logo.png")); }
} // namespace

StartMirror::StartMirror(QWidget *parent)
    : QWidget(parent), ui(new Ui::StartMirror), m_pictures(std::make_unique<WindowPictures>())
{
    ui->setupUi(this);
    // A Wayland desktop lets only X11 programs' windows be listed and read.
    ui->label_wayland_windows->setVisible(platform::screenThroughDesktop());
    setWindowTitle(QStringLiteral("Vimbly"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositing manager the shadow's margin would show black: the
    // window is cut to its white body (its sheet rounds it by 12 pixels) and
    // the shadow's first ring.
    windowsurface::follow(this, [this](const QWidget *w) {
        const QWidget *body = ui->widget_start_mirror_background;
        return windowsurface::roundedShape(QRect(body->mapTo(w, QPoint()), body->size()).adjusted(-1, -1, 1, 1), 13);
    });

    const QSize screen = primaryScreenSize();
    const int W = screen.width(), H = screen.height();
    // The reference screen is turned for portrait. At 1920 by 1080 the size is 850 by 470,
    // enlarged by 1.01 to 858 by 474; at 2560 by 1440 it is 1133 by 626 with no enlargement.
    const int refW = W >= H ? 1920 : 1080, refH = W >= H ? 1080 : 1920;
    const float qw = float(W) * 850.0f / float(refW);
    const float qh = float(H) * 470.0f / float(refH);
    if (W > 1920)
        resize(int(qw), int(qh));
    else
        resize(int(double(qw) * 1.01), int(double(qh) * 1.01));
    move(W / 2 - width() / 2, H / 2 - height() / 2);

    const float factor = float(W) / float(refW);
    StyleAdapter::instance()->scaleLabels(this, factor);
    StyleAdapter::instance()->scalePushButtons(this, factor);
    ui->pushButton_start_return->hide();

    toolButtons.insert(ScreenMirror, ui->widget_screen_mirror_body);
    toolButtons.insert(ExpandScreen, ui->widget_expand_screen_body);
    for (VWidgetButton *b : qAsConst(toolButtons))
        connect(b, &VWidgetButton::checked, this, &StartMirror::OnMirrorTool, Qt::UniqueConnection);
    // The screen tile's sheet starts it checked; the look is applied now, not at the first paint.
    ui->widget_screen_mirror_body->parseStateSheets();
    ui->widget_expand_screen_body->parseStateSheets();

    startButton = ui->pushButton_start_mirror;
    toolSection = ui->widget_other_mirror;

    // The refresh emits this while holding mutex, and OnNewWindowUpdate may go on to
    // OnWindowSelected, which takes mutex itself. Queued delivery keeps the two apart and creates
    // the tiles on the UI thread.
    connect(this, &StartMirror::signalAddWinItem, this, &StartMirror::OnNewWindowUpdate, Qt::QueuedConnection);
    connect(this, &StartMirror::signalUpdateWindowList, ui->widget_window_mirror, &WindowMirror::OnUpdateWindowList,
            Qt::QueuedConnection);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::gray);
    shadow->setBlurRadius(8);
    ui->widget_shadow->setGraphicsEffect(shadow);

    registerWindowPickerTypes();
}

StartMirror::~StartMirror()
{
    {
        QMutexLocker lock(&m_taskMutex);
        // Set before waiting, so startUpdateListAsync adds no further task. The wait gives up
        // m_taskMutex, which lets running refreshes count themselves down; they use this object,
        // so nothing may be destroyed before the count is 0.
        m_closing = true;
        while (m_tasks > 0)
            m_tasksDone.wait(&m_taskMutex);
    }
    delete ui;
}

bool StartMirror::isListable(const platform::TopLevelWindow &w, HWND mainWindow, HWND desktop)
{
    // An id of 0 means that no main window was set, and then this filter does nothing.
    if (mainWindow && w.window == mainWindow)
        return false;
    if (w.window == desktop)
        return false;
    if (w.owned || !w.visible || w.window == 0)
        return false;
    for (const char *c : kShellClasses)
        if (w.className == QLatin1String(c))
            return false;
    return !w.tool;
}

MirrorTool StartMirror::tool() const
{
    QMutexLocker lock(&mutex);
    return currentTool;
}

QMap<HWND, WindowInfo> StartMirror::listedWindows() const
{
    QMutexLocker lock(&mutex);
    return windows;
}

void StartMirror::ShowIt(bool fullConfig)
{
    if (fullConfig) {
        toolSection->show();
        ui->widget_space->show();
    } else {
        // Window-only: no tool tile may stay checked, because startUpdateListAsync passes the
        // checked ones to the refresh, which can report them as the choice.
        for (VWidgetButton *b : qAsConst(toolButtons))
            b->setChecked(false);
        {
            QMutexLocker lock(&mutex);
            // Has to be in place before the refresh starts, as AppWindow is what makes it
            // preselect the first window.
            currentTool = AppWindow;
        }
        toolSection->hide();
        ui->widget_space->hide();
    }
    // Comes before the refresh is started: one that finds m_shown false lets go of all its
    // pictures again.
    m_shown = true;
    startUpdateListAsync();
    // Into the topmost band, without taking the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Needed even if the picker was already visible, since setWindowFlags hides a widget.
    show();
}

void StartMirror::HideIt()
{
    // Brings back the full layout, so that the hidden state of toolSection marks window-only mode
    // just while the picker is in use.
    toolSection->show();
    hide();
    releaseWindows();
    emit signalUpdateWindowList();
}

void StartMirror::releaseWindows()
{
    // The flag goes down before the pictures are dropped. A refresh that calls keep with its own
    // list after this point then sees the flag and releases them itself.
    m_shown = false;
    m_pictures->keep({});
}

void StartMirror::selectScreenTile()
{
    ui->widget_expand_screen_body->setChecked(false);
    ui->widget_screen_mirror_body->setChecked(true);
}

void StartMirror::clearSelectionLocked()
{
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (!it->checked)
            continue;
        // Only entries that change are sent out, so tiles that were not checked get no update.
        it->checked = false;
        emit signalUpdateWinItem(*it);
    }
}

void StartMirror::uncheckAllWindow()
{
    QMutexLocker lock(&mutex);
    clearSelectionLocked();
}

void StartMirror::MirrorToolChanged(MirrorTool tool)
{
    // Values above 2 are ignored altogether and leave both the tiles and currentTool as they were.
    if (int(tool) > 2)
        return;
    QMutexLocker lock(&mutex);
    switch (int(tool)) {
    case ScreenMirror:
        clearSelectionLocked();
        selectScreenTile();
        break;
    case ExpandScreen:
        clearSelectionLocked();
        ui->widget_expand_screen_body->setChecked(true);
        ui->widget_screen_mirror_body->setChecked(false);
        break;
    case AppWindow:
        for (VWidgetButton *b : qAsConst(toolButtons))
            b->setChecked(false);
        break;
    default:
        break; // a negative value is only stored
    }
    currentTool = tool;
}

void StartMirror::OnMirrorTool(bool checked)
{
    QObject *pressed = sender();
    for (auto it = toolButtons.constBegin(); it != toolButtons.constEnd(); ++it) {
        if (it.value() == pressed) {
            // Emitted before mutex is taken, because the receiver may answer at once with
            // MirrorToolChanged, which locks it. That call is also what changes currentTool; this
            // slot does not.
            emit signalStartMirrorTool(it.key());
            // Checks the pressed tile again, so clicking the tile already chosen does not leave
            // the picker without a choice.
            it.value()->setChecked(true);
        } else if (checked) {
            it.value()->setChecked(false);
        }
    }
    QMutexLocker lock(&mutex);
    clearSelectionLocked();
}

HWND StartMirror::GetSelectedWindow() { return 0; }

void StartMirror::OnWindowSelected(HWND selected)
{
    // The desktop window stands for the whole screen, so choosing it is handled as choosing the
    // screen tile.
    if (selected == platform::desktopWindow()) {
        {
            QMutexLocker lock(&mutex);
            clearSelectionLocked();
            selectScreenTile();
            currentTool = ScreenMirror;
        }
        // Outside the lock: the main window answers with MirrorToolChanged.
        emit signalStartMirrorTool(ScreenMirror);
        return;
    }
    if (platform::isWindow(selected)) {
        emit signalSelectedWindowChange(selected);
        QMutexLocker lock(&mutex);
        // Leaves exactly the chosen window checked in the map, or none if it is not listed. The
        // tiles get no signalUpdateWinItem from here.
        for (auto it = windows.begin(); it != windows.end(); ++it)
            it->checked = it.key() == selected;
        for (VWidgetButton *b : qAsConst(toolButtons))
            b->setChecked(false);
        return;
    }
    // The window has gone: drop it and list again.
    {
        QMutexLocker lock(&mutex);
        windows.remove(selected);
        emit signalUpdateWindowList();
    }
    startUpdateListAsync();
    QMutexLocker lock(&mutex);
    clearSelectionLocked();
    selectScreenTile();
}

// The button is disabled only in window-only mode with an empty list; with the tool tiles
// available there is always something to start.
void StartMirror::CheckStartMirrorBtnStatus()
{
    QMutexLocker lock(&mutex);
    // Hidden explicitly (window-only), not merely because the picker is hidden.
    startButton->setEnabled(!(windows.isEmpty() && toolSection->isHidden()));
}

void StartMirror::on_pushButton_close_clicked()
{
    // Closing the window-only picker falls back to mirroring the screen. This must be tested
    // before toolSection is shown below, which would hide the difference.
    if (toolSection->isHidden()) {
        {
            QMutexLocker lock(&mutex);
            clearSelectionLocked();
            selectScreenTile();
            currentTool = ScreenMirror;
        }
        // Sent after the lock is released, for the same reason as in OnWindowSelected.
        emit signalStartMirrorTool(ScreenMirror);
    }
    toolSection->show();
    hide();
    releaseWindows();
    emit signalUpdateWindowList();
}

void StartMirror::on_pushButton_start_return_clicked() { on_pushButton_close_clicked(); }

void StartMirror::on_pushButton_start_mirror_clicked()
{
    // The choice was already reported when it was made, so starting only puts the picker away.
    toolSection->show();
    hide();
    releaseWindows();
    emit signalUpdateWindowList();
}

void StartMirror::OnNewWindowUpdate(WindowInfo info)
{
    auto *item = new QListWidgetItem;
    // The picker is passed as thumbnail host, while the parent stays null because setItemWidget
    // places the tile in the list and takes ownership.
    auto *tile = new MirrorItem(info, this, nullptr);
    // The row takes its height from this hint, not from the widget set on it later.
    item->setSizeHint(tile->size());
    connect(tile, &MirrorItem::signalWindowSelected, this, &StartMirror::OnWindowSelected);
    connect(tile, &MirrorItem::signalWindowSelected, ui->widget_window_mirror, &WindowMirror::OnItemSelected);
    connect(ui->widget_window_mirror, &WindowMirror::signalDeleteItem, tile, &QObject::deleteLater);
    connect(this, &StartMirror::signalUpdateWinItem, tile, &MirrorItem::UpdateWinInfo, Qt::QueuedConnection);
    QListWidget *list = ui->widget_window_mirror->list;
    list->addItem(item);
    list->setItemWidget(item, tile);
    list->repaint();
    // A window preselected by the refresh goes the same way as a clicked one, which also unchecks
    // the tool tiles.
    if (info.checked)
        OnWindowSelected(info.window);
}

void StartMirror::startUpdateListAsync()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int max = pool->maxThreadCount();
    const int active = pool->activeThreadCount();
    // With all threads busy the refresh would wait in the pool's queue. One more thread lets it
    // start now: with 8 of 8 active the limit becomes 9.
    if (max == active) {
        LOG_INFO().noquote() << QStringLiteral("reach max thread in pool %1, add more").arg(active);
        pool->setMaxThreadCount(max + 1);
    } else {
        LOG_INFO().noquote() << QStringLiteral("max thread: %1, active thread: %2").arg(max).arg(active);
    }
    // Read here, on the UI thread: the refresh must not touch widgets.
    m_mainWindowId = mainWindow ? HWND(mainWindow->winId()) : 0;
    QList<MirrorTool> checkedTools;
    for (auto it = toolButtons.constBegin(); it != toolButtons.constEnd(); ++it)
        if (it.value()->isChecked())
            checkedTools.append(it.key());
    {
        QMutexLocker lock(&m_taskMutex);
        // Tested and counted under one lock, so a refresh is either known to the destructor before
        // it waits or not started at all.
        if (m_closing)
            return;
        ++m_tasks;
    }
    pool->start([this, checkedTools] {
        platform::ensureAlternateSignalStack();
        updateWindowList(checkedTools);
        QMutexLocker lock(&m_taskMutex);
        if (--m_tasks == 0)
            m_tasksDone.wakeAll();
    });
}

void StartMirror::updateWindowList(QList<MirrorTool> checkedTools)
{
    LOG_DEBUG() << "concurrent started";
    // Taken before mutex and held to the end, so that two refreshes cannot replace each other's
    // set of kept windows or mix their lists.
    QMutexLocker serial(&m_refreshMutex);
    const HWND desktop = platform::desktopWindow();
    const HWND mainId = m_mainWindowId.load();
    const QList<platform::TopLevelWindow> all = platform::topLevelWindows();

    // The pictures first, outside the shared lock: a covered window may take
    // a while to draw once redirected, and the UI's slots must not wait for it.
    QList<HWND> listable;
    for (const platform::TopLevelWindow &w : all)
        if (isListable(w, mainId, desktop))
            listable.append(w.window);
    m_pictures->keep(listable);
    QHash<HWND, QPixmap> previews;
    for (HWND w : qAsConst(listable)) {
        const QImage picture = m_pictures->picture(w);
        // A failed picture is stored as a null pixmap; the loop below then asks whether the window
        // still exists.
        previews.insert(w, picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    }
    // The picker may have been hidden before keep was called above, and its release would then
    // have been undone.
    if (!m_shown)
        m_pictures->keep({}); // hidden meanwhile

    QMutexLocker lock(&mutex);
    int order = 1;

    bool anyChecked = false;
    // Collected first and removed afterwards, as removing entries inside the loop would upset its
    // iterators.
    QList<HWND> gone;
    for (auto it = windows.constBegin(); it != windows.constEnd(); ++it) {
        if (!platform::isWindow(it.key()))
            gone.append(it.key());
        anyChecked = anyChecked || it->checked;
    }
    // With no window checked, the choice is the tool tile that was checked when the refresh
    // started, and it is reported again.
    if (!anyChecked) {
        for (MirrorTool t : qAsConst(checkedTools))
            emit signalStartMirrorTool(t);
    }
    for (HWND w : gone)
        windows.remove(w);
    // Goes out ahead of the signalAddWinItem signals below. Both are queued to the UI thread, so
    // they arrive there in this order.
    emit signalUpdateWindowList();

    for (const platform::TopLevelWindow &w : all) {
        auto flag = [](bool b) { return int(b); };
        LOG_DEBUG().noquote() << QStringLiteral("window titie: %1").arg(w.title);
        LOG_DEBUG().noquote() << QStringLiteral("(pWnd != MainWidnowHwnd): %1").arg(flag(w.window != mainId));
        LOG_DEBUG().noquote() << QStringLiteral("(pWnd != pDesktopWnd): %1").arg(flag(w.window != desktop));
        LOG_DEBUG().noquote() << QStringLiteral("GetWindow: %1").arg(flag(!w.owned));
        LOG_DEBUG().noquote() << QStringLiteral("IsWindowVisible: %1").arg(flag(w.visible));
        LOG_DEBUG().noquote() << QStringLiteral("IsIconic: %1").arg(flag(!w.minimised));
        LOG_DEBUG().noquote() << QStringLiteral("IsWindow: %1").arg(1);
        LOG_DEBUG().noquote() << QStringLiteral("GetParent: %1").arg(1);
        for (const char *c : kShellClasses)
            LOG_DEBUG().noquote() << QStringLiteral("strcmp(c_szText, \"%1\"): %2")
                                         .arg(QLatin1String(c))
                                         .arg(flag(w.className != QLatin1String(c)));
        LOG_DEBUG().noquote() << QStringLiteral("!(GetWindowLong(pWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW): %1")
                                     .arg(flag(!w.tool));
        LOG_DEBUG().noquote() << QStringLiteral("adminWnd == 0: %1").arg(1);

        // (Gone while the pictures were taken: not listed either.)
        if (!isListable(w, mainId, desktop)
            || (previews.value(w.window).isNull() && !platform::isWindow(w.window))) {
            // Also drops a window listed earlier that no longer passes the filters.
            windows.remove(w.window);
            continue;
        }
        WindowInfo info;
        // A known window keeps its record, including the check mark and icon; only its order and
        // preview are renewed.
        if (windows.contains(w.window)) {
            info = windows.value(w.window);
        } else {
            info.window = w.window;
            info.title = w.title;
            LOG_DEBUG().noquote() << QStringLiteral("win title:") << w.title;
            LOG_DEBUG().noquote() << QStringLiteral("hwnd: %1").arg(w.window);
            const QImage icon = platform::windowIcon(w.window);
            info.icon = icon.isNull() ? fallbackIcon() : QPixmap::fromImage(icon);
        }
        // Counts listed windows only, so 1 is the first that passed the filters and not the first
        // in all.
        info.order = order++;
        info.preview = previews.value(w.window);
        if (info.checked) {
            // Unchecks any window preselected earlier in this loop. If B was chosen before and A
            // comes first, A is checked and reported as order 1, then B's turn clears A and
            // reports B. The clearing also reaches B's entry in the map, so the copy is checked
            // again before it is inserted.
            clearSelectionLocked();
            info.checked = true;
            emit signalSelectedWindowChange(info.window);
        } else if (info.order == 1 && currentTool == AppWindow) {
            info.checked = true;
            emit signalSelectedWindowChange(info.window);
        }
        windows.insert(info.window, info);
        emit signalAddWinItem(info);
    }
    LOG_DEBUG() << "thread stop";

    if (windows.size() == 1 && currentTool == AppWindow) {
        // A reference into the map, so the change is kept there; it stays valid because mutex is
        // still held.
        WindowInfo &only = windows.first();
        only.checked = true;
        emit signalUpdateWindowList();
        emit signalAddWinItem(only);
        emit signalSelectedWindowChange(only.window);
    }
    // Queued because the slot touches a widget and takes mutex, which this thread still holds.
    QMetaObject::invokeMethod(this, "CheckStartMirrorBtnStatus", Qt::QueuedConnection);
    emit signalUpdateListPos();
}
