#pragma once
// The local control API's receiver procedures on the receiver's text command
// port (TCP 8121): connect by an eight-letter or six-digit code or by an
// address, check a receiver password, read the receiver's extra information.
// Each runs on a thread of its own and ends with one result signal.
//
// One procedure at a time: a call made while one runs starts nothing and
// returns false (no signal follows). The helper stays busy until its result
// has been delivered in the helper's own thread, which must run an event loop. Each procedure works on copies of what
// it was given, so a later call cannot change a running one.

#include "app/threadkit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace commandport {
class Link;
}

class ConnectDeviceHelper : public QObject {
    Q_OBJECT
public:
    explicit ConnectDeviceHelper(QObject *parent = nullptr);
    ~ConnectDeviceHelper() override;

    // By what the client typed. Text that is neither a code nor an address is
    // answered at once (0, "0.0.0.0", "") and returns true.
    bool connectDevice(QString pincode);
    bool checkPassword(QString ip, QString password);
    bool getExtraInfo(QString ip);

    bool isBusy() const { return busy.load(); }

    // The candidates for a six-digit code, from this machine's addresses.
    static QStringList getPinCodeIpList(const QString &code);

signals:
    // An address: 0 no answer on 8121, 1 no password, 2 the receiver wants one.
    void connectResultSignal(int result, QString name);
    // A code: 1 accepted, 0 not; the address tried last.
    void connectResultSignal(int result, QString ip, QString name);
    void checkPsResultSignal(int result);
    void getExtraInfoSignal(QString infor);

public slots:
    void doConnectDeviceIP(QString ip);
    void doConnectDevice8BitLetter(QString ip, QString code);
    void doConnectDevice6BitDigital(QString tail, QString code);
    // As above, on the candidates already worked out from the code.
    void doConnectDeviceCandidates(QStringList candidates, QString tail, QString code);
    void doCheckPassword(QString ip, QString password);
    void doGetExtraInfor(QString ip);

private:
    // Claims the helper; false when a procedure runs.
    bool claim();
    void release() { busy.store(false); }
    // Hands a procedure's result over in the helper's thread, freeing the
    // helper at that moment (the result's receiver there is called directly).
    void deliver(std::function<void()> emitResult);
    // Runs the procedure on a new thread, which ends (and is deleted) with it.
    void startProcedure(std::function<void()> procedure);
    // "getServerInfo" on the open socket: the name (empty when unusable) and
    // the feature text; the port list is read when the receiver has moved ports.
    void readServerInfo(commandport::Link &link, int timeoutMs, QString *name, QString *feature);
    void getDynamicPort(commandport::Link &link);

    std::atomic<bool> busy{false};
    OneShotThreads procedures;
};
