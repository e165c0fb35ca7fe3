#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "app/startup.h"
#include "connection/ConnectServerHelper.h"
#include "connection/Messenger.h"
#include "connection/desktop_mdns.h"
#include "localapi/LocalConmunicationReceiver.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogSaveFile.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/HistoryWidget.h"
#include "mainwindow/IPConnectHistoryWidget.h"
#include "mainwindow/devicepages.h"
#include "mainwindow/picturesize.h"
#include "mainwindow/widget_voice.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/sleepwatch.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"
#include "widgets/softshadow.h"
#include "widgets/windowsurface.h"
#include "preview/VideoPreviewServer.h"
#include "update/DownloadManager.h"
#include "update/UpdateManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QScreen>
#include <QWindow>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {
void setPixelFont(QWidget *w, float pixels)
{
    QFont f = w->font();
    f.setPixelSize(qMax(1, int(pixels)));
    f.setWeight(QFont::Normal);
    w->setFont(f);
}
} // namespace

QSize VimblyClientMain::designedSize(int longerSide)
{
    // The panel is 44 % of the longer side, at least 860 pixels; the window
    // adds 10-pixel margins and a transparent 150-pixel strip below.
    const double wide = longerSide * 0.44;
    const int w = int(wide > 860.0 ? wide : 860.0);
    return QSize(w + 20, (w * 630) / 860 + 150 + 20);
}

VimblyClientMain::VimblyClientMain(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::VimblyClientMain), m_messenger(m_receiver.messenger())
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    windowsurface::follow(this, [this](const QWidget *) { return visibleShape(); });
    resetSessionInfo();
    initPages();
    initConnections();
    ui->btn_group->hide();
    ui->label_signal->hide();
    initClientName();
    VideoPreviewServer::prepareReceiverKey();
    QTimer::singleShot(2000, Qt::CoarseTimer, this, [this] { startUpAutoConnect(); });
}

void VimblyClientMain::initClientName()
{
    ::initClientName(&m_changeNameDialog);
}

VimblyClientMain::~VimblyClientMain()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // Threads and windows without a parent end with the window, so that no
    // thread outlives what it reports to.
    // The session's objects (the goodbyes waited for) end with m_receiver.
    stopMirror(true);
    endCameraMonitor();
    delete m_cameraTimer;
    delete m_cameraRestartTimer;
    delete m_stopListener;
    delete m_loadingDialog;
    delete m_messageDialog;
    delete m_requestDialog;
    delete m_inviteDialog;
    delete m_retryTimer;
    delete m_requestTimer;
    delete m_inviteTimer;
    delete m_networkTimer;
    delete m_mdns;
    delete m_preview;
    delete m_previewV2;
    delete m_cameraPreview;
    delete m_saveFileDialog;
    delete m_downloadManager;
    delete m_historyShow;
    delete m_historyHide;
    delete ui;
}

