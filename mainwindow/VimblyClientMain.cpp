/*
 * Builds the main window, connects its parts by signals, and takes them down again. The
 * constructor's steps depend on each other: the generated widgets come first, then the pages and
 * the scale, then the connections, whose last steps use the dialogs and previews created along the
 * way. At run time most methods here pass an event on, either to m_frame for the frame's size,
 * movement, painting and stacking, or to a session slot such as updateLayoutStatus. The close
 * button and the window's close event both end in exitApp, which stops the event loop, while the
 * destructor frees what has no parent.
 */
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
#include "mainwindow/widget_voice.h"
#include "platform/sleepwatch.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"
#include "preview/VideoPreviewServer.h"
#include "update/DownloadManager.h"
#include "update/UpdateManager.h"

#include <QParallelAnimationGroup>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>

#include <initializer_list>

QSize VimblyClientMain::designedSize(int longerSide) { return WindowFrame::designedSize(longerSide); }

// m_messenger is a reference bound once, here, to what m_receiver.messenger() returns. Members are
// initialised in the order of their declaration, so m_receiver must stay declared before it in the
// header.
VimblyClientMain::VimblyClientMain(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::VimblyClientMain), m_messenger(m_receiver.messenger()), m_frame(this), m_cast(this)
{
    // Creates every widget reached through ui, so it has to run before the other steps. Qt's
    // generated setupUi also connects the on_btn_..._clicked slots by object name; renaming a
    // button or its slot breaks that link without a compile error.
    ui->setupUi(this);
    m_frame.install();
    resetSessionInfo();
    initPages();
    // The receiver's key is made away from this thread, from now on; the
    // preview's RTSP server starts when it is there.
    VideoPreviewServer::prepareReceiverKey();
    initConnections();
    ui->btn_group->hide();
    ui->label_signal->hide();
    initClientName();
    // With this as the context object, the call is dropped if the window is destroyed within the
    // two seconds. A coarse timer may be off by about 5 percent, so it fires roughly between 1900
    // and 2100 ms.
    QTimer::singleShot(2000, Qt::CoarseTimer, this, [this] { startUpAutoConnect(); });
}

// Shown by the start-up, so the user's: it takes the keys.
void VimblyClientMain::initClientName()
{
    // userOpens marks the next showing of the dialog, so it has to come before the call that may
    // show it. The leading :: below selects the free function; without it the name would find this
    // member, which takes no argument.
    m_frame.userOpens(&m_changeNameDialog);
    ::initClientName(&m_changeNameDialog);
}

VimblyClientMain::~VimblyClientMain()
{
    // Removed first, so that no native event is handed to a window that is already partly taken
    // down. The application object must still exist here, since instance() is used without a null
    // check.
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // Threads and windows without a parent end with the window, so that no
    // thread outlives what it reports to.
    // The session's objects (the goodbyes waited for) end with m_receiver.
    // A connect procedure still waiting on a receiver ends now, reporting nothing.
    m_connectHelper->stopProcedures();
    // exitApp makes the same call, so after an ordinary close this is the second one, and
    // stopMirror has to accept being called with nothing left to stop.
    stopMirror(true);
    endCameraMonitor();
    // The pointers deleted from here on, ui aside, start as null in the header, and deleting null
    // does nothing, so parts that were never created need no test. Objects made with this window
    // as parent, such as m_updateManager and m_ipHistoryWidget, are left to Qt. A new member
    // without a parent needs its own line here.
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
    // Frees only the structure of pointers. The widgets themselves are children of the window and
    // are destroyed later by the QWidget base.
    delete ui;
}

