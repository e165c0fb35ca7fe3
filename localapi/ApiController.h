#pragma once
// Carries out the local control API's commands: a second driver of the
// session objects beside the main window, with its own ReceiverSession (the
// cast, its state channel, the heart-beat, the JSON control session), its own
// preview window, the API's device list and connect helper. It shares nothing
// with the main window but the reverse-input flag and the preview texts.
//
// Every command runs in the controller's thread (the transport queues them
// there), and so do the results that arrive later, so nothing here needs a
// lock. A reply to a request goes to the client that sent it; a result that
// arrives later goes to the client waiting for it, or to every client when
// none waits (a cast lost after its start, the control session's state lines).
//
// Nothing in the program starts the API. A build that wants it, on the UI thread:
//   ApiMessageHandlers handlers(ApiController::getInstance());
//   VimblyTCPServer server(&handlers);
//   server.listen(port);

#include "localapi/ApiCommandTarget.h"
#include "localapi/ApiPreview.h"
#include "platform/types.h"
#include "session/ReceiverSession.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class ConnectDeviceHelper;
class DevicesManager;

// The numbers signalNotifyStatus carries to updateControlState.
enum ApiControlState {
    ApiControlStart = 0,
    ApiControlStop = 1,
    ApiControlConnectTimeout = 2,
    ApiControlConnected = 3,
    ApiControlHeartbeatTimeout = 4,
    ApiControlServerDisconnect = 5,
    ApiControlBadAddress = 6,
    ApiControlRequestCast = 7,
    ApiControlCancelFullScreen = 8,
    ApiControlLeftFullScreen = 9,
    ApiControlCastAllowed = 10,
    ApiControlCastRefused = 11,
    ApiControlCastTimedOut = 12,
    ApiControlNewName = 13,
    ApiControlMultiScreenChanged = 14,
    ApiControlCastStateChanged = 15,
};

class ApiController : public ApiCommandTarget {
    Q_OBJECT
public:
    // The process-wide controller, made on first use in the calling thread
    // (which must be the UI thread); it starts the API's device list.
    static ApiController *getInstance();

    // devices: the device list to answer "getDeviceList" from (not owned).
    // makePreview: makes the preview window on the first preview command; by
    // default the live receiver-screen window, or the logging stand-in in a
    // process without widgets.
    explicit ApiController(DevicesManager *devices, QObject *parent = nullptr);
    ApiController(DevicesManager *devices, ApiPreviewMaker makePreview, QObject *parent = nullptr);
    ~ApiController() override;

    void runApiCommand(const QString &command, const QJsonObject &request, quint64 client) override;
    void forgetApiClient(quint64 client) override;

    // What "stopRunning" ends the program with (QCoreApplication::exit by default).
    void setQuitFunction(std::function<void(int)> quit) { m_quit = std::move(quit); }
    // The delay before a lost cast is restarted, and before a replaced one starts again.
    void setRestartDelayMs(int ms) { m_restartDelayMs = ms; }

    // Inspection.
    bool isCasting() const { return m_receiver.isCasting(); }
    bool hasHeartbeat() const { return m_receiver.heartbeat() != nullptr; }
    bool hasControlSession() const { return m_receiver.messenger() != nullptr; }
    bool hasPreview() const { return m_preview != nullptr; }
    int requestCastType() const { return m_requestCastType; }

signals:
    void signalStartTVMirror(QString ip);
    void signalStopTVMirror();
    void signalNotifyStatus(int state);

public slots:
    void mirroringStatus(int status);
    void updateLayoutStatus(int state);
    void startTVMirror(QString ip);
    void stopTVMirror();
    void dealConnectResult(int result, QString name);
    void dealConnectResult(int result, QString ip, QString name);
    void dealCheckPasswordResult(int result);
    void dealShareScreenResult(int result);
    void dealGetExtraInfoResult(QString infor);
    void updateControlState(int state);
    void dealCMD(short code, short value);
    void dealCMD(short code, QString value);
    void dealCMD(short code);

private:
    using Handler = void (ApiController::*)(const QJsonObject &);

