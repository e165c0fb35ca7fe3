#pragma once
// Turns what the user chose (a listed receiver, a typed address, a six-digit
// or eight-letter PIN code, an address from the command line) into a receiver
// the main window can connect to. Every exchange with a receiver runs on a
// worker thread of its own, so the UI thread never waits on the network.

#include "app/threadkit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QThread;
class DeviceDirectory;
namespace commandport {
class Link;
}

class ConnectServerHelper : public QObject {
    Q_OBJECT
public:
    static ConnectServerHelper *instance();

    void connectDeviceByCmd(QString ip, QString password);

    int getConnectFailedCount() const { return failCount; }
    void setConnectFailedCountAdd();
    void resetConnectFailedCount();

    void showIPConnectHistory(QString text);
    void hideIPConnectHistory();

    // True while a procedure runs.
    bool isBusy() const { return busy.load(); }
    // Ends the running procedure at once and waits for its thread (the main
    // window, as it goes). A stopped procedure reports nothing.
    void stopProcedures();

    // Candidates for a six-digit code, for each local address in order: its
    // first two parts with the code's tail, then its first three parts with
    // ".1" unless already listed.
    static QStringList pinCodeCandidates(const QString &code, const QStringList &localIps);
    // The same from the code's decoded tail ("c.d").
    static QStringList tailCandidates(const QString &tail, const QStringList &localIps);
    QStringList getPinCodeIpList(const QString &code);

    static bool isNeedServerQuery(const QString &feature);
    static bool isSupportDynamicPort(const QString &feature);
    static bool isHavePassword(const QString &feature);
    static bool isTalvexPro(const QString &feature);
    static bool isPreviewV2(const QString &feature);
    static bool isFeatureBit24(const QString &feature);

signals:
    void connect_device_signal(QString ip, bool isTalvexPro, QString name, bool havePassword, bool byIp,
                               bool isPreviewV2, QString pincode, bool byCmd);
    void signalGetServerInforError();
    void showIPConnectHistorySignal(QString text);
    void hideIPConnectHistorySignal();
    void signalIPError();
    void connecttingSignal();
    void connectFinishSignal();
    void connectLimitSignal();

public slots:
    // The four procedures; each runs in the worker thread started for it, on
    // the copies of the fields it was handed.
    void doConnectDeviceIP(QString ip, QString pincode, bool byIp);
    void doConnectDevice8BitLetter(QString ip, QString pincode, bool byIp);
    void doConnectDevice6BitDigital(QString ip, QString pincode, bool byIp);
    void doConnectDeviceByCmd(QString ip, QString pincode, bool byIp);

    void on_btn_enter_clicked(QString pincode, bool formDeviceList = false);
    void on_clicked_connect_device(QString ip, QString name, QString sn);
    void cancelConnectEvent();

private:
    ConnectServerHelper();

    struct PinTiming {
        int connectMs;
        int checkMs;
        int infoMs;
    };
    void doConnectDevicePin(const QStringList &targets, bool sixDigit, const QString &pincode, bool byIp,
                            const PinTiming &timing);
    void doConnectDeviceAddress(const QString &ip, bool byIp, bool byCmd);

    // byCmd: reached by the command-line procedure, which presets the PIN.
    void emitConnectDevice(const QString &ip, const QString &name, const QString &feature, bool byIp,
                           bool byCmd = false);
    void getDynamicPort(commandport::Link &link);
    // The receivers discovery listed; asked from the worker threads.
    DeviceDirectory *getDeviceDirectory();
    void queryOsVersion();

    using Procedure = void (ConnectServerHelper::*)(QString, QString, bool);
    void startProcedure(Procedure procedure);
    void startProcedure(std::function<void()> procedure);
    void start6BitDigitalThread();
    void start8BitLetterThread();
    void startIPThread();
    void startByCmdThread();

    std::atomic<bool> busy{false};
    QThread *worker = nullptr;
    QString ip;
    QString pincode;
    bool byIp = false;
    // The six-digit code's addresses, worked out once when it is typed.
    QStringList candidates;
    std::atomic<bool> cancelled{false};
    int failCount = 0;
    OneShotThreads procedures;
};
