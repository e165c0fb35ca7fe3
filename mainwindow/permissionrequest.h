#pragma once
// PermissionRequest: asking a receiver whose policy says "ask first" before a
// cast, a receiver-screen preview, full screen or a file push; its waiting
// dialog, the 11000 ms bound and the answers (states 15 to 18), and the
// full-screen and push-file states (30, 31, 39). The kind of the last request
// is what an allowed answer starts.
//
// Use (UI thread; the control session is passed in, as it changes per connection):
//   auto *request = new PermissionRequest(dialog, timer, placeDialog, owner);
//   request->send(PermissionRequest::Cast, messenger);
//   request->apply(state, messenger, sessionInfo);
//   connect(request, &PermissionRequest::granted, ...);   // start what kind names
// The dialog and the timer stay the owner's; their signals are the owner's wiring.
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

struct ReceiverSessionInfo;
class DialogPublic;
class Messenger;
class QTimer;
class QWidget;

class PermissionRequest : public QObject {
    Q_OBJECT
public:
    enum Kind { NoRequest = -1, Cast = 0, Preview = 1, FullScreen = 2, File = 3 };

    PermissionRequest(DialogPublic *dialog, QTimer *timer, std::function<QPoint(QWidget *)> placeDialog,
                      QObject *parent = nullptr);

    // Sends a request of this kind (messenger may be null), arms the bound
    // and opens the waiting dialog.
    void send(int kind, Messenger *messenger);
    // States 15 to 18, 30, 31 and 39; others change nothing.
    void apply(int state, Messenger *messenger, const ReceiverSessionInfo &info);
    // What the pending request asks for; NoRequest when none is pending.
    int kind() const { return m_kind; }

signals:
    void messageWanted(QString title, QString text);
    // What kind names may start now: allowed, or not to be asked for.
    void granted(int kind);

private:
    void refused();
    void answered(const char *text);

    DialogPublic *m_dialog;
    QTimer *m_timer;
    std::function<QPoint(QWidget *)> m_place;
    int m_kind = NoRequest;
};