void VimblyClientMain::initPages()
{
    // Must come first, because the sizes below are design values multiplied by this scale. At a
    // scale of 0.5 the history panel becomes 430 by 156 pixels.
    m_scale = m_frame.fitToScreen();
    m_devicesWidget = new DevicesWidget(ui->widget_devices);
    m_devicesWidget->setScale(m_scale);
    m_historyWidget = new HistoryWidget(ui->widget_devices);
    m_historyWidget->resize(int(860 * m_scale), int(312 * m_scale));
    // Parks the panel above its parent's visible area, where it is clipped. At a scale of 0.5 it
    // lies at y = -500 and ends at -344, so no part of it shows.
    m_historyWidget->move(0, int(-1000 * m_scale));
    m_notFoundWidget = new DevieceNotFoundWidget(ui->widget_not_found);
    m_notFoundWidget->setScale(m_scale);
    // Raised after the page widgets are created, because a widget made later is stacked over its
    // earlier siblings.
    ui->btn_settings->raise();
    ui->btn_settings_2->raise();
    m_frame.layOutPanel(ui);

    // Not casting: the share buttons show, the pause and stop pair does not.
    ui->widget_connectedPage_main_bottom->show();
    ui->widget_connectedPage_share_bottom->hide();
    // currentChanged is connected later, in initConnections, so this first page change does not
    // reach historyPopupPageChanged while the popup does not exist yet.
    ui->stackedWidget->setCurrentIndex(devicepages::PageNotFound);
}

