#include "preview/desktop_preview_v2.h"

#include "ui_desktop_preview_v2.h"

#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "preview/PreviewDrawWidget.h"
#include "preview/VideoPreviewServer.h"
#include "preview/desktop_eventhelper.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/previewsidebar.h"
#include "widgets/MyLineEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

const char kResizeNormalSheet[] = "QPushButton#btn_resize {border-image: url(:/res/menu_normal.png);}";
const char kResizeFullscreenSheet[] = "QPushButton#btn_resize {border-image: url(:/res/menu_fullscreen.png);}";

bool isUpright(int rotation) { return rotation == 90 || rotation == 270; }

QRect primaryScreenGeometry()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
}

} // namespace

desktop_preview_v2::desktop_preview_v2(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview_v2)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags());

    m_drawWidget = new PreviewDrawWidget(this);
    m_drawWidget->hideAndReset();

    btn_resize = new QPushButton(this);
    btn_resize->setObjectName(QStringLiteral("btn_resize"));
    btn_resize->setFixedSize(32, 32);
    btn_resize->setStyleSheet(QLatin1String(kResizeNormalSheet));
    btn_resize->setFocusPolicy(Qt::NoFocus);
    btn_resize->show();
    connect(btn_resize, &QPushButton::clicked, this, &desktop_preview_v2::toggleFullscreen);

    m_sideBar = new PreviewSideBar(this);
    connect(m_sideBar->arrow(), &QPushButton::clicked, this, &desktop_preview_v2::showToolBar);
    connect(m_sideBar->toolbar(), &desktop_preview_toolbar::onMenuClicked, this,
            &desktop_preview_v2::onMenuClicked);
    connect(m_sideBar, &PreviewSideBar::slidOut, this, &desktop_preview_v2::showRightMenu);

    m_textField = new MyLineEdit(ui->imageLabel);
    m_textField->setObjectName(QStringLiteral("previewTextField"));
    m_textField->resize(0, 0);
    m_textField->setFocusPolicy(Qt::WheelFocus);
    connect(m_textField, &QLineEdit::textChanged, this, &desktop_preview_v2::inputStringEvent);
    connect(m_textField, &MyLineEdit::keyPressSignal, this, &desktop_preview_v2::keySendEvent);

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &desktop_preview_v2::resumeAfterReconnectDelay);

    showNormalWindow();

    connect(ui->imageLabel, &VideoPreview::VideoLoadingStatus, this, &desktop_preview_v2::SLOT_VideoLoadingStatus);
    connect(ui->imageLabel, &VideoPreview::VezeRequestAgain, this, &desktop_preview_v2::SLOT_VezeRequestAgain);
}

desktop_preview_v2::~desktop_preview_v2()
{
    LOG_DEBUG() << "desktop_preview_v2::~desktop_preview_v2";
    // No worker thread is left running behind a window that is gone.
    closeChannel();
    if (!m_receiverIp.isEmpty() && isVisible())
        VideoPreviewServer::instance()->setPreviewPeer(QString());
    disconnect(ui->imageLabel, nullptr, this, nullptr);
    ui->imageLabel->setPlaying(false);
    delete ui->imageLabel;
    delete ui;
    delete m_messageDialog;
}

desktop_preview_toolbar *desktop_preview_v2::toolBar() const { return m_sideBar->toolbar(); }

QPushButton *desktop_preview_v2::arrowButton() const { return m_sideBar->arrow(); }

// ---- the preview control interface

void desktop_preview_v2::startPreview(QString receiverIp, QString localIp, bool hideBars)
{
    setWindowFlag(Qt::FramelessWindowHint, false);
    // A new preview gets its reconnects anew, and no earlier one is pending.
    m_reconnectTimer->stop();
    m_reconnectCount = 0;
    m_receiverIp = receiverIp;
    VideoPreviewServer::instance()->setPreviewPeer(receiverIp);
    ui->imageLabel->setPlaying(true);
    if (!m_channel)
        openChannel();
    m_channel->sendStartTvMirror();
    m_fullscreen = false;
    updateResizeButton();
    QWidget::showNormal();
    activateWindow();
    QTimer::singleShot(100, this, &desktop_preview_v2::showNormalWindow);
    if (localIp == receiverIp) {
        m_textField->hide();
    } else {
        m_textField->show();
        m_textField->setFocus();
    }
    m_barsHidden = hideBars;
    if (hideBars) {
        m_sideBar->toolbar()->hide();
        m_sideBar->arrow()->hide();
    } else {
        m_sideBar->arrow()->show();
        m_sideBar->toolbar()->hide();
    }
    LOG_DEBUG() << "desktop_preview_v2::startPreview" << " ip:" << receiverIp;
}

void desktop_preview_v2::setControlEnabled(bool allowed) { m_controlAllowed = allowed; }

