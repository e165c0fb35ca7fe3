#include "mainwindow/windowframe.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mainwindow/picturesize.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/windowstacking.h"
#include "platform/windowstate.h"
#include "ui_VimblyClientMain.h"
#include "widgets/softshadow.h"
#include "widgets/windowsurface.h"
#include "mainwindow/pixelfont.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

void WindowFrame::install()
{
    m_window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    windowsurface::follow(m_window, [this](const QWidget *) { return visibleShape(); });
    platform::dropActivationOfHiddenWindows();
    // The keys gone to nobody the toolkit knows (or to a hidden window) may
    // still be with the window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
        if (!now || !now->isVisible())
            checkActiveSoon();
    });
}

void WindowFrame::followPopup(QWidget *popup)
{
    m_popup = popup;
    popup->installEventFilter(this);
}

bool WindowFrame::eventFilter(QObject *watchedObject, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (watchedObject == m_popup && (t == QEvent::Show || t == QEvent::Hide || t == QEvent::Move || t == QEvent::Resize))
        windowsurface::reshape(m_window);
    Watched *w = watched(watchedObject);
    if (!w || !w->dialog)
        return false;
    if (watchedObject == w->native.data()) {
        if (t == QEvent::Expose && w->native->isExposed())
            dialogMapped(*w);
        return false;
    }
    // A window manager that minimises the window hides its dialogs with it,
    // and shows them again with it: no showing of the dialog's own.
    if ((t == QEvent::Show || t == QEvent::Hide) && event->spontaneous())
        return false;
    switch (t) {
    case QEvent::Show:
        dialogShowing(*w);
        break;
    case QEvent::WindowActivate:
        w->heldKeys = true;
        break;
    case QEvent::WindowDeactivate:
        // A dialog that hides is deactivated first; that is not the keys going elsewhere.
        if (!w->dialog->isHidden())
            w->heldKeys = false;
        break;
    case QEvent::Hide:
        dialogHidden(*w);
        break;
    default:
        break;
    }
    return false;
}

WindowFrame::Watched *WindowFrame::watched(const QObject *object)
{
    for (Watched &w : m_dialogs)
        if (w.dialog == object || (w.native && w.native.data() == object))
            return &w;
    return nullptr;
}

const WindowFrame::Watched *WindowFrame::watched(const QObject *object) const
{
    return const_cast<WindowFrame *>(this)->watched(object);
}

bool WindowFrame::takesKeys(const Watched &w) const
{
    return w.userOpened || platform::keysWithThisProgram();
}

void WindowFrame::dialogShowing(Watched &w)
{
    // Before it is mapped: whether it asks for the keys is settled now.
    w.quiet = !takesKeys(w);
    w.shownAt = ++m_showings;
    w.dialog->setAttribute(Qt::WA_ShowWithoutActivating, w.quiet);
    askNoKeys(w.native, ShowingQuietly, w.quiet);
    w.fromPointerRoot = platform::focusFollowsPointer();
    if (w.quiet) {
        // Mapped where it stands: not above another program's window under the pointer.
        stackBelowPointerWindow(w.dialog);
        w.keysBefore = platform::inputFocus();
        // A modal one would take them as it maps where no window manager refuses.
        if (w.dialog->isModal() && !platform::windowManagerRunning())
            platform::keepFocusAtNextMap(w.native);
    }
    // Once the toolkit has mapped it, which leaves a plain dialog's hint off.
    QWidget *dialog = w.dialog;
    QTimer::singleShot(0, dialog, [this, dialog] { settle(dialog); });
}

void WindowFrame::dialogMapped(Watched &w)
{
    if (!w.quiet)
        return;
    w.quiet = false;
    // A click may focus it from now on.
    askNoKeys(w.native, ShowingQuietly, false);
    // A modal window asks for the keys as it maps; without a window manager
    // the server gives them, and they go back to where they were.
    if (platform::keysWithThisProgram() && !platform::isOwnWindow(w.keysBefore.window))
        platform::setInputFocus(w.keysBefore);
}

