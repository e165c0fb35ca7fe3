#include "preview/desktop_preview.h"

#include "ui_desktop_preview.h"

#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "preview/ImageLoader.h"
#include "preview/PreviewDrawWidget.h"
#include "preview/desktop_eventhelper.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/previewsidebar.h"
#include "preview/desktop_preview_v2.h"
#include "preview/screenshotimage.h"
#include "widgets/MyLineEdit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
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

desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    m_drawWidget = new PreviewDrawWidget(this);
    m_drawWidget->hideAndReset();

    btn_resize = new QPushButton(this);
    btn_resize->setObjectName(QStringLiteral("btn_resize"));
    btn_resize->setFixedSize(32, 32);
    btn_resize->setStyleSheet(QLatin1String(kResizeNormalSheet));
    btn_resize->setFocusPolicy(Qt::NoFocus);
    btn_resize->show();
    connect(btn_resize, &QPushButton::clicked, this, &desktop_preview::toggleFullscreen);

    m_sideBar = new PreviewSideBar(this);
    connect(m_sideBar->arrow(), &QPushButton::clicked, this, &desktop_preview::showToolBar);
    connect(m_sideBar->toolbar(), &desktop_preview_toolbar::onMenuClicked, this,
            &desktop_preview::onMenuClicked);
    connect(m_sideBar, &PreviewSideBar::slidOut, this, &desktop_preview::showRightMenu);

    m_textField = new MyLineEdit(ui->imageLabel);
    m_textField->setObjectName(QStringLiteral("previewTextField"));
    m_textField->resize(0, 0);
    connect(m_textField, &QLineEdit::textChanged, this, &desktop_preview::inputStringEvent);
    connect(m_textField, &MyLineEdit::keyPressSignal, this, &desktop_preview::keySendEvent);

    showNormalWindow();
}

desktop_preview::~desktop_preview()
{
    // No worker thread is left running behind a window that is gone.
    stopLoader();
    closeChannel();
    delete ui;
    delete m_messageDialog;
}

QLabel *desktop_preview::imageLabel() const { return ui->imageLabel; }

desktop_preview_toolbar *desktop_preview::toolBar() const { return m_sideBar->toolbar(); }

QPushButton *desktop_preview::arrowButton() const { return m_sideBar->arrow(); }

// ---- the preview control interface

void desktop_preview::startPreview(QString receiverIp, QString localIp, bool)
{
    if (!m_loader) {
        m_loader = new ImageLoader(receiverIp);
        const int generation = ++m_loaderGeneration;
        connect(m_loader, &ImageLoader::imageLoadSuccess, this, [this, generation](QByteArray picture) {
            if (m_loader && generation == m_loaderGeneration)
                showImage(picture);
        });
        connect(m_loader, &ImageLoader::imageLoadFailed, this, [] {});
        m_loader->startWork();
    }
    if (!m_channel) {
        m_channel = new desktop_eventhelper(receiverIp);
        m_channel->startWork();
        m_drawWidget->setEventHelper(m_channel);
    }
    m_fullscreen = false;
    updateResizeButton();
    QWidget::showNormal();
    activateWindow();
    QTimer::singleShot(100, this, &desktop_preview::showNormalWindow);
    if (localIp == receiverIp) {
        m_textField->hide();
    } else {
        m_textField->show();
        m_textField->setFocus();
    }
    m_sideBar->arrow()->show();
    LOG_DEBUG() << "desktop_preview::startPreview";
}

void desktop_preview::setControlEnabled(bool allowed) { m_controlAllowed = allowed; }

void desktop_preview::setServerRotation(int degrees)
{
    m_rotation = degrees;
    setTitleButtons();
}

void desktop_preview::resetServerRotation(int degrees)
{
    LOG_DEBUG() << "desktop_preview::resetServerRotation" << " rotation " << degrees;
    setServerRotation(degrees);
    showNormalWindow();
    QTimer::singleShot(kRotationResizeAgainMs, this, &desktop_preview::showNormalWindow);
}

void desktop_preview::stopPreview()
{
    stopLoader();
    if (m_channel) {
        m_drawWidget->clearAndDetach();
        closeChannel();
    }
    m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
    hide();
    ui->imageLabel->setText(tr("Loading..."));
    LOG_DEBUG() << "desktop_preview::stopPreview";
}

void desktop_preview::setOwner(QWidget *owner) { m_owner = owner; }

