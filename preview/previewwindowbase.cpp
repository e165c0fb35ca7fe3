/*
 * Carries out the behaviour both preview windows share. User input arrives through Qt events and
 * the signals wired in addCommonParts, and goes to the receiver through m_channel, which exists
 * between openChannel and closeChannel; without it, input is dropped. m_controlAllowed gates
 * several toolbar commands, while m_rotation and m_fullscreen decide sizes and buttons.
 * addCommonParts has to run before the first resize, because resizeEvent uses the parts without
 * checking them.
 */
#include "preview/previewwindowbase.h"

#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "preview/PreviewDrawWidget.h"
#include "preview/desktop_eventhelper.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/previewsidebar.h"
#include "widgets/MyLineEdit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

const char kResizeNormalSheet[] = "QPushButton#btn_resize {border-image: url(:/res/menu_normal.png);}";
const char kResizeFullscreenSheet[] = "QPushButton#btn_resize {border-image: url(:/res/menu_fullscreen.png);}";

} // namespace

PreviewWindowBase::PreviewWindowBase(QWidget *parent) : QWidget(parent) {}

PreviewWindowBase::~PreviewWindowBase()
{
    // No worker thread is left running behind a window that is gone.
    closeChannel();
    // The dialog is created without a parent, so Qt does not delete it with the window.
    delete m_messageDialog;
}

void PreviewWindowBase::addCommonParts(QWidget *textFieldParent)
{
    m_drawWidget = new PreviewDrawWidget(this);
    m_drawWidget->hideAndReset();

    btn_resize = new QPushButton(this);
    btn_resize->setObjectName(QStringLiteral("btn_resize"));
    btn_resize->setFixedSize(32, 32);
    btn_resize->setStyleSheet(QLatin1String(kResizeNormalSheet));
    // Clicking the button must not take the keyboard focus from the text field that catches
    // typing.
    btn_resize->setFocusPolicy(Qt::NoFocus);
    btn_resize->show();
    connect(btn_resize, &QPushButton::clicked, this, &PreviewWindowBase::toggleFullscreen);

    m_sideBar = new PreviewSideBar(this);
    connect(m_sideBar->arrow(), &QPushButton::clicked, this, &PreviewWindowBase::showToolBar);
    connect(m_sideBar->toolbar(), &desktop_preview_toolbar::onMenuClicked, this, &PreviewWindowBase::onMenuClicked);
    connect(m_sideBar, &PreviewSideBar::slidOut, this, &PreviewWindowBase::showRightMenu);

    m_textField = new MyLineEdit(textFieldParent);
    m_textField->setObjectName(QStringLiteral("previewTextField"));
    // With no size the field shows nothing, yet it can still hold the focus and receive keys.
    m_textField->resize(0, 0);
    connect(m_textField, &QLineEdit::textChanged, this, &PreviewWindowBase::inputStringEvent);
    connect(m_textField, &MyLineEdit::keyPressSignal, this, &PreviewWindowBase::keySendEvent);
}

desktop_preview_toolbar *PreviewWindowBase::toolBar() const { return m_sideBar->toolbar(); }

QPushButton *PreviewWindowBase::arrowButton() const { return m_sideBar->arrow(); }

// ---- the preview control interface, alike in both windows

void PreviewWindowBase::setControlEnabled(bool allowed) { m_controlAllowed = allowed; }

// The new rotation changes the title buttons at once; the window's size follows at the next
// placeNormally.
void PreviewWindowBase::setServerRotation(int degrees)
{
    m_rotation = degrees;
    setTitleButtons();
}

void PreviewWindowBase::setOwner(QWidget *owner) { m_owner = owner; }

void PreviewWindowBase::closeDrawByServer()
{
    // Control has to be withdrawn through setControlEnabled before this call, or it returns
    // without closing anything.
    if (m_controlAllowed || !m_drawWidget->isVisible())
        return;
    showMessage(tr("Server has disabled this feature!"));
    m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
    LOG_DEBUG() << "Menu clicked " << int(PreviewMenuDrawOff);
    m_drawWidget->hideAndReset();
    if (m_channel)
        m_channel->sendDrawState(false);
}

