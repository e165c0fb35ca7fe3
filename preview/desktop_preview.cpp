#include "preview/desktop_preview.h"

#include "ui_desktop_preview.h"

#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "platform/clock.h"
#include "preview/ImageLoader.h"
#include "preview/PreviewDrawWidget.h"
#include "preview/desktop_eventhelper.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/desktop_preview_v2.h"
#include "preview/screenshotimage.h"
#include "widgets/MyLineEdit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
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

    m_arrowButton = new QPushButton(this);
    m_arrowButton->setObjectName(QStringLiteral("btn_arrow"));
    m_arrowButton->resize(45, 99);
    m_arrowButton->setStyleSheet(
        QStringLiteral("background-color:transparent;border-image: url(:/res/res/icon_arrow_left.png);"));
    m_arrowButton->move(width() - m_arrowButton->width(), height() / 2 - m_arrowButton->height() / 2);
    m_arrowButton->installEventFilter(this);
    m_arrowButton->setFocusPolicy(Qt::NoFocus);

    m_toolbar = new desktop_preview_toolbar(this);
    m_toolbar->resize(75, 320); // its minimum height makes it 365
    m_toolbar->hide();

    updateToolBarPositions();
    m_showAnimation = new QPropertyAnimation(m_toolbar, "pos", this);
    m_showAnimation->setDuration(200);
    m_showAnimation->setEasingCurve(QEasingCurve::Linear);
    m_hideAnimation = new QPropertyAnimation(m_toolbar, "pos", this);
    m_hideAnimation->setDuration(200);
    m_hideAnimation->setEasingCurve(QEasingCurve::Linear);

    connect(m_arrowButton, &QPushButton::clicked, this, &desktop_preview::showToolBar);
    connect(m_toolbar, &desktop_preview_toolbar::onMenuClicked, this, &desktop_preview::onMenuClicked);
    connect(m_hideAnimation, &QPropertyAnimation::finished, this, &desktop_preview::showRightMenu);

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
    m_arrowButton->show();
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
    m_toolbar->setDrawChecked(PreviewMenuDrawOff);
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
    m_toolbar->setDrawChecked(PreviewMenuDrawOff);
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
            m_toolbar->setDrawChecked(PreviewMenuDrawOff);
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

bool desktop_preview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_arrowButton) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) {
                m_arrowPressScreenY = e->globalPos().y();
                m_arrowPressY = m_arrowButton->y();
                m_arrowPressTick = platform::tickCount();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            LOG_DEBUG() << "Left released";
        } else if (event->type() == QEvent::MouseMove) {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->buttons() & Qt::LeftButton) {
                const int y = qBound(0, m_arrowPressY + e->globalPos().y() - m_arrowPressScreenY,
                                     qMax(0, height() - m_arrowButton->height()));
                m_arrowButton->move(m_arrowButton->x(), y);
                LOG_DEBUG() << "Left move";
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- toolbar and arrow

void desktop_preview::updateToolBarPositions()
{
    const int w = m_toolbar->width(), h = m_toolbar->height();
    m_toolbarHiddenPos = QPoint(width(), (height() - h) / 2);
    m_toolbarShownPos = QPoint(width() - w, (height() - h) / 2);
}

void desktop_preview::showToolBar()
{
    // Only a click shows the bar; a drag of the arrow only moves it.
    if (quint32(platform::tickCount() - m_arrowPressTick) >= quint32(kArrowClickMs))
        return;
    m_hideAnimation->stop();
    m_showAnimation->setStartValue(m_toolbarHiddenPos);
    m_showAnimation->setEndValue(m_toolbarShownPos);
    m_showAnimation->start();
    m_toolbar->show();
    m_toolbar->raise();
    m_arrowButton->hide();
}

void desktop_preview::hideToolBar()
{
    m_showAnimation->stop();
    m_hideAnimation->setStartValue(m_toolbarShownPos);
    m_hideAnimation->setEndValue(m_toolbarHiddenPos);
    m_hideAnimation->start();
}

void desktop_preview::showRightMenu() { m_arrowButton->show(); }

void desktop_preview::hideRightMenu() { m_arrowButton->hide(); }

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
    updateToolBarPositions();
    m_toolbar->move(m_toolbarShownPos);
    m_toolbar->hide();
    m_arrowButton->move(width() - m_arrowButton->width(), height() / 2 - m_arrowButton->height() / 2);
    m_arrowButton->show();
    m_textField->move(0, height() / 2);
    QWidget::resizeEvent(event);
}

void desktop_preview::closeEvent(QCloseEvent *event)
{
    // The close box only stops the preview; the window is kept for the next one.
    stopPreview();
    event->ignore();
}