bool desktop_preview::isPreviewing() { return m_loader != nullptr; }

void desktop_preview::closeDrawByServer()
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

void desktop_preview::showNormal() { QWidget::showNormal(); }

HWND desktop_preview::winId() { return HWND(QWidget::winId()); }

// ---- the fetcher and the channel

void desktop_preview::stopLoader()
{
    if (!m_loader)
        return;
    m_loader->stopWork();
    delete m_loader;
    m_loader = nullptr;
}

void desktop_preview::closeChannel()
{
    if (!m_channel)
        return;
    m_drawWidget->clearAndDetach();
    // Returns once everything queued is written (or the connection failed).
    m_channel->stopWork();
    delete m_channel;
    m_channel = nullptr;
}

// ---- pictures

bool desktop_preview::showImage(QByteArray picture)
{
    const QImage decoded = screenshot::decode(picture);
    if (decoded.isNull())
        return false;
    ui->imageLabel->setPixmap(QPixmap::fromImage(screenshot::fitToWindow(decoded, m_pictureSize)));
    return true;
}

// ---- menu codes

void desktop_preview::refuse()
{
    LOG_DEBUG() << "touch is not able";
    showMessage(tr("Server has disabled this feature!"));
}

void desktop_preview::onMenuClicked(int code)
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

void desktop_preview::showMessage(const QString &text)
{
    if (!m_messageDialog)
        m_messageDialog = new DialogPublic(nullptr);
    if (m_messageDialog->isVisible())
        m_messageDialog->reject();
    m_messageDialog->move(geometry().center() - m_messageDialog->rect().center());
    m_messageDialog->showMessage(tr("Vimbly"), text);
}

// ---- typing

void desktop_preview::inputStringEvent(QString text)
{
    LOG_DEBUG() << "desktop_preview::inputStringEvent";
    if (!text.isEmpty() && m_channel)
        m_channel->sendInputContentEvent(text);
    if (!m_textField->text().isEmpty())
        m_textField->clear();
}

void desktop_preview::keySendEvent(int key)
{
    if (m_channel)
        m_channel->keySendEvent(key);
}

// ---- pointer

void desktop_preview::mousePressEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchPress(this, event);
}

void desktop_preview::mouseMoveEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchMove(this, event);
}

void desktop_preview::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_channel)
        m_channel->sendTouchRelease(this, event);
}

// ---- toolbar and arrow

void desktop_preview::showToolBar() { m_sideBar->slideIn(); }

void desktop_preview::hideToolBar() { m_sideBar->slideOut(); }

void desktop_preview::showRightMenu() { m_sideBar->arrow()->show(); }

void desktop_preview::hideRightMenu() { m_sideBar->arrow()->hide(); }

void desktop_preview::closeButtonEvent(bool) { close(); }

// ---- sizes

void desktop_preview::showNormalWindow()
{
    const QRect screen = primaryScreenGeometry();
    const QSize size = desktop_preview_v2::windowSizeFor(screen.size(), m_rotation);
    m_pictureSize = size;
    btn_resize->setVisible(!isUpright(m_rotation));
    setGeometry((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2, size.width(),
                size.height());
}

void desktop_preview::setTitleButtons()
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

void desktop_preview::updateResizeButton()
{
    btn_resize->setStyleSheet(QLatin1String(m_fullscreen ? kResizeNormalSheet : kResizeFullscreenSheet));
    // An upright receiver's window has no full-screen button.
    btn_resize->setVisible(m_fullscreen || !isUpright(m_rotation));
}

void desktop_preview::toggleFullscreen()
{
    if (m_fullscreen) {
        m_fullscreen = false;
        QWidget::showNormal();
        QTimer::singleShot(100, this, &desktop_preview::showNormalWindow);
    } else {
        m_fullscreen = true;
        showFullScreen();
    }
    updateResizeButton();
}

void desktop_preview::resizeEvent(QResizeEvent *event)
{
    btn_resize->move(width() - 42, 10);
    updateResizeButton();
    m_drawWidget->resize(size());
    LOG_DEBUG() << "Resize event..." << event->size();
    m_sideBar->layOut();
    m_sideBar->arrow()->show();
    m_textField->move(0, height() / 2);
    QWidget::resizeEvent(event);
}

void desktop_preview::closeEvent(QCloseEvent *event)
{
    // The close box only stops the preview; the window is kept for the next one.
    stopPreview();
    event->ignore();
}