void WindowFrame::dialogHidden(Watched &w)
{
    const bool held = w.heldKeys;
    const bool fromPointerRoot = w.fromPointerRoot;
    w.userOpened = false;
    w.heldKeys = false;
    w.quiet = false;
    w.fromPointerRoot = false;
    forgetNoKeys(w.native);
    w.dialog->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Taken from the pointer's window: they go back to whichever window is under it.
    if (held && fromPointerRoot)
        platform::focusFollowsPointerAgain();
    // The toolkit may not know yet that another program took them.
    else if (held && !platform::keysWithAnotherProgram())
        giveFocusBack(w.dialog);
    checkActiveSoon();
}

void WindowFrame::checkActiveSoon()
{
    // Once the server's events of the change have come and been handled;
    // again later for a loaded machine.
    QTimer::singleShot(100, m_window, [this] { checkActive(); });
    QTimer::singleShot(400, m_window, [this] { checkActive(); });
}

void WindowFrame::checkActive()
{
    QWindow *native = m_window->windowHandle();
    if (!native || !m_window->isVisible() || QGuiApplication::modalWindow()
        || QGuiApplication::focusWindow() == native)
        return;
    // Only where the server has the focus on the window.
    if (platform::tellToolkitItHasTheKeys(native)) {
        LOG_DEBUG() << "WindowFrame: the window has the keys, which the toolkit had missed";
    }
}

void WindowFrame::settle(QWidget *dialog)
{
    if (!dialog->isVisible())
        return;
    platform::setTransientFor(dialog->winId(), m_window->winId());
    keepAbove(dialog);
}

void WindowFrame::giveFocusBack(const QWidget *dialog) const
{
    // Without a window manager nobody gives the keys back when a modal
    // dialog that had them goes; a minimised window is left where it is.
    if (!dialog->isModal() || !m_window->isVisible() || m_window->isMinimized())
        return;
    const QWidget *active = QApplication::activeWindow();
    if (!active || active == dialog || active == m_window)
        m_window->activateWindow();
}

QVector<QWidget *> WindowFrame::shownDialogs() const
{
    QVector<const Watched *> shown;
    for (const Watched &w : m_dialogs)
        if (w.dialog && w.dialog->isVisible())
            shown << &w;
    std::sort(shown.begin(), shown.end(), [](const Watched *a, const Watched *b) { return a->shownAt < b->shownAt; });
    QVector<QWidget *> out;
    for (const Watched *w : shown)
        out << w->dialog;
    return out;
}

QSize WindowFrame::designedSize(int longerSide)
{
    // The panel is 44 % of the longer side, at least 860 pixels; the window
    // adds 10-pixel margins and a transparent 150-pixel strip below.
    const double wide = longerSide * 0.44;
    const int w = int(wide > 860.0 ? wide : 860.0);
    return QSize(w + 20, (w * 630) / 860 + 150 + 20);
}

float WindowFrame::fitToScreen()
{
    const QSize size = designedSize(getScreenLongerSide());
    m_window->resize(size);
    m_scale = float((size.width() - 20) / 860.0);
    return m_scale;
}