// The order matters towards the end: the makeTransient loop reads the dialog pointers as they are
// at that moment, so each dialog must have been created above it. A new dialog without a parent
// belongs in that loop and in the destructor.
void VimblyClientMain::initConnections()
{
    checkPorts();
    initMenus();
    initVolume();

    m_mdns = new desktop_mdns();
    m_mdns->startThread();
    // The default connection type compares the emitting thread with the window's. A result emitted
    // from another thread is therefore queued, and deviceAvailibleList runs in the window's
    // thread, where widgets may be touched.
    connect(m_mdns, &desktop_mdns::notifyResults, this, &VimblyClientMain::deviceAvailibleList);

    m_stopListener = new LocalConmunicationReceiver();
    m_stopListener->startThread();
    connect(m_stopListener, &LocalConmunicationReceiver::signalNotifyStatus, this,
            &VimblyClientMain::updateLayoutStatus);
    // Three signals lead to updateLayoutStatus: the local listener's above, this heart-beat state
    // and the window's own signalNotifyStatus below. suspendEvent calls it directly.
    connect(&m_receiver, &ReceiverSession::heartbeatState, this, &VimblyClientMain::updateLayoutStatus);
    connect(&m_receiver, &ReceiverSession::keepAliveState, this, &VimblyClientMain::connectManagerUpdateUI);
    connect(&m_receiver, &ReceiverSession::report, this, &VimblyClientMain::receiverReport);
    connect(&m_receiver, &ReceiverSession::castStatus, this, &VimblyClientMain::mirroringStatus);
    connect(&m_receiver, &ReceiverSession::receiverInputUnavailable, this, [this] {
        showMessage(QString(), QCoreApplication::translate(
                                   "VimblyClientMain", "This desktop takes no mouse, keys or touches from the receiver."));
    });

    connect(m_devicesWidget, &DevicesWidget::signalShowEmpty, this, &VimblyClientMain::showEmptyEvent);
    connect(m_devicesWidget, &DevicesWidget::showHistorySignal, this, &VimblyClientMain::showHistoryEvent);

    // A shared instance that the window does not own, so the destructor stops its procedures but
    // does not delete it.
    m_connectHelper = ConnectServerHelper::instance();
    connect(m_connectHelper, &ConnectServerHelper::connect_device_signal, this,
            &VimblyClientMain::on_clicked_connect_device);
    // An address error and a failed query of the server's information share one slot, so the slot
    // cannot tell which of the two happened.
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
    // Fires once per start, so each further retry has to start the timer again.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &VimblyClientMain::connectFailedRetryEvent);

    m_preview = new desktop_preview();
    m_preview->setOwner(this);
    m_previewV2 = new desktop_preview_v2();
    m_previewV2->setOwner(this);
    m_cameraPreview = new desktop_preview_v2();
    m_cameraPreview->setOwner(this);
    initPreviewConnections();
    // Points at one of the preview windows without owning it. It must not be deleted as well,
    // since the destructor already deletes each window through its own pointer.
    m_previewControl = m_preview;

    // The request dialog and its timer; the requests come with the cast-control code.
    m_requestDialog = new DialogPublic(nullptr);
    m_requestTimer = new QTimer();

    m_loadingDialog = new DialogLoading(nullptr);
    // Qt activates slots in the order they were connected, so the helper's cancelConnectEvent
    // comes before loadingCancelled below. Swapping the two statements swaps that order.
    connect(m_loadingDialog, &DialogLoading::cancelConnectSignal, m_connectHelper,
            &ConnectServerHelper::cancelConnectEvent);
    connect(m_loadingDialog, &DialogLoading::cancelConnectSignal, this, [this] { m_connectFlow.loadingCancelled(); });

    m_messageDialog = new DialogPublic(nullptr);

    // The invitation dialog and its timer; invitations come with the cast-control code.
    m_inviteDialog = new DialogPublic(nullptr);
    m_inviteTimer = new QTimer();

    connect(&m_changeNameDialog, &DialogChangeName::signalNameChange, this, &VimblyClientMain::changeNameEvent);

    initHistoryAnimation();

    m_ipHistoryWidget = new IPConnectHistoryWidget(this);
    // A child that was not hidden explicitly is shown together with its parent, so without this
    // the popup would appear with the window's first showing.
    m_ipHistoryWidget->hide();
    m_frame.followPopup(m_ipHistoryWidget);
    connect(m_ipHistoryWidget, &IPConnectHistoryWidget::ipClickSignal, this,
            &VimblyClientMain::ipHistoryItemClickEvent);
    // The popup is a child of the window and not of a page, so a page change alone would leave it
    // on screen.
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this] { historyPopupPageChanged(); });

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
    // The timer repeats, but its first timeout comes only after 3000 ms; the direct call below
    // gives a network state at once.
    m_networkTimer->start(3000);
    checkNetwork();

    m_downloadManager = new DownloadManager(nullptr);
    m_saveFileDialog = new DialogSaveFile(nullptr);

    // Camera button: disabled until a receiver reports a camera.
    if (isWin8Up()) {
        ui->btn_camera->setStyleSheet(QStringLiteral(
            "QPushButton#btn_camera{background:none;border-radius:0px;border-image:url(:/res/ui/ic_camera_disable.png);}"));
        ui->btn_camera->setEnabled(false);
        // Lets eventFilter decide whether the tip set below appears; it does so while
        // m_cameraTooltip is true, which is its initial value.
        ui->btn_camera->installEventFilter(this);
        ui->btn_camera->setToolTip(tr("camera is disable"));
    } else {
        ui->btn_camera->hide();
    }
    // The shortcut is put into the text now and the tip keeps that string, so showing a changed
    // shortcut takes another setToolTip call.
    ui->btn_share_stop->setToolTip(tr("stop cast (%1)").arg(getCastShortcut()));

    // Every dialog the window shows over itself, each without a parent.
    for (QWidget *dialog : std::initializer_list<QWidget *>{
             &m_changeNameDialog, &m_passwordDialog, m_loadingDialog, &m_aboutDialog, &m_shortcutDialog,
             &m_checkPortDialog, &m_installDriverDialog, &m_reconnectDialog, m_saveFileDialog, m_messageDialog,
             m_requestDialog, m_inviteDialog})
        m_frame.makeTransient(dialog);

    QCoreApplication::instance()->installNativeEventFilter(this);
    // Sleep arrives from logind here, where no power message reaches the filter.
    m_sleepWatch = new platform::SleepWatch(this);
    connect(m_sleepWatch, &platform::SleepWatch::aboutToSleep, this, &VimblyClientMain::suspendEvent);
    initCastConnections();
}

int VimblyClientMain::currentPage() const { return ui->stackedWidget->currentIndex(); }
// The X11 events carry no power messages; sleep comes through suspendEvent.
bool VimblyClientMain::nativeEventFilter(const QByteArray &, void *, long *) { return false; }

