#pragma once
// VimblyClientMain: the client's main window and the owner of the user
// interface's long-lived objects. Its panel holds a title bar over four
// stacked pages (devicepages::Page): no receiver found, the device list,
// connected, and connecting. Its frameless frame (size, drag, shadow, the
// strip below the panel, dialog placement) is its WindowFrame.
//
// Its code is split by concern:
//   VimblyClientMain.cpp          construction, the wiring of its parts, close; the frame (WindowFrame)
//   VimblyClientMain_pages.cpp    page changes from discovery and the device pages
//   VimblyClientMain_history.cpp  the history panel and the connect-history popup
//   VimblyClientMain_volume.cpp   the volume button and its popup
//   VimblyClientMain_session.cpp  the session states (SessionReactions), connecting and disconnecting
//                                 (ConnectFlow), the network check (NetworkWatch)
//   VimblyClientMain_cast.cpp     the cast, its hot keys and the reconnect (CastControl)
//   VimblyClientMain_requests.cpp asking the receiver's permission (PermissionRequest), full screen
//   VimblyClientMain_commands.cpp the receiver's reports, invitations and offered files
//                                 (ReceiverReactions)
//   VimblyClientMain_filepush.cpp pushing a file through the single-file web server
//   VimblyClientMain_menus.cpp    the settings menu, the mirror-content menu and the tray (WindowMenus)
//   VimblyClientMain_content.cpp  what a cast shares: screen, extended screen or one window (ContentChoice)
//   VimblyClientMain_preview.cpp  the receiver's screen, its camera and microphone, the drawing overlay
//                                 (PreviewLauncher, CameraControl)
//   startcommand.cpp              the start-up command and the auto-connect
// Every pixel size of the window's own code is a design value at a panel
// width of 860 times scale() (initPages). The receiver's live objects (heart-
// beat, control session, cast, goodbye, file push) are its ReceiverSession.

#include "app/sessioninfo.h"
#include "app/HardInfoManager.h"
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogCheckPort.h"
#include "dialogs/DialogChangeName.h"
#include "dialogs/DialogInstallDriver.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/DialogShortcut.h"
#include "mainwindow/castaudiosetup.h"
#include "mainwindow/connectflow.h"
#include "mainwindow/networkwatch.h"
#include "mainwindow/receiverreactions.h"
#include "mainwindow/sessionreactions.h"
#include "mainwindow/castcontrol.h"
#include "mainwindow/sessionstate.h"
#include "mainwindow/windowframe.h"
#include "session/ReceiverSession.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace Ui {
class VimblyClientMain;
}
class CameraControl;
class CamereProMonitor;
class ContentChoice;
class ConnectServerHelper;
class DialogLoading;
class DialogPublic;
class LocalConmunicationReceiver;
class Messenger;
class MirrorStateManager;
class PermissionRequest;
class PreviewLauncher;
class QMenu;
class QTimer;
class desktop_heartbeat;
class desktop_rtsp;
namespace platform {
class SleepWatch;
}
class DevicesWidget;
class DevieceNotFoundWidget;
class QUrl;
class DialogSaveFile;
class DownloadManager;
class HistoryWidget;
class IPConnectHistoryWidget;
class QParallelAnimationGroup;
class StartMirror;
class UpdateManager;
class desktop_mdns;
class desktop_preview;
class desktop_preview_control;
class desktop_preview_v2;
class widget_voice;
class WindowMenus;