void VimblyClientMain::initPages()
{
    const int longer = getScreenLongerSide();
    const int w = designedSize(longer).width() - 20;
    resize(designedSize(longer));
    m_scale = float(w / 860.0);

    m_devicesWidget = new DevicesWidget(ui->widget_devices);
    m_devicesWidget->setScale(m_scale);
    m_historyWidget = new HistoryWidget(ui->widget_devices);
    m_historyWidget->resize(int(860 * m_scale), int(312 * m_scale));
    m_historyWidget->move(0, int(-1000 * m_scale));
    m_notFoundWidget = new DevieceNotFoundWidget(ui->widget_not_found);
    m_notFoundWidget->setScale(m_scale);
    ui->btn_settings->raise();
    ui->btn_settings_2->raise();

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
    fixPictureSizes(this,
                    {{"btn_min", 30, 30},          {"btn_close", 30, 30},        {"btn_settings", 40, 40},
                     {"btn_settings_2", 40, 40},   {"btn_settings_3", 40, 40},   {"btn_doc", 40, 40},
                     {"btn_draw", 40, 40},         {"btn_camera", 40, 40},       {"btn_group", 40, 40},
                     {"btn_voice", 40, 40},        {"btn_screen_share", 180, 48}, {"btn_tv_mirror", 180, 48},
                     {"btn_mirror_select", 23, 23}, {"widget_tv", 240, 170}},
                    m_scale);

    // Not casting: the share buttons show, the pause and stop pair does not.
    ui->widget_connectedPage_main_bottom->show();
    ui->widget_connectedPage_share_bottom->hide();
    ui->stackedWidget->setCurrentIndex(devicepages::PageNotFound);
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

void VimblyClientMain::initConnections()
{
    checkPorts();
    initMenus();
    initVolume();

    m_mdns = new desktop_mdns();
    m_mdns->startThread();
    connect(m_mdns, &desktop_mdns::notifyResults, this, &VimblyClientMain::deviceAvailibleList);

    m_stopListener = new LocalConmunicationReceiver();
    m_stopListener->startThread();
    connect(m_stopListener, &LocalConmunicationReceiver::signalNotifyStatus, this,
            &VimblyClientMain::updateLayoutStatus);
    connect(&m_receiver, &ReceiverSession::heartbeatState, this, &VimblyClientMain::updateLayoutStatus);
    connect(&m_receiver, &ReceiverSession::keepAliveState, this, &VimblyClientMain::connectManagerUpdateUI);
    connect(&m_receiver, &ReceiverSession::report, this, &VimblyClientMain::receiverReport);
    connect(&m_receiver, &ReceiverSession::castStatus, this, &VimblyClientMain::mirroringStatus);

    connect(m_devicesWidget, &DevicesWidget::signalShowEmpty, this, &VimblyClientMain::showEmptyEvent);
    connect(m_devicesWidget, &DevicesWidget::showHistorySignal, this, &VimblyClientMain::showHistoryEvent);

    m_connectHelper = ConnectServerHelper::instance();
    connect(m_connectHelper, &ConnectServerHelper::connect_device_signal, this,
            &VimblyClientMain::on_clicked_connect_device);
    connect(m_connectHelper, &ConnectServerHelper::signalIPError, this, &VimblyClientMain::enterIPErrorEvent);
    connect(m_connectHelper, &ConnectServerHelper::signalGetServerInforError, this,
            &VimblyClientMain::enterIPErrorEvent);
    connect(m_connectHelper, &ConnectServerHelper::showIPConnectHistorySignal, this,
            &VimblyClientMain::showIPConnectHistoryEvent);
    connect(m_connectHelper, &ConnectServerHelper::hideIPConnectHistorySignal, this,
            &VimblyClientMain::hideIPConnectHistoryEvent);
    connect(m_connectHelper, &ConnectServerHelper::connecttingSignal, this,
            &VimblyClientMain::devicesWidgetConnecttingEvent);
    connect(m_connectHelper, &ConnectServerHelper::connectLimitSignal, this, &VimblyClientMain::connectLimitEvent);
    connect(m_connectHelper, &ConnectServerHelper::connectFinishSignal, this,
            &VimblyClientMain::dismissLoadingDialogEvent);

    connect(this, &VimblyClientMain::signalNotifyStatus, this, &VimblyClientMain::updateLayoutStatus);

    m_retryTimer = new QTimer();
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &VimblyClientMain::connectFailedRetryEvent);

    m_preview = new desktop_preview();
    m_preview->setOwner(this);
    m_previewV2 = new desktop_preview_v2();
    m_previewV2->setOwner(this);
    m_cameraPreview = new desktop_preview_v2();
    m_cameraPreview->setOwner(this);
    initPreviewConnections();
    m_previewControl = m_preview;

    // The request dialog and its timer; the requests come with the cast-control code.
    m_requestDialog = new DialogPublic(nullptr);
    m_requestTimer = new QTimer();

    m_loadingDialog = new DialogLoading(nullptr);
    connect(m_loadingDialog, &DialogLoading::cancelConnectSignal, m_connectHelper,
            &ConnectServerHelper::cancelConnectEvent);

    m_messageDialog = new DialogPublic(nullptr);

    // The invitation dialog and its timer; invitations come with the cast-control code.
    m_inviteDialog = new DialogPublic(nullptr);
    m_inviteTimer = new QTimer();

    connect(&m_changeNameDialog, &DialogChangeName::signalNameChange, this, &VimblyClientMain::changeNameEvent);

    initHistoryAnimation();

    m_ipHistoryWidget = new IPConnectHistoryWidget(this);
    m_ipHistoryWidget->hide();
    m_ipHistoryWidget->installEventFilter(this);
    connect(m_ipHistoryWidget, &IPConnectHistoryWidget::ipClickSignal, this,
            &VimblyClientMain::ipHistoryItemClickEvent);

    connect(&m_reconnectDialog, &DialogReconnect::reconnectCancelSignal, this,
            &VimblyClientMain::cancelReconnectEvent);

    m_updateManager = new UpdateManager(this);
    connect(&m_aboutDialog, &DialogAbout::updtateClickSignal, this, &VimblyClientMain::checkUpdateEvent);
    connect(m_updateManager, &UpdateManager::EventAlreadyNewestVersion, this, &VimblyClientMain::alreadyNewestVerson);
    connect(m_updateManager, &UpdateManager::signalNewVersion, this, &VimblyClientMain::newVersionEvent);
    connect(m_updateManager, &UpdateManager::sinnalNetworkError, this, &VimblyClientMain::updaterNetworkErrorEvent);
    connect(m_updateManager, &UpdateManager::signalNotConfigured, this, &VimblyClientMain::updaterNotConfiguredEvent);
    clearStartCommand();

    m_networkTimer = new QTimer();
    connect(m_networkTimer, &QTimer::timeout, this, &VimblyClientMain::checkNetwork);
    m_networkTimer->start(3000);
    checkNetwork();

    m_downloadManager = new DownloadManager(nullptr);
    m_saveFileDialog = new DialogSaveFile(nullptr);

    // Camera button: disabled until a receiver reports a camera.
    if (isWin8Up()) {
        ui->btn_camera->setStyleSheet(QStringLiteral(
            "QPushButton#btn_camera{background:none;border-radius:0px;border-image:url(:/res/ui/ic_camera_disable.png);}"));
        ui->btn_camera->setEnabled(false);
        ui->btn_camera->installEventFilter(this);
        ui->btn_camera->setToolTip(tr("camera is disable"));
    } else {
        ui->btn_camera->hide();
    }
    ui->btn_share_stop->setToolTip(tr("stop cast (%1)").arg(getCastShortcut()));

    QCoreApplication::instance()->installNativeEventFilter(this);
    // Sleep arrives from logind here, where no power message reaches the filter.
    m_sleepWatch = new platform::SleepWatch(this);
    connect(m_sleepWatch, &platform::SleepWatch::aboutToSleep, this, &VimblyClientMain::suspendEvent);
    initCastConnections();
}