void PreviewWindowBase::showNormal() { QWidget::showNormal(); }

HWND PreviewWindowBase::winId() { return HWND(QWidget::winId()); }

// ---- the channel

void PreviewWindowBase::openChannel(const QString &receiverIp)
{
    // The pointer is overwritten here, so an earlier channel must have gone through closeChannel
    // first.
    m_channel = new desktop_eventhelper(receiverIp);
    m_channel->startWork();
    m_drawWidget->setEventHelper(m_channel);
}

void PreviewWindowBase::closeChannel()
{
    if (!m_channel)
        return;
    // The drawing layer holds the channel's pointer and lets go of it before the channel is
    // deleted.
    m_drawWidget->clearAndDetach();
    m_channel->stopWork();
    delete m_channel;
    m_channel = nullptr;
}

// ---- menu codes

void PreviewWindowBase::refuse()
{
    LOG_DEBUG() << "touch is not able";
    showMessage(tr("Server has disabled this feature!"));
}

void PreviewWindowBase::onMenuClicked(int code)
{
    LOG_DEBUG() << "Menu clicked " << code;
    switch (code) {
    case PreviewMenuBack:
    case PreviewMenuHome:
        if (!m_controlAllowed) {
            refuse();
        } else if (m_channel) {
            // The receiver is sent 3 for home and 4 for back, not the toolbar's own codes.
            m_channel->sendMenuKeyEvent(code == PreviewMenuHome ? 3 : 4);
        }
        break;
    case PreviewMenuHideToolBar:
        hideToolBar();
        break;
    case PreviewMenuDrawOn:
        if (!m_controlAllowed) {
            refuse();
            // The toolbar's draw button is put back to off, since the layer was not opened.
            m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
            break;
        }
        // The layer is fitted to the whole window each time it opens.
        m_drawWidget->setGeometry(rect());
        m_drawWidget->show();
        if (m_channel)
            m_channel->sendDrawState(true);
        break;
    case PreviewMenuDrawOff:
        // Closing the layer has no permission check, so it still works after control was
        // withdrawn.
        m_drawWidget->hideAndReset();
        if (m_channel)
            m_channel->sendDrawState(false);
        break;
    case PreviewMenuClear:
        if (!m_controlAllowed)
            refuse();
        else
            m_drawWidget->clearDrawing();
        break;
    default:
        break;
    }
}

void PreviewWindowBase::showMessage(const QString &text)
{
    if (!m_messageDialog)
        m_messageDialog = new DialogPublic(nullptr);
    // One dialog serves all messages; one still open is dismissed before it is moved and given the
    // new text.
    if (m_messageDialog->isVisible())
        m_messageDialog->reject();
    // For a window at (480, 270) of 960 by 540 the centre is (959, 539); a 300 by 200 dialog then
    // goes to (810, 440).
    m_messageDialog->move(geometry().center() - m_messageDialog->rect().center());
    m_messageDialog->showMessage(QStringLiteral("Vimbly"), text);
}

// ---- typing

void PreviewWindowBase::inputStringEvent(QString text)
{
    // The typed text itself is not logged.
    LOG_DEBUG() << (QByteArray(metaObject()->className()) + "::inputStringEvent").constData();
    if (!text.isEmpty() && m_channel)
        m_channel->sendInputContentEvent(text);
    // clear emits textChanged again and re-enters this slot with an empty text, which sends
    // nothing and finds nothing to clear. Emptying the field after each change means the next
    // signal carries just the new input.
    if (!m_textField->text().isEmpty())
        m_textField->clear();
}

void PreviewWindowBase::keySendEvent(int key)
{
    if (m_channel)
        m_channel->keySendEvent(key);
}

// ---- pointer: touches go whether or not control is allowed

void PreviewWindowBase::mousePressEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchPress(this, event);
}

void PreviewWindowBase::mouseMoveEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchMove(this, event);
}

void PreviewWindowBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchRelease(this, event);
}

// ---- toolbar and arrow