void VimblyClientMain::suspendEvent()
{
    LOG_DEBUG() << "nativeEventFilter get close system event:" << "PrepareForSleep";
    // On the other pages the event is only logged. A connection on the connected page ends through
    // the same state handler as other disconnects, not through a path of its own.
    if (currentPage() == devicepages::PageConnected) {
        LOG_DEBUG() << "nativeEventFilter get close system event: on the connected page";
        updateLayoutStatus(STATUS_DISCONNECT);
    }
}

QPoint VimblyClientMain::dialogPos(QWidget *dialog) const { return m_frame.dialogPos(dialog); }
// The dialogs being shown stay in front of the window.
void VimblyClientMain::raiseToTop(bool userAsked) { m_frame.raiseToTop(userAsked); }
void VimblyClientMain::restoreWindow(bool takeKeys) { m_frame.showNormal(takeKeys); }
void VimblyClientMain::userOpens(QWidget *dialog) { m_frame.userOpens(dialog); }
void VimblyClientMain::keepAbove(QWidget *dialog) { m_frame.keepAbove(dialog); }
void VimblyClientMain::moveIntoScreen() { m_frame.moveIntoScreen(); }
bool VimblyClientMain::checkLogGesture() { return WindowFrame::checkLogGesture(); }
void VimblyClientMain::showLogDir() { WindowFrame::openLogFolder(); }

// The order is deliberate in effect: the disconnect message is sent while the control session
// still exists, then the cast stops, and only then is the event loop told to end. m_messenger is
// null when there is no control session.
void VimblyClientMain::exitApp()
{
    LOG_DEBUG() << "VimblyClientMain::exitApp";
    if (m_messenger)
        m_messenger->sendDisconnect();
    stopMirror(true);
    // Only asks the event loop to return. Control still goes back to the caller, and the remaining
    // teardown happens when the window object is destroyed.
    QCoreApplication::exit(0);
}

void VimblyClientMain::on_btn_min_clicked() { showMinimized(); }
void VimblyClientMain::on_btn_close_clicked() { exitApp(); }

// A press that a child such as a button accepts does not propagate to the window, so this handles
// presses on the bare panel. They start a possible drag and also dismiss the volume popup, whose
// pointer is null until it is created.
void VimblyClientMain::mousePressEvent(QMouseEvent *event)
{
    m_frame.pressed(event);
    if (m_voiceWidget && m_voiceWidget->isVisible())
        m_voiceWidget->hide();
}

void VimblyClientMain::mouseMoveEvent(QMouseEvent *event) { m_frame.moved(event); }
void VimblyClientMain::mouseReleaseEvent(QMouseEvent *) { m_frame.released(); }
void VimblyClientMain::paintEvent(QPaintEvent *) { m_frame.paint(); }
// The event is left accepted, as it arrives, so Qt also closes the window while the application
// exits.
void VimblyClientMain::closeEvent(QCloseEvent *) { exitApp(); }

void VimblyClientMain::showEvent(QShowEvent *event)
{
    // Runs at every showing of the window and not just the first, so windowShown must be fit to be
    // called repeatedly.
    QMainWindow::showEvent(event);
    // The first start's client name is such a dialog: out of sight, it would still block the window.
    m_frame.windowShown();
}

bool VimblyClientMain::eventFilter(QObject *watched, QEvent *event)
{
    // The button is recognised by its object name, without going through ui. Renaming it in the
    // form would send its events to the base class and the tip could no longer be suppressed.
    if (watched->objectName() != QLatin1String("btn_camera"))
        return QMainWindow::eventFilter(watched, event);
    // With m_cameraTooltip false the tip is suppressed: showing an empty text hides a tip already
    // on screen, and returning true keeps the event from the button. With it true, the false at
    // the end lets the button show its tip as usual.
    if (event->type() == QEvent::ToolTip && !m_cameraTooltip) {
        QToolTip::showText(QPoint(), QString());
        event->ignore();
        return true;
    }
    return false;
}