    // The receiver record of the control session.
    struct SessionInfo {
        QString name;
        QString ip;
        QString password;
        short castMode = -1;
        short mirrorMode = -1;
        short multiScreen = -1;
        short castState = -1;
        bool isPro = false;
        bool isPreviewV2Version = false;
        short rotation = 0;
        HWND targetWindow = 0;
        bool supportMirror = true;
    };

    static const QHash<QString, Handler> &commandTable();

    void dealStartShareScreen(const QJsonObject &request);
    void dealStopShareScreen(const QJsonObject &request);
    void dealStartTVMirror(const QJsonObject &request);
    void dealStopTVMirror(const QJsonObject &request);
    void dealStopRunning(const QJsonObject &request);
    void dealGetShareScreenState(const QJsonObject &request);
    void dealSetShareScreenTouchable(const QJsonObject &request);
    void dealSetTVMirrorTitle(const QJsonObject &request);
    void dealSetTVMirrorIcon(const QJsonObject &request);
    void dealGetDeviceList(const QJsonObject &request);
    void dealConnectDevice(const QJsonObject &request);
    void dealDisconnectDevice(const QJsonObject &request);
    void dealCheckPasswod(const QJsonObject &request);
    void dealStartControlServer(const QJsonObject &request);
    void dealStopControlServer(const QJsonObject &request);
    void dealControlServerRequestCast(const QJsonObject &request);
    void dealSetShareScreenVolume(const QJsonObject &request);
    void dealPauseCast(const QJsonObject &request);
    void dealResumeCast(const QJsonObject &request);
    void dealSetClientName(const QJsonObject &request);
    void dealGetClientName(const QJsonObject &request);
    void dealControlServerCancelFullScreen(const QJsonObject &request);
    void dealGetExtraInfo(const QJsonObject &request);

    // restart: a lost cast's restart, which keeps the desktop's granted screen.
    void startMirror(QString ip, bool restart = false);
    void stopMirror(bool keepScreen = false);
    // Drops a start that waits (after a replaced or a lost cast).
    void cancelPendingStart();
    void checkLostCast();
    void startControlSession(QString ip);
    void endControlSession();
    void resetSessionInfo();
    // The control session's reports, decoded; the dealCMD slots forward here.
    void receiverReport(const ReceiverReport &report);
    // Sets the members in the reply's template and sends it (see routing above).
    void sendReply(const QString &replyKey, const QJsonObject &members = QJsonObject());
    // The reply of a request whose result comes later goes to this request's client.
    void awaitReply(const QString &replyKey);
    // Tells every client whose number of awaited later results has changed
    // (its connection stays open until they are sent).
    void announceAwaited();
    // The control session has ended: the results only it could bring will not come.
    void dropSessionWaits();
    void sendControlServerState(int state);
    bool isExtendScreenSupported();
    bool isExtendScreenDriverInstalled();
    void buildReplyTemplates();
    ApiPreviewWindow *preview();

    // The cast, its state channel, the heart-beat and the control session.
    ReceiverSession m_receiver;
    QString m_castIp;
    int m_reconnectCount = 0;
    bool m_resultReported = false;
    QHash<QString, QJsonObject> m_templates;
    ApiPreviewMaker m_makePreview;
    std::unique_ptr<ApiPreviewWindow> m_preview;
    DevicesManager *m_devicesManager = nullptr;
    ConnectDeviceHelper *m_connectHelper = nullptr;
    SessionInfo m_sessionInfo;
    QString m_controlServerIp;
    int m_requestCastType = -1;

    // Routing: the client of the request being run (0 outside one), and who
    // waits for each later reply.
    bool m_inRequest = false;
    quint64 m_client = kAllClients;
    QHash<QString, quint64> m_waiting;
    QHash<quint64, int> m_announced; // what each client was last told it waits for

    int m_restartDelayMs = 1000;
    QTimer m_delayedStart; // the start after a replaced or lost cast
    QTimer m_lossWatch;    // polls the state channel while a lost cast waits
    QElapsedTimer m_lossClock;
    std::function<void(int)> m_quit;
};
