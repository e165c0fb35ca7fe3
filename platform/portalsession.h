#pragma once
// What the desktop portals' sessions (screen cast, remote desktop) share: the
// steps of the conversation, each request and its answer, and the ways a
// session ends (the desktop closes it, the portal leaves the bus, the caller
// closes it, a step fails). The conversation itself is the subclass's.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

namespace platform {

class PortalSession : public QObject {
    Q_OBJECT
protected:
    // The steps of either portal's conversation.
    enum class State {
        Idle, Probing, Creating, SelectingDevices, SelectingSources, Starting, Opening, Started, Ended
    };
    // The refusals both portals signal (their Refusal values).
    static constexpr int kNoPortal = 2;
    static constexpr int kFailed = 3;

    // logName starts every log line ("screen cast:"); tokenPrefix names the
    // request and session tokens. closeStartRequest: whether a Start still
    // unanswered is closed along with its session.
    PortalSession(const char *logName, const char *tokenPrefix, bool closeStartRequest, QObject *parent);

    // Watches the portal leave the bus; false (and NoPortal refused, later)
    // when there is no session bus.
    bool watchPortal();
    // Runs then (in state Probing) once the Close calls of earlier sessions
    // are answered, or after triesLeft * 20 ms.
    void afterEarlierCloses(const std::function<void()> &then, int triesLeft = 100);
    // The next step's request: its state entered, its answer listened for;
    // the options to send, with the request's handle_token.
    QVariantMap newRequest(State state);
    // CreateSession's request, with the session's token; the session's end
    // is listened for before the answer, so that a close meanwhile ends it.
    QVariantMap newSessionRequest();
    // A method of the portal whose answer comes on the current request.
    void call(const char *iface, const char *method, const QVariantList &args);
    // Ends the session and signals the refusal.
    void finish(int why);
    // Closes the session and the request still open.
    void closeSession();
    // The caller's close: nothing is signalled after it.
    void closeByCaller();

    // The answer to the current request, in an asking state.
    virtual void answered(uint response, const QVariantMap &results) = 0;
    virtual void signalRefused(int why) = 0;
    // The desktop ended a started session.
    virtual void signalClosed() = 0;
    // After closeSession: what the subclass holds of the session goes.
    virtual void sessionClosed() {}

    State m_state = State::Idle;
    QString m_sessionPath;
    QString m_requestPath;

private slots:
    void onResponse(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);
    void onPortalGone(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    QString nextToken();
    void listenForResponse(const QString &path);
    void endStarted();

    const char *m_logName;
    const char *m_tokenPrefix;
    bool m_closeStartRequest;
    int m_serial = 0;
};

} // namespace platform