class VimblyClientMain : public QMainWindow, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit VimblyClientMain(QWidget *parent = nullptr);
    ~VimblyClientMain() override;

    // Reads the command-line arguments after the program name.
    void init(int argc, char **argv);
    // A later start's "startArg&&..." message.
    void handleStartArgs(QString message);
    const StartCommandState &startCommand() const { return m_startCommand; }
    bool localServerPortBusy() const { return m_localServerPortBusy; }
    void clearStartCommand();
    // Rewrites the desktop shortcut (and the password kept for it) for the connected receiver.
    void updateDesktopShortcut();
    // What the session's road shows and holds, for the tests and the tray.
    const SessionStateMachine &session() const { return m_session; }
    const ReceiverSessionInfo &sessionInfo() const { return m_sessionInfo; }
    bool isMirroring() const { return m_receiver.isCasting(); }
    // The receiver's live objects; the running cast, the heart-beat and the
    // last cast's state channel are null when none (tests).
    const ReceiverSession &receiverSession() const { return m_receiver; }
    desktop_rtsp *mirrorSession() const { return m_receiver.cast(); }
    desktop_heartbeat *heartbeat() const { return m_receiver.heartbeat(); }
    const MirrorStateManager *mirrorState() const { return m_receiver.castState(); }
    bool networkOk() const { return m_network.isOk(); }
    QTimer *retryTimer() const { return m_retryTimer; }
    QTimer *networkTimer() const { return m_networkTimer; }
    QMenu *settingsMenu() const;
    QMenu *mirrorContentMenu() const;
    QMenu *trayMenu() const;
    QSystemTrayIcon *trayIcon() const;
    DialogPassword *passwordDialog() { return &m_passwordDialog; }
    DialogReconnect *reconnectDialog() { return &m_reconnectDialog; }
    DialogChangeName *changeNameDialog() { return &m_changeNameDialog; }
    DialogShortcut *shortcutDialog() { return &m_shortcutDialog; }
    DialogLoading *loadingDialog() const { return m_loadingDialog; }
    DialogPublic *messageDialog() const { return m_messageDialog; }
    platform::SleepWatch *sleepWatch() const { return m_sleepWatch; }
    // The cast's requests, invitations, offered files and pushes, for the tests.
    DialogPublic *requestDialog() const { return m_requestDialog; }
    DialogPublic *inviteDialog() const { return m_inviteDialog; }
    DialogSaveFile *saveFileDialog() const { return m_saveFileDialog; }
    QTimer *requestTimer() const { return m_requestTimer; }
    QTimer *inviteTimer() const { return m_inviteTimer; }
    int requestKind() const;
    bool isPaused() const;
    int webServerPort() const { return m_receiver.webServerPort(); }
    // Replaces the open-file dialog of a push (tests).
    void setOpenFileChooser(std::function<QUrl()> chooser);
    // The message dialog, placed on the window; the title is not shown.
    void showMessage(QString title, QString msg);
    // Replaces the machine's answers of the network check (tests).
    void setNetworkProbe(std::function<QString()> networkName, std::function<QString()> localIp);

    // The designed size for a screen whose longer side is longerSide.
    static QSize designedSize(int longerSide);
    float scale() const { return m_scale; }
    int currentPage() const;

    // Where a dialog of this window goes: centred across, and vertically in
    // the window less its transparent strip.
    QPoint dialogPos(QWidget *dialog) const;
    void focusCurrentInput();
    // Shows the window in front with its shown dialogs above it; the keys go
    // to it (or its modal dialog) when this program is active or the user
    // asked for it (a hot key).
    void raiseToTop(bool userAsked = false);
    // Shows the window normally; restored from minimised, it takes the keys
    // only with takeKeys (this program had them, or the user asked).
    void restoreWindow(bool takeKeys);
    // The next showing of a dialog is the user's (it takes the keys); raises
    // a shown one above the window.
    void userOpens(QWidget *dialog);
    void keepAbove(QWidget *dialog);
    void moveIntoScreen();
    void setCameraButtonState(bool on);
    static bool checkLogGesture();

    DevicesWidget *devicesWidget() const { return m_devicesWidget; }
    DevieceNotFoundWidget *notFoundWidget() const { return m_notFoundWidget; }
    IPConnectHistoryWidget *ipHistoryWidget() const { return m_ipHistoryWidget; }
    widget_voice *voiceWidget() const { return m_voiceWidget; }
    HistoryWidget *historyWidget() const { return m_historyWidget; }
    QParallelAnimationGroup *historyShowAnimation() const { return m_historyShow; }
    QParallelAnimationGroup *historyHideAnimation() const { return m_historyHide; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    // What the next cast shares; other values change nothing.
    enum MirrorContent { ScreenContent = 0, ExtendContent = 1, WindowContent = 2 };
    void setMirrorContent(int content);
    int mirrorContent() const;
    // The window picker, null until first needed.
    StartMirror *windowPicker() const;
    // Evaluated anew at each call.
    static bool isExtendScreenSupported();
    // Brings a shared window forward, giving it the keys only with takeKeys;
    // a window that is gone is only logged.
    void activateMirrorWindow(HWND hwnd, bool takeKeys = true);
    // More than one monitor, real or virtual.
    static bool hasMultipleMonitors();
    // Logged only: this display has no advanced-colour state to switch.
    void setHDRModeNew(bool on);

    // The receiver's screen, camera and the drawing overlay (VimblyClientMain_preview.cpp).
    // Whether the receiver's camera may be used: as a program without a
    // manifest sees Windows 8 and later.
    static bool isWin8Up();
    desktop_preview_control *previewControl() const { return m_previewControl; }
    desktop_preview_v2 *livePreview() const { return m_previewV2; }
    desktop_preview_v2 *cameraPreview() const { return m_cameraPreview; }
    CamereProMonitor *cameraMonitor() const;
    QTimer *cameraTimer() const { return m_cameraTimer; }
    QTimer *cameraRestartTimer() const { return m_cameraRestartTimer; }
    // The camera button's tip shows only while the receiver has no camera.
    bool cameraTooltipShown() const { return m_cameraTooltip; }
    bool isDrawOpen() const;

signals:
    void signalNotifyStatus(int state);
    void report_connected_signal();

public slots:
    void updateLayoutStatus(int state);
    void updateLoading(QString name);
    void on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                   bool isPreviewV2Version, QString pincode, bool byCmd);
    void startConnectDevices(QString ip, bool isPro, QString name, bool havePassword, bool isPreviewV2Version,
                             QString password);
    void saveConnectData(QString ip, bool isPro, QString name, bool havePassword, bool byIp);
    void connectManagerUpdateUI(int state);
    void checkNetwork();
    void disconnectServer();
    void doSayByebye();
    void enterIPErrorEvent();
    void connectLimitEvent();
    void connectFailedRetryEvent();
    void devicesWidgetConnecttingEvent();
    void dismissLoadingDialogEvent();
    void dealCMD(short code);
    void dealCMD(short code, short value);
    void dealCMD(short code, QString value);
    void changeNameEvent();
    void startMirror();
    void stopMirror(bool stopVirtualMonitor = true);
    void mirroringStatus(int code);
    void shortCutKeyPressedCtrlE();
    void shortCutKeyPressedCtrlP();
    void shortCutKeyMute();
    void cancelReconnectEvent();
    void requestTimeoutEvent();
    void cancelRequestEvent();
    void updateFullScreenUI();
    void allowInviteCastEvent();
    void denyInviteCastEvent();
    void requestInviteCastTimoutEvent();
    void doPlayFile();
    void playFile();
    void showSettingsMenu(QWidget *btn);
    void systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void restoreMainWindow();
    void showChangeNameDialog();
    void inviteCastAcceptEvent();
    // The system is about to sleep: a connection shown on the connected page ends.
    void suspendEvent();
    void inviteCastNeedAuthEvent();
    void deviceAvailibleList(void *data);
    void showEmptyEvent();
    void showHistoryEvent(bool show);
    void showIPConnectHistoryEvent(QString name);
    void hideIPConnectHistoryEvent();
    void ipHistoryItemClickEvent(QString ip);
    void showLogDir();
    void exitApp();
    void dealVolume(int value);
    void setMirrorScreen();
    void setExtendScreen();
    void setAppScreen();
    void showMirrorSelect();
    // A tool from the window picker (0, 1, 2), or 6 to open it with its tool tiles.
    void castWindowSelect(int tool);
    void OnWindowMirrorSelected(HWND winId);
    // Port check, update check, desktop shortcut and cast audio (VimblyClientMain_hooks.cpp).
    void checkUpdateEvent();
    void alreadyNewestVerson();
    void newVersionEvent();
    void updaterNetworkErrorEvent();
    void updaterNotConfiguredEvent();
    void showAboutDialog();
    void shortCutSetting();
    void enableVirtualSound();
    // The receiver's screen, camera and drawing (VimblyClientMain_preview.cpp).
    void dealServerStopPreview();
    void dealVezeRequestAgain();
    void camera_connected_slot();
    void camera_disconnect_slot();
    void camera_support_slot(bool support);
    void report_camera_exit_slot();
    void camera_restart_slot();
    void openDrawBoard(bool state);