void desktop_preview_v2::setServerRotation(int degrees)
{
    m_rotation = degrees;
    setTitleButtons();
}

void desktop_preview_v2::resetServerRotation(int) {}

void desktop_preview_v2::stopPreview()
{
    m_reconnectTimer->stop();
    ui->imageLabel->setPlaying(false);
    if (m_channel)
        m_channel->sendStopTvMirror();
    closeChannel();
    m_drawWidget->clearAndDetach();
    if (!m_receiverIp.isEmpty())
        VideoPreviewServer::instance()->setPreviewPeer(QString());
    m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
    hide();
    LOG_DEBUG() << "desktop_preview_v2::stopPreview" << " over";
}

void desktop_preview_v2::setOwner(QWidget *owner) { m_owner = owner; }

bool desktop_preview_v2::isPreviewing() { return isVisible(); }

void desktop_preview_v2::closeDrawByServer()
{
    if (m_controlAllowed || !m_drawWidget->isVisible())
        return;
    showMessage(tr("Server has disabled this feature!"));
    m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
    LOG_DEBUG() << "Menu clicked " << int(PreviewMenuDrawOff);
    m_drawWidget->hideAndReset();
    if (m_channel)
        m_channel->sendDrawState(false);
}

void desktop_preview_v2::showNormal() { QWidget::showNormal(); }

HWND desktop_preview_v2::winId() { return HWND(QWidget::winId()); }

bool desktop_preview_v2::setCameraEnable(QString receiverIp, bool on)
{
    return ui->imageLabel->setCameraEnable(receiverIp, on);
}

bool desktop_preview_v2::isCameraEnabled() const { return ui->imageLabel->isCameraEnabled(); }

bool desktop_preview_v2::isLoadingShown() const { return ui->mLoadingLabel->isVisible(); }

// ---- the channel

void desktop_preview_v2::openChannel()
{
    m_channel = new desktop_eventhelper(m_receiverIp);
    m_channel->startWork();
    m_drawWidget->setEventHelper(m_channel);
}

void desktop_preview_v2::closeChannel()
{
    if (!m_channel)
        return;
    m_drawWidget->clearAndDetach();
    // Returns once everything queued is written (or the connection failed).
    m_channel->stopWork();
    delete m_channel;
    m_channel = nullptr;
}

// ---- loading and reconnecting

void desktop_preview_v2::SLOT_VideoLoadingStatus(int status)
{
    LOG_DEBUG() << "Preview loading status: " << status;
    switch (status) {
    case 0:
        ui->mLoadingLabel->hide();
        reconnect();
        break;
    case 1:
        ui->mLoadingLabel->show();
        break;
    case 2:
        // Video came: later time-outs get their reconnects again.
        m_reconnectCount = 0;
        ui->mLoadingLabel->hide();
        break;
    case 3:
        ui->mLoadingLabel->hide();
        break;
    case 4:
        // Only a running preview is stopped by the receiver; its answer to
        // our own stop (or another window's end) is no news to the user.
        if (!isVisible()) {
            LOG_DEBUG() << "desktop_preview_v2: the receiver ended a preview that is not shown";
            break;
        }
        emit previewStopByServerSignal();
        stopPreview();
        break;
    default:
        break;
    }
}

void desktop_preview_v2::reconnect()
{
    ++m_reconnectCount;
    LOG_DEBUG() << "desktop_preview_v2::reconnect" << m_reconnectCount;
    if (!isVisible())
        return;
    if (m_reconnectCount > kReconnectsAllowed) {
        LOG_DEBUG() << "desktop_preview_v2::reconnect" << "reconnect count is 3,stopPreview!";
        stopPreview();
        return;
    }
    ui->imageLabel->setPlaying(false);
    closeChannel();
    // The pause runs on a timer so that the window keeps answering.
    m_reconnectTimer->start(kReconnectDelayMs);
}

void desktop_preview_v2::resumeAfterReconnectDelay()
{
    if (!isVisible())
        return;
    if (!m_channel)
        openChannel();
    ui->imageLabel->setPlaying(true);
    m_channel->sendStartTvMirror();
}

void desktop_preview_v2::SLOT_VezeRequestAgain() { emit previewVezeRequestAgainSignal(); }

// ---- menu codes

void desktop_preview_v2::refuse()
{
    LOG_DEBUG() << "touch is not able";
    showMessage(tr("Server has disabled this feature!"));
}