void PreviewWindowBase::showToolBar() { m_sideBar->slideIn(); }

// The arrow returns later: the end of the slide emits slidOut, which calls showRightMenu.
void PreviewWindowBase::hideToolBar() { m_sideBar->slideOut(); }

void PreviewWindowBase::showRightMenu() { m_sideBar->arrow()->setVisible(!m_barsHidden); }

void PreviewWindowBase::hideRightMenu() { m_sideBar->arrow()->hide(); }

// close leads to closeEvent, so this too stops the preview and keeps the window.
void PreviewWindowBase::closeButtonEvent(bool) { close(); }

// ---- showing and sizes

void PreviewWindowBase::showStarted(const QString &receiverIp, const QString &localIp)
{
    m_fullscreen = false;
    updateResizeButton();
    QWidget::showNormal();
    activateWindow();
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // within the 100 ms.
    QTimer::singleShot(100, this, &PreviewWindowBase::showNormalWindow);
    if (localIp == receiverIp) {
        m_textField->hide();
    } else {
        m_textField->show();
        m_textField->setFocus();
    }
}

QRect PreviewWindowBase::primaryScreenGeometry()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1920 by 1080 one is assumed, so that the size calculations still
    // have something to work on.
    return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}

// A 1920 by 1080 screen gives 960 by 540, and 2560 by 1440 gives 1706 by 959, both truncated to
// whole pixels. With rotation 90 or 270 the height leads instead: 1080 - 100 = 980, and 980 * 9 /
// 16 = 551 wide.
QSize PreviewWindowBase::windowSizeFor(const QSize &screen, int rotation)
{
    int w, h;
    if (screen.width() < 1921) {
        w = 960;
        h = 540;
    } else {
        w = int(screen.width() / 1.5);
        h = w * 9 / 16;
    }
    if (isUpright(rotation)) {
        h = screen.height() - 100;
        w = h * 9 / 16;
    }
    return QSize(w, h);
}

QSize PreviewWindowBase::placeNormally()
{
    const QRect screen = primaryScreenGeometry();
    const QSize size = windowSizeFor(screen.size(), m_rotation);
    btn_resize->setVisible(!isUpright(m_rotation));
    setGeometry((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2, size.width(),
                size.height());
    return size;
}

void PreviewWindowBase::setTitleButtons()
{
    // Without the customize hint Qt gives a top-level window every button,
    // whatever hints it has; with it, the title bar has the ones named here.
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (isUpright(m_rotation))
        flags &= ~Qt::WindowMaximizeButtonHint;
    else
        flags |= Qt::WindowMaximizeButtonHint;
    // setWindowFlags hides a visible window, so it is skipped when nothing changes; otherwise the
    // window is shown again below.
    if (flags == windowFlags())
        return;
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown)
        QWidget::show();
}

void PreviewWindowBase::updateResizeButton()
{
    // The picture shows what a click leads to: the normal size while in full screen, full screen
    // otherwise.
    btn_resize->setStyleSheet(QLatin1String(m_fullscreen ? kResizeNormalSheet : kResizeFullscreenSheet));
    // An upright receiver's window has no full-screen button.
    btn_resize->setVisible(m_fullscreen || !isUpright(m_rotation));
}

void PreviewWindowBase::resizeEvent(QResizeEvent *event)
{
    // 42 is the button's width of 32 plus a margin of 10 to the right edge.
    btn_resize->move(width() - 42, 10);
    updateResizeButton();
    m_drawWidget->resize(size());
    LOG_DEBUG() << "Resize event..." << event->size();
    m_sideBar->layOut();
    // layOut has put the toolbar away without a slide, so no slidOut will bring the arrow back; it
    // is restored here unless the bars are hidden.
    m_sideBar->arrow()->setVisible(!m_barsHidden);
    m_textField->move(0, height() / 2);
    QWidget::resizeEvent(event);
}

void PreviewWindowBase::closeEvent(QCloseEvent *event)
{
    stopPreview();
    // Ignoring the event keeps Qt from closing the window itself; what happens to it is left to
    // stopPreview.
    event->ignore();
}