void WindowFrame::layOutPanel(Ui::VimblyClientMain *ui) const
{
    const struct {
        QWidget *widget;
        int pixels;
    } fonts[] = {
        {ui->label_title, 18},     {ui->label_connect_to, 18}, {ui->label_name, 18},
        {ui->label_ip, 12},        {ui->label_fullscreen, 12}, {ui->label_shortcut, 12},
        {ui->label_disconnect, 12}, {ui->label_connected_state, 14}, {ui->btn_tv_mirror, 18},
        {ui->btn_screen_share, 18}, {ui->label_loading, 20},   {ui->label_source, 13},
        {ui->btn_mirror_select_text, 13},
    };
    for (const auto &f : fonts)
        setPixelFont(f.widget, m_scale * f.pixels);

    // The title bar's buttons fill its 30-pixel slot; the others keep their
    // pictures' own sizes.
    fixPictureSizes(m_window,
                    {{"btn_min", 30, 30},          {"btn_close", 30, 30},        {"btn_settings", 40, 40},
                     {"btn_settings_2", 40, 40},   {"btn_settings_3", 40, 40},   {"btn_doc", 40, 40},
                     {"btn_draw", 40, 40},         {"btn_camera", 40, 40},       {"btn_group", 40, 40},
                     {"btn_voice", 40, 40},        {"btn_screen_share", 180, 48}, {"btn_tv_mirror", 180, 48},
                     {"btn_mirror_select", 23, 23}, {"widget_tv", 240, 170}},
                    m_scale);

    const int side = int(40 * m_scale);
    ui->btn_shortcut->setFixedSize(side, side);
    ui->btn_fullscreen->setFixedSize(side, side);
    ui->btn_disconnect_device->setFixedSize(side, side);
    // The casting bar's pause and stop pictures are round: at their own size,
    // never squeezed by the row they sit in.
    const int castSide = int(48 * m_scale);
    ui->btn_share_pause->setFixedSize(castSide, castSide);
    ui->btn_share_stop->setFixedSize(castSide, castSide);
}

QPoint WindowFrame::dialogPos(const QWidget *dialog) const
{
    const QRect g = m_window->geometry();
    const int x = g.left() + (g.width() - dialog->width()) / 2;
    const int y = int(g.top() + (g.height() - m_bottomMargin * m_scale - dialog->height()) * 0.5);
    return QPoint(x, y);
}

void WindowFrame::raiseToTop(bool userAsked)
{
    // The window and its dialogs go up in one batch, so the server never
    // has the window above a dialog; a modal one takes the keys, as the
    // window it blocks drops them.
    const bool takeKeys = userAsked || platform::keysWithThisProgram();
    m_window->show();
    const QVector<QWidget *> dialogs = shownDialogs();
    QWidget *focus = m_window;
    for (QWidget *dialog : dialogs)
        if (dialog->isModal())
            focus = dialog;
    auto raise = [this, dialogs] {
        m_window->raise();
        for (QWidget *dialog : dialogs)
            dialog->raise();
    };
    if (takeKeys) {
        raise();
        // Where the focus follows the pointer onto one of this program's
        // windows the window has them already; a modal dialog takes them
        // (the window it blocks drops them), to give them back as it hides.
        if (platform::focusFollowsPointer()) {
            if (focus == m_window && platform::keysWithThisProgram())
                focus = nullptr;
            else if (Watched *w = watched(focus))
                w->fromPointerRoot = true;
        }
        if (focus)
            focus->activateWindow();
    } else {
        raiseWithoutKeys(QVector<QWidget *>{m_window} + dialogs, raise);
    }
    platform::sendWindowRequests();
}

void WindowFrame::askNoKeys(QWindow *window, NoKeysReason reason, bool on)
{
    if (!window)
        return;
    auto it = std::find_if(m_noKeys.begin(), m_noKeys.end(), [window](const NoKeys &n) { return n.window == window; });
    if (it == m_noKeys.end()) {
        if (!on)
            return;
        m_noKeys.append({QPointer<QWindow>(window), 0});
        it = m_noKeys.end() - 1;
    }
    const int before = it->reasons;
    it->reasons = on ? (before | reason) : (before & ~reason);
    const int after = it->reasons;
    if (!after)
        m_noKeys.erase(it);
    // Written at every reason added: the toolkit may have rewritten the
    // hints since (it does as it maps a window).
    if (on)
        platform::setShownWithoutKeys(window, true);
    else if (before && !after)
        platform::setShownWithoutKeys(window, false);
}

void WindowFrame::forgetNoKeys(QWindow *window)
{
    // A raise the window manager has still to handle keeps its reason: the
    // hints read on as it comes to the raise would have it focus the window
    // (and drop the keys as it finds the window gone).
    askNoKeys(window, ShowingQuietly, false);
    askNoKeys(window, UntilShown, false);
}

