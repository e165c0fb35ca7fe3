#pragma once
// ConnectFlow: the main window's road from a chosen receiver to an open
// session: the password dialog, the session's opening, the kept address,
// the failed and limited attempts, the keep-alive's states and the goodbye.
// A member of the window; it works on the window's own dialogs and objects.
#include <QString>

struct ConnectResult;
class VimblyClientMain;

class ConnectFlow {
public:
    explicit ConnectFlow(VimblyClientMain &window) : w(window) {}

    // A connect helper's result; the password is asked for first when the receiver has one.
    void connectDevice(const ConnectResult &result);
    void openSession(const ConnectResult &result);
    static void saveConnectData(const QString &ip, const QString &name, bool byIp);
    void keepAliveState(int state);
    void disconnectClicked();
    void sayGoodbye();
    void enteredIpError();
    void limitReached();
    void retryAllowed();
    void connecting();
    void dismissLoading();
    // The loading dialog's Cancel (after the helper was told).
    void loadingCancelled();
    // The session's connect timed out; its message is shown and the session ended.
    void timedOut();
    void showChangeNameDialog();

private:
    void connectTo(const ConnectResult &result);
    VimblyClientMain &w;
    // The attempt that shows the loading dialog was typed in an address field.
    bool m_attemptFromField = false;
};