int VimblyClientMain::currentPage() const
{
    return ui->stackedWidget->currentIndex();
}

bool VimblyClientMain::nativeEventFilter(const QByteArray &, void *, long *)
{
    // The X11 events carry no power messages; sleep comes through suspendEvent.
    return false;
}

void VimblyClientMain::suspendEvent()
{
    LOG_DEBUG() << "nativeEventFilter get close system event:" << "PrepareForSleep";
    if (currentPage() == devicepages::PageConnected) {
        LOG_DEBUG() << "nativeEventFilter get close system event: on the connected page";
        updateLayoutStatus(STATUS_DISCONNECT);
    }
}

QPoint VimblyClientMain::dialogPos(QWidget *dialog) const
{
    const QRect g = geometry();
    const int x = g.left() + (g.width() - dialog->width()) / 2;
    const int y = int(g.top() + (g.height() - m_bottomMargin * m_scale - dialog->height()) * 0.5);
    return QPoint(x, y);
}

void VimblyClientMain::raiseToTop()
{
    show();
    bringWindowToFront(HWND(winId()), false);
    // A reconnect or file dialog being shown stays in front of the window.
    keepAbove(&m_reconnectDialog);
    keepAbove(m_saveFileDialog);
}

void VimblyClientMain::makeTransient(QWidget *dialog)
{
    // Window managers keep a transient window above the one it is for.
    dialog->winId();
    winId();
    if (dialog->windowHandle() && windowHandle())
        dialog->windowHandle()->setTransientParent(windowHandle());
}