bool WindowFrame::stackBelowPointerWindow(const QWidget *dialog)
{
    const quintptr over = platform::anotherProgramUnderPointer();
    if (!over)
        return false;
    QVector<const QWidget *> widgets{m_window};
    for (const QWidget *shown : shownDialogs())
        if (shown != dialog)
            widgets << shown;
    if (dialog)
        widgets << dialog;
    QVector<quintptr> ids;
    for (const QWidget *widget : widgets)
        if (widget->windowHandle())
            ids << quintptr(widget->winId());
    platform::stackBelow(ids, over);
    return true;
}

void WindowFrame::raiseWithoutKeys(const QVector<QWidget *> &widgets, const std::function<void()> &raise)
{
    // Above another program's window under the pointer, they would take
    // its keys: no higher than below it.
    const QWidget *dialog = widgets.size() == 1 && widgets.first() != m_window ? widgets.first() : nullptr;
    const std::function<void()> lift = [this, dialog, raise] {
        if (!stackBelowPointerWindow(dialog))
            raise();
    };
    if (!platform::windowManagerRunning()) {
        lift();
        return;
    }
    // Asked for none until the window manager has handled the raise; the
    // hints go on again only once every such raise is handled, so a later
    // one never meets a window asking for the keys.
    QVector<QPointer<QWindow>> windows;
    for (QWidget *widget : widgets)
        if (QWindow *w = widget->windowHandle()) {
            askNoKeys(w, WhileRaising, true);
            windows << w;
        }
    lift();
    platform::sendWindowRequests();
    ++m_raisesPending;
    platform::afterWindowManager(this, [this, windows] {
        if (--m_raisesPending > 0)
            return;
        m_raisesPending = 0;
        for (int i = m_noKeys.size() - 1; i >= 0; --i)
            if (m_noKeys[i].reasons & WhileRaising)
                askNoKeys(m_noKeys[i].window, WhileRaising, false);
    });
}

void WindowFrame::showNormal(bool takeKeys)
{
    // Restored from its icon unless the server shows it already.
    QWindow *native = m_window->windowHandle();
    if (!takeKeys && native && !platform::shownByWindowManager(m_window->winId())) {
        QVector<QWindow *> windows{native};
        for (const Watched &w : m_dialogs)
            if (w.dialog && w.dialog->isVisible() && w.native && !w.quiet)
                windows << w.native;
        askNoKeysUntilShown(windows);
    }
    m_window->showNormal();
    if (!takeKeys)
        stackBelowPointerWindow();
    platform::sendWindowRequests();
}

void WindowFrame::askNoKeysUntilShown(const QVector<QWindow *> &windows)
{
    // Counted from the first restore of a loss: the attempts that follow
    // restore the window again (the user may have minimised it meanwhile),
    // and would otherwise put the bound off.
    if (m_shownBy.isForever())
        m_shownBy = QDeadlineTimer(kShownBoundMs);
    if (m_shownBy.hasExpired())
        return;
    for (QWindow *w : windows)
        askNoKeys(w, UntilShown, true);
    if (!m_shownWatch) {
        m_shownWatch = new QTimer(this);
        m_shownWatch->setInterval(20);
        connect(m_shownWatch, &QTimer::timeout, this, [this] { waitUntilShown(); });
    }
    m_shownWatch->start();
}

void WindowFrame::waitUntilShown()
{
    // The window manager has handled the map once it shows the window; the
    // bound lets a click focus the window where it never does.
    if (platform::shownByWindowManager(m_window->winId()) || m_shownBy.hasExpired())
        askKeysAgain();
}

void WindowFrame::restoreBoundAfresh() { m_shownBy = QDeadlineTimer(QDeadlineTimer::Forever); }

