#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "app/startup.h"
#include "connection/ConnectServerHelper.h"
#include "connection/desktop_mdns.h"
#include "dialogs/DialogSaveFile.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/HistoryWidget.h"
#include "mainwindow/IPConnectHistoryWidget.h"
#include "mainwindow/devicepages.h"
#include "mainwindow/widget_voice.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"
#include "widgets/softshadow.h"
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
    : QMainWindow(parent), ui(new Ui::VimblyClientMain)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    initPages();
    initConnections();
    // The start-up auto-connect and the first-start client name come with the session.
    ui->btn_group->hide();
    ui->label_signal->hide();
}

VimblyClientMain::~VimblyClientMain()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // Threads and windows without a parent end with the window, so that no
    // thread outlives what it reports to.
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

    // Not casting: the share buttons show, the pause and stop pair does not.
    ui->widget_connectedPage_main_bottom->show();
    ui->widget_connectedPage_share_bottom->hide();
    ui->stackedWidget->setCurrentIndex(devicepages::PageNotFound);
    const int side = int(40 * m_scale);
    ui->btn_shortcut->setFixedSize(side, side);
    ui->btn_fullscreen->setFixedSize(side, side);
    ui->btn_disconnect_device->setFixedSize(side, side);
}

void VimblyClientMain::initConnections()
{
    initVolume();

    m_mdns = new desktop_mdns();
    m_mdns->startThread();
    connect(m_mdns, &desktop_mdns::notifyResults, this, &VimblyClientMain::deviceAvailibleList);

    connect(m_devicesWidget, &DevicesWidget::signalShowEmpty, this, &VimblyClientMain::showEmptyEvent);
    connect(m_devicesWidget, &DevicesWidget::showHistorySignal, this, &VimblyClientMain::showHistoryEvent);

    m_connectHelper = ConnectServerHelper::instance();
    connect(m_connectHelper, &ConnectServerHelper::showIPConnectHistorySignal, this,
            &VimblyClientMain::showIPConnectHistoryEvent);
    connect(m_connectHelper, &ConnectServerHelper::hideIPConnectHistorySignal, this,
            &VimblyClientMain::hideIPConnectHistoryEvent);

    m_preview = new desktop_preview();
    m_preview->setOwner(this);
    m_previewV2 = new desktop_preview_v2();
    m_previewV2->setOwner(this);
    m_cameraPreview = new desktop_preview_v2();
    m_cameraPreview->setOwner(this);
    m_previewControl = m_preview;

    initHistoryAnimation();

    m_ipHistoryWidget = new IPConnectHistoryWidget(this);
    m_ipHistoryWidget->hide();
    connect(m_ipHistoryWidget, &IPConnectHistoryWidget::ipClickSignal, this,
            &VimblyClientMain::ipHistoryItemClickEvent);

    m_updateManager = new UpdateManager(this);
    clearStartCommand();
    m_downloadManager = new DownloadManager(nullptr);
    m_saveFileDialog = new DialogSaveFile(nullptr);

    // Camera button: disabled until a receiver reports a camera.
    ui->btn_camera->setStyleSheet(QStringLiteral(
        "QPushButton#btn_camera{background:none;border-radius:0px;border-image:url(:/res/ui/ic_camera_disable.png);}"));
    ui->btn_camera->setEnabled(false);
    ui->btn_camera->installEventFilter(this);
    ui->btn_camera->setToolTip(tr("camera is disable"));
    ui->btn_share_stop->setToolTip(tr("stop cast (%1)").arg(getCastShortcut()));

    QCoreApplication::instance()->installNativeEventFilter(this);
}

int VimblyClientMain::currentPage() const
{
    return ui->stackedWidget->currentIndex();
}

bool VimblyClientMain::nativeEventFilter(const QByteArray &, void *, long *)
{
    return false;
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

void VimblyClientMain::setCameraButtonState(bool on)
{
    const QString picture = on ? QStringLiteral("ic_camera_open.png") : QStringLiteral("ic_camera_close.png");
    ui->btn_camera->setStyleSheet(
        QStringLiteral("QPushButton#btn_camera{background:none;border-radius:0px;border-image:url(:/res/ui/%1);}")
            .arg(picture));
    ui->btn_camera->setEnabled(true);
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
    paintSoftShadow(painter, QRect(10, 10, w - 20, h - 170));
}

void VimblyClientMain::closeEvent(QCloseEvent *)
{
    exitApp();
}

bool VimblyClientMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->objectName() != QLatin1String("btn_camera"))
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::ToolTip && !m_cameraTooltip) {
        QToolTip::showText(QPoint(), QString());
        event->ignore();
        return true;
    }
    return false;
}
