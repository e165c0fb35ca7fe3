#pragma once
// VimblyClientMain: the client's main window and the owner of the user
// interface's long-lived objects. Its panel holds a title bar over four
// stacked pages (devicepages::Page): no receiver found, the device list,
// connected, and connecting. The window is frameless, stays on top, draws its
// own soft shadow and keeps a transparent strip of 150 x scale pixels below
// the panel.
//
// Its code is split by concern:
//   VimblyClientMain.cpp          construction, sizing, the frame (drag, shadow, close), helpers
//   VimblyClientMain_pages.cpp    page changes from discovery and the device pages
//   VimblyClientMain_history.cpp  the history panel and the connect-history popup
//   VimblyClientMain_volume.cpp   the volume button and its popup
//   startcommand.cpp              the start-up command
// Every pixel size of the window's own code is a design value at a panel
// width of 860 times scale() (initPages).

#include "app/HardInfoManager.h"
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogCheckPort.h"
#include "dialogs/DialogShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <memory>

namespace Ui {
class VimblyClientMain;
}
class ConnectServerHelper;
class DevicesWidget;
class DevieceNotFoundWidget;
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

// The start-up command: what the command line (or a later start) asks for.
struct StartCommandState {
    bool haveIp = false;     // an address was given
    bool byShortcut = false; // started from a desktop shortcut
    int mode = 0;            // 0 none, 1 share screen, 2 VU rodave, 3 extended screen
    QString ip;
    QString pincode;         // the receiver's password: never logged
};

// The hidden log-folder gesture: presses less than 500 ms apart count up, a
// longer pause starts again at 0; the tenth count opens the folder and
// restarts. The first press of the process counts 1.
struct LogGesture {
    int count = 0;
    qint64 lastMs = 0;
    bool started = false;
    // One press at nowMs; true when the folder is to be opened.
    bool press(qint64 nowMs);
};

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
    void clearStartCommand();

    // The designed size for a screen whose longer side is longerSide.
    static QSize designedSize(int longerSide);
    float scale() const { return m_scale; }
    int currentPage() const;

    // Where a dialog of this window goes: centred across, and vertically in
    // the window less its transparent strip.
    QPoint dialogPos(QWidget *dialog) const;
    void focusCurrentInput();
    void raiseToTop();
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

signals:
    void signalNotifyStatus(int state);
    void report_connected_signal();

public slots:
    void deviceAvailibleList(void *data);
    void showEmptyEvent();
    void showHistoryEvent(bool show);
    void showIPConnectHistoryEvent(QString name);
    void hideIPConnectHistoryEvent();
    void ipHistoryItemClickEvent(QString ip);
    void showLogDir();
    void exitApp();
    void dealVolume(int value);

private slots:
    void on_btn_min_clicked();
    void on_btn_close_clicked();
    void on_btn_voice_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initPages();
    void initConnections();
    void initHistoryAnimation();
    void initVolume();
    void readStartArgument(const QString &argument, int index);

    Ui::VimblyClientMain *ui;
    float m_scale = 1.0f;
    DevicesWidget *m_devicesWidget = nullptr;
    DevieceNotFoundWidget *m_notFoundWidget = nullptr;
    widget_voice *m_voiceWidget = nullptr;
    desktop_mdns *m_mdns = nullptr;
    int m_dragX = 0;
    int m_dragY = 0;
    bool m_dragging = false;
    HardInfoManager m_hardInfo;
    // The receiver-screen windows and the one that fits the connected receiver.
    desktop_preview_v2 *m_previewV2 = nullptr;
    desktop_preview *m_preview = nullptr;
    desktop_preview_control *m_previewControl = nullptr;
    DialogAbout m_aboutDialog;
    HistoryWidget *m_historyWidget = nullptr;
    QParallelAnimationGroup *m_historyShow = nullptr;
    QParallelAnimationGroup *m_historyHide = nullptr;
    int m_bottomMargin = 150;
    IPConnectHistoryWidget *m_ipHistoryWidget = nullptr;
    UpdateManager *m_updateManager = nullptr;
    StartCommandState m_startCommand;
    ConnectServerHelper *m_connectHelper = nullptr;
    QString m_voiceSheet;
    QString m_muteSheet;
    DialogCheckPort m_checkPortDialog;
    DialogShortcut m_shortcutDialog;
    std::shared_ptr<StartMirror> m_windowPicker;
    DownloadManager *m_downloadManager = nullptr;
    DialogSaveFile *m_saveFileDialog = nullptr;
    bool m_downloading = false;
    bool m_cameraTooltip = true;
    // The live window kept for the receiver's camera.
    desktop_preview_v2 *m_cameraPreview = nullptr;
};