void WindowFrame::askKeysAgain()
{
    if (m_shownWatch)
        m_shownWatch->stop();
    // A dialog shown quietly meanwhile asks again once it is mapped.
    for (int i = m_noKeys.size() - 1; i >= 0; --i)
        if (m_noKeys[i].reasons & UntilShown)
            askNoKeys(m_noKeys[i].window, UntilShown, false);
}

void WindowFrame::makeTransient(QWidget *dialog)
{
    if (!dialog || watched(dialog))
        return;
    // Window managers keep a transient window above the one it is for.
    dialog->winId();
    m_window->winId();
    Watched w;
    w.dialog = dialog;
    w.native = dialog->windowHandle();
    if (w.native && m_window->windowHandle())
        w.native->setTransientParent(m_window->windowHandle());
    m_dialogs.append(w);
    dialog->installEventFilter(this);
    if (w.native)
        w.native->installEventFilter(this);
}

void WindowFrame::userOpens(QWidget *dialog)
{
    if (Watched *w = watched(dialog))
        w->userOpened = true;
}

void WindowFrame::keepAbove(QWidget *dialog)
{
    Watched *w = watched(dialog);
    if (!dialog || !dialog->isVisible())
        return;
    if (dialog->isModal() && (!w || (!w->quiet && takesKeys(*w)))) {
        dialog->raise();
        if (w && platform::focusFollowsPointer())
            w->fromPointerRoot = true;
        dialog->activateWindow();
    } else {
        raiseWithoutKeys({dialog}, [dialog] { dialog->raise(); });
    }
    // Sent now: the UI thread may wait before its event loop would send it.
    platform::sendWindowRequests();
}

void WindowFrame::windowShown()
{
    // After the toolkit has mapped the window: its dialogs' hints are read again then.
    QTimer::singleShot(0, m_window, [this] {
        for (QWidget *dialog : shownDialogs())
            settle(dialog);
    });
}

void WindowFrame::moveIntoScreen() const
{
    if (readExtendScreenEnable() == 0)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize primary = screen->geometry().size();
    if (primary.width() < m_window->x())
        m_window->move((primary.width() - m_window->width()) / 2, (primary.height() - m_window->height()) / 2);
}

bool LogGesture::press(qint64 nowMs)
{
    if (!started) {
        started = true;
        lastMs = nowMs;
    }
    if (nowMs - lastMs >= 500)
        count = 0;
    else
        ++count;
    lastMs = nowMs;
    if (count == 10) {
        count = 0;
        return true;
    }
    return false;
}

bool WindowFrame::checkLogGesture()
{
    static QElapsedTimer clock;
    static LogGesture gesture;
    if (!clock.isValid())
        clock.start();
    if (!gesture.press(clock.elapsed()))
        return false;
    openLogFolder();
    return true;
}

void WindowFrame::openLogFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(platform::userDataDir()));
}

void WindowFrame::pressed(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->globalPos() - m_window->pos();
        event->accept();
    }
    checkLogGesture();
}

void WindowFrame::moved(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        m_window->move(event->globalPos() - m_dragOffset);
        event->accept();
    }
}

void WindowFrame::paint() const
{
    QPainter painter(m_window);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = m_window->width();
    const int h = m_window->height();
    QPainterPath panel;
    panel.setFillRule(Qt::WindingFill);
    panel.addRect(10, 10, w - 20, h - 20);
    painter.fillPath(panel, QBrush(Qt::transparent));
    // A soft outline around the panel only; the strip below gets none.
    if (windowsurface::seesThrough(m_window))
        paintSoftShadow(painter, QRect(10, 10, w - 20, h - 170));
    else
        windowsurface::paintFrame(painter, QRect(10, 10, w - 20, h - 170));
}

QRegion WindowFrame::visibleShape() const
{
    QRegion shape = windowsurface::framedBody(QRect(0, 0, m_window->width(), m_window->height() - 150), 10);
    // Its explicit state: the show and hide events come before its visibility flag changes.
    if (m_popup && !m_popup->isHidden())
        shape += windowsurface::framedBody(m_popup->geometry(), 10);
    return shape;
}