void desktop_preview_v2::onMenuClicked(int code)
{
    LOG_DEBUG() << "Menu clicked " << code;
    switch (code) {
    case PreviewMenuBack:
    case PreviewMenuHome:
        if (!m_controlAllowed) {
            refuse();
        } else if (m_channel) {
            m_channel->sendMenuKeyEvent(code == PreviewMenuHome ? 3 : 4);
        }
        break;
    case PreviewMenuHideToolBar:
        hideToolBar();
        break;
    case PreviewMenuDrawOn:
        if (!m_controlAllowed) {
            refuse();
            m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
            break;
        }
        m_drawWidget->setGeometry(rect());
        m_drawWidget->show();
        if (m_channel)
            m_channel->sendDrawState(true);
        break;
    case PreviewMenuDrawOff:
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

void desktop_preview_v2::showMessage(const QString &text)
{
    if (!m_messageDialog)
        m_messageDialog = new DialogPublic(nullptr);
    if (m_messageDialog->isVisible())
        m_messageDialog->reject();
    m_messageDialog->move(geometry().center() - m_messageDialog->rect().center());
    m_messageDialog->showMessage(QStringLiteral("Vimbly"), text);
}

// ---- typing

void desktop_preview_v2::inputStringEvent(QString text)
{
    LOG_DEBUG() << "desktop_preview_v2::inputStringEvent";
    if (!text.isEmpty() && m_channel)
        m_channel->sendInputContentEvent(text);
    if (!m_textField->text().isEmpty())
        m_textField->clear();
}

void desktop_preview_v2::keySendEvent(int key)
{
    if (m_channel)
        m_channel->keySendEvent(key);
}

// ---- pointer

void desktop_preview_v2::mousePressEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchPress(this, event);
}

void desktop_preview_v2::mouseMoveEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchMove(this, event);
}

void desktop_preview_v2::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchRelease(this, event);
    if (m_textField->isVisible())
        m_textField->setFocus();
}

// ---- toolbar and arrow

void desktop_preview_v2::showToolBar() { m_sideBar->slideIn(); }

void desktop_preview_v2::hideToolBar() { m_sideBar->slideOut(); }

void desktop_preview_v2::showRightMenu() { m_sideBar->arrow()->setVisible(!m_barsHidden); }

void desktop_preview_v2::hideRightMenu() { m_sideBar->arrow()->hide(); }

void desktop_preview_v2::closeButtonEvent(bool) { close(); }

// ---- sizes

QSize desktop_preview_v2::windowSizeFor(const QSize &screen, int rotation)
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

void desktop_preview_v2::showNormalWindow()
{
    const QRect screen = primaryScreenGeometry();
    const QSize size = windowSizeFor(screen.size(), m_rotation);
    btn_resize->setVisible(!isUpright(m_rotation));
    setGeometry((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2, size.width(),
                size.height());
}

void desktop_preview_v2::setTitleButtons()
{
    Qt::WindowFlags flags = windowFlags() | Qt::WindowMinimizeButtonHint;
    if (isUpright(m_rotation))
        flags &= ~Qt::WindowMaximizeButtonHint;
    else
        flags |= Qt::WindowMaximizeButtonHint;
    if (flags == windowFlags())
        return;
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown)
        QWidget::show();
}

void desktop_preview_v2::updateResizeButton()
{
    btn_resize->setStyleSheet(QLatin1String(m_fullscreen ? kResizeNormalSheet : kResizeFullscreenSheet));
    // An upright receiver's window has no full-screen button.
    btn_resize->setVisible(m_fullscreen || !isUpright(m_rotation));
}

void desktop_preview_v2::toggleFullscreen()
{
    if (m_fullscreen) {
        setWindowFlag(Qt::FramelessWindowHint, false);
        m_fullscreen = false;
        QTimer::singleShot(100, this, [this] {
            showNormalWindow();
            showMinimized();
            QWidget::showNormal();
        });
        QWidget::showNormal();
    } else {
        m_fullscreen = true;
        setWindowFlag(Qt::FramelessWindowHint, true);
        const QRect screen = primaryScreenGeometry();
        move(0, 0);
        resize(screen.width(), screen.height() + 1);
        LOG_DEBUG() << "iTitleBarHeight" << style()->pixelMetric(QStyle::PM_TitleBarHeight);
        LOG_DEBUG() << " QApplication::desktop()->screenGeometry().width() " << screen.width();
        LOG_DEBUG() << " QApplication::desktop()->screenGeometry().height() " << screen.height();
        QWidget::showNormal();
    }
    updateResizeButton();
}

void desktop_preview_v2::resizeEvent(QResizeEvent *event)
{
    LOG_DEBUG() << "desktop_preview_v2::resizeEvent";
    btn_resize->move(width() - 42, 10);
    updateResizeButton();
    m_drawWidget->resize(size());
    ui->mLoadingLabel->resize(size());
    LOG_DEBUG() << "Resize event..." << event->size();
    m_sideBar->layOut();
    m_sideBar->arrow()->setVisible(!m_barsHidden);
    m_textField->move(0, height() / 2);
    QWidget::resizeEvent(event);
}

void desktop_preview_v2::closeEvent(QCloseEvent *event)
{
    stopPreview();
    event->ignore();
}
