#pragma once
// The self-update's controller: sends the check to the update service and
// wires the evaluation, the two update windows and the install step together.
//
// Use (UI thread): the main window makes one, with itself as owner, and calls
// checkUpdate when the user asks. Exactly one of the four signals answers
// each check. The endpoint must be https (verified against the system's
// certificates) or plain http to this machine; an empty or other endpoint
// sends nothing and reports signalNotConfigured instead.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class HttpExchange;
class UpdateMessageDialog;
class UpdateProgressDialog;
class VersionUpdate;

class UpdateManager : public QObject {
    Q_OBJECT
public:
    // owner: the main window (hidden while the offer is up), when it is a widget.
    explicit UpdateManager(QObject *owner = nullptr);
    ~UpdateManager() override;

    static constexpr int kCheckTimeoutMs = 12000;

    void checkUpdate(QString appKey, QString appName, QString updateUrl, QString versionNumber,
                     QString versionName);

    // What the user is told when a check cannot run.
    static QString notConfiguredText();

    VersionUpdate *versionUpdate() const { return m_versionUpdate; }
    UpdateProgressDialog *progressDialog() const { return m_progressDialog; }
    UpdateMessageDialog *messageDialog() const { return m_messageDialog; }

signals:
    // No newer version (or the offered one is skipped).
    void EventAlreadyNewestVersion();
    // The check failed: no answer in time, a failed request or an unusable reply.
    void sinnalNetworkError();
    // The check cannot run: no endpoint set (the default), or one that is refused.
    void signalNotConfigured();
    // The new-version window is up and the owner has just been hidden.
    void signalNewVersion();

public slots:
    void checkUpdateResult();
    void checkTimeout();

private:
    void dropReply();
    void showOwner();

    HttpExchange *m_reply = nullptr; // the current check's request
    QTimer m_timer;
    VersionUpdate *m_versionUpdate;
    UpdateProgressDialog *m_progressDialog;
    UpdateMessageDialog *m_messageDialog;
    QPointer<QWidget> m_owner;
};