void VimblyClientMain::keepAbove(QWidget *dialog)
{
    if (!dialog || !dialog->isVisible())
        return;
    dialog->raise();
}

void VimblyClientMain::moveIntoScreen()
{
    if (readExtendScreenEnable() == 0)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize primary = screen->geometry().size();
    if (primary.width() < x())
        move((primary.width() - width()) / 2, (primary.height() - height()) / 2);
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

bool VimblyClientMain::checkLogGesture()
{
    static QElapsedTimer clock;
    static LogGesture gesture;
    if (!clock.isValid())
        clock.start();
    if (!gesture.press(clock.elapsed()))
        return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(platform::userDataDir()));
    return true;
}

void VimblyClientMain::showLogDir()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(platform::userDataDir()));
}

void VimblyClientMain::exitApp()
{
    LOG_DEBUG() << "VimblyClientMain::exitApp";
    if (m_messenger)
        m_messenger->sendDisconnect();
    stopMirror(true);
    QCoreApplication::exit(0);
}

void VimblyClientMain::on_btn_min_clicked()
{
    showMinimized();
}

void VimblyClientMain::on_btn_close_clicked()
{
    exitApp();
}

void VimblyClientMain::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        const QPoint offset = event->globalPos() - pos();
        m_dragX = offset.x();
        m_dragY = offset.y();
        event->accept();
    }
    checkLogGesture();
    if (m_voiceWidget && m_voiceWidget->isVisible())
        m_voiceWidget->hide();
}

void VimblyClientMain::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - QPoint(m_dragX, m_dragY));
        event->accept();
    }
}

void VimblyClientMain::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void VimblyClientMain::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    QPainterPath panel;
    panel.setFillRule(Qt::WindingFill);
    panel.addRect(10, 10, w - 20, h - 20);
    painter.fillPath(panel, QBrush(Qt::transparent));
    // A soft outline around the panel only; the strip below gets none.
    if (windowsurface::seesThrough(this))
        paintSoftShadow(painter, QRect(10, 10, w - 20, h - 170));
    else
        windowsurface::paintFrame(painter, QRect(10, 10, w - 20, h - 170));
}

QRegion VimblyClientMain::visibleShape() const
{
    // The panel with its frame, and the history popup's card where it hangs
    // over the strip below.
    QRegion shape = windowsurface::framedBody(QRect(0, 0, width(), height() - 150), 10);
    // Its explicit state: the show and hide events come before its visibility flag changes.
    if (m_ipHistoryWidget && !m_ipHistoryWidget->isHidden())
        shape += windowsurface::framedBody(m_ipHistoryWidget->geometry(), 10);
    return shape;
}

void VimblyClientMain::closeEvent(QCloseEvent *)
{
    exitApp();
}

void VimblyClientMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A modal dialog opened before the window was shown (the first start's
    // client name) would lie under it, out of sight, and still block it.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != this)
        QTimer::singleShot(0, modal, [modal] { modal->raise(); });
}

bool VimblyClientMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ipHistoryWidget) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Show || t == QEvent::Hide || t == QEvent::Move || t == QEvent::Resize)
            windowsurface::reshape(this);
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched->objectName() != QLatin1String("btn_camera"))
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::ToolTip && !m_cameraTooltip) {
        QToolTip::showText(QPoint(), QString());
        event->ignore();
        return true;
    }
    return false;
}