private slots:
    void on_btn_mirror_select_clicked();
    void on_btn_mirror_select_text_clicked();
    void on_btn_disconnect_device_clicked();
    void on_btn_screen_share_clicked();
    void on_btn_share_stop_clicked();
    void on_btn_share_pause_clicked(bool checked);
    void on_btn_fullscreen_clicked();
    void on_btn_doc_clicked();
    void on_btn_settings_clicked();
    void on_btn_settings_2_clicked();
    void on_btn_settings_3_clicked();
    void on_btn_min_clicked();
    void on_btn_close_clicked();
    void on_btn_voice_clicked();
    void on_btn_shortcut_clicked();
    void on_btn_tv_mirror_clicked();
    void on_btn_camera_clicked();
    void on_btn_draw_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void checkPorts();
    void showUpdateCheckingDialog();
    void initPages();
    void initConnections();
    void initHistoryAnimation();
    // The page shown has changed: the history popup goes.
    void historyPopupPageChanged();
    void initVolume();
    void initMenus();
    void initContent();
    void initClientName();
    void resetSessionInfo();
    void setMirroringLayout(bool mirroring);
    void commandConnect();
    void startUpAutoConnect();
    // The control session's reports, decoded; the dealCMD slots forward here.
    void receiverReport(const ReceiverReport &report);
    // The cast's own wiring, the last step of initConnections.
    void initCastConnections();
    void castEffect(int state);
    void requestEffect(int state);
    void sendRequest(int kind);
    PermissionRequest *requests();
    // States 11 and 25.
    void previewEffect(int state);
    void initPreviewConnections();
    void startCameraMonitor();
    void endCameraMonitor();

    Ui::VimblyClientMain *ui;
    float m_scale = 1.0f;
    DevicesWidget *m_devicesWidget = nullptr;
    DevieceNotFoundWidget *m_notFoundWidget = nullptr;
    widget_voice *m_voiceWidget = nullptr;
    desktop_mdns *m_mdns = nullptr;
    HardInfoManager m_hardInfo;
    // The receiver-screen windows and the one that fits the connected receiver.
    desktop_preview_v2 *m_previewV2 = nullptr;
    desktop_preview *m_preview = nullptr;
    desktop_preview_control *m_previewControl = nullptr;
    DialogAbout m_aboutDialog;
    HistoryWidget *m_historyWidget = nullptr;
    QParallelAnimationGroup *m_historyShow = nullptr;
    QParallelAnimationGroup *m_historyHide = nullptr;
    IPConnectHistoryWidget *m_ipHistoryWidget = nullptr;
    UpdateManager *m_updateManager = nullptr;
    StartCommandState m_startCommand;
    // The start came from a shortcut whose launcher still holds the password.
    bool m_shortcutCarriedPin = false;
    SessionStateMachine m_session;
    ReceiverSessionInfo m_sessionInfo;
    // The dialogs of the connect road.
    DialogPassword m_passwordDialog;
    DialogReconnect m_reconnectDialog;
    DialogChangeName m_changeNameDialog;
    DialogInstallDriver m_installDriverDialog;
    DialogLoading *m_loadingDialog = nullptr;
    DialogPublic *m_messageDialog = nullptr;
    DialogPublic *m_requestDialog = nullptr;
    DialogPublic *m_inviteDialog = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_requestTimer = nullptr;
    QTimer *m_inviteTimer = nullptr;
    // The receiver's live objects, and its control session's sender as the
    // request code reads it (null when none; owned by m_receiver).
    ReceiverSession m_receiver;
    Messenger *const &m_messenger;
    LocalConmunicationReceiver *m_stopListener = nullptr;
    // The network check.
    NetworkCheck m_network;
    QTimer *m_networkTimer = nullptr;
    QString m_localIp;
    // The parts of the window with logic of their own (children of the window).
    WindowMenus *m_menus = nullptr;
    ContentChoice *m_content = nullptr;
    PermissionRequest *m_requests = nullptr;
    PreviewLauncher *m_previewLauncher = nullptr;
    CameraControl *m_camera = nullptr;
    platform::SleepWatch *m_sleepWatch = nullptr;
    ConnectServerHelper *m_connectHelper = nullptr;
    QString m_voiceSheet;
    QString m_muteSheet;
    DialogCheckPort m_checkPortDialog;
    DialogShortcut m_shortcutDialog;
    bool m_localServerPortBusy = false; // 51040 or 51030 held by another process at start
    CastAudioSetup m_castAudio;
    DownloadManager *m_downloadManager = nullptr;
    DialogSaveFile *m_saveFileDialog = nullptr;
    bool m_downloading = false;
    // Counts connects and disconnects; a received file's transfer carries
    // the count of the session that accepted it.
    quint64 m_connectGeneration = 0;
    quint64 m_downloadSession = 0;
    QString m_fullScreenSheet;
    QString m_restoreSheet;
    std::function<QUrl()> m_openFileChooser;
    bool m_cameraTooltip = true;
    // The live window kept for the receiver's camera.
    desktop_preview_v2 *m_cameraPreview = nullptr;
    // Single shot: the feed opens 50 ms after the button; a stalled feed restarts after 2000 ms.
    QTimer *m_cameraTimer = nullptr;
    QTimer *m_cameraRestartTimer = nullptr;

    // The window's reactions: session states, the connect road, the network
    // check and the receiver's reports. They work on the window's own parts.
    friend class SessionReactions;
    friend class ConnectFlow;
    friend class NetworkWatch;
    friend class ReceiverReactions;
    SessionReactions m_sessionReactions{*this};
    ConnectFlow m_connectFlow{*this};
    NetworkWatch m_networkWatch{*this};
    ReceiverReactions m_receiverReactions{*this};
    // The frameless frame, and the cast (which reads and drives the window).
    WindowFrame m_frame;
    CastControl m_cast;
    friend class CastControl;
};
