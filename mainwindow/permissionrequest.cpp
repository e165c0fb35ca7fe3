/*
 * Carries a request for the receiver's permission from the asking to the answer. Callers use send
 * directly or reach it through apply; it notes the kind, sends the message, starts the timer and
 * shows the waiting dialog. The answers come in through apply, which stops the timer and clears
 * the kind; an allowed one turns the noted kind into the granted signal. One request is held at a
 * time, so a newer one takes the place of the older.
 */
#include "mainwindow/permissionrequest.h"

#include "app/sessioninfo.h"
#include "connection/Messenger.h"
#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "mainwindow/sessionstate.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {
QString text(const char *source)
{
    // A literal passed in through a variable has to be marked with QT_TRANSLATE_NOOP where it is
    // written, or the translation tools do not find it.
    return QCoreApplication::translate("VimblyClientMain", source);
}
} // namespace

PermissionRequest::PermissionRequest(DialogPublic *dialog, QTimer *timer,
                                     std::function<QPoint(QWidget *)> placeDialog, QObject *parent)
    : QObject(parent), m_dialog(dialog), m_timer(timer), m_place(std::move(placeDialog))
{
}

void PermissionRequest::refused()
{
    emit messageWanted(QCoreApplication::translate("VimblyClientMain", "quanxian"),
                       QCoreApplication::translate("VimblyClientMain", "Server has disabled this feature!"));
}

void PermissionRequest::send(int kind, Messenger *messenger)
{
    if (kind != FullScreen) {
        LOG_DEBUG() << "VimblyClientMain::updateLayoutStatus" << " CAST_AUTH_MODE_REQUEST currentThreadId"
                    << QThread::currentThreadId();
    }
    // Cast and File both go out as sendRequestCast, so this field alone tells them apart when the
    // answer comes.
    m_kind = kind;
    if (messenger) {
        if (kind == Preview)
            messenger->sendRequestTVMirrorMsg();
        else if (kind == FullScreen)
            messenger->sendRequestFullScreenMsg();
        else
            messenger->sendRequestCast();
    }
    // Runs with or without a messenger; starting a running timer begins its 11 seconds anew.
    m_timer->start(11000);
    const QString title = kind == Cast || kind == File
                              ? QCoreApplication::translate("VimblyClientMain", "request cast")
                              : QCoreApplication::translate("VimblyClientMain", "request mirror");
    m_dialog->move(m_place(m_dialog));
    m_dialog->showCastRequest(title, QCoreApplication::translate("VimblyClientMain", "Waiting for cast permission..."));
}

// A refusal or time-out: the request is over; the dialog tells it only while open.
void PermissionRequest::answered(const char *source)
{
    m_timer->stop();
    // The request is answered: a later "allowed" finds nothing to start.
    m_kind = NoRequest;
    if (m_dialog->isVisible()) {
        m_dialog->reject();
        emit messageWanted(QCoreApplication::translate("VimblyClientMain", "cast result"), text(source));
    }
}

void PermissionRequest::apply(int state, Messenger *messenger, const ReceiverSessionInfo &info)
{
    switch (state) {
    case STATUS_REQUEST_REFUSED:
        answered(QT_TRANSLATE_NOOP("VimblyClientMain", "Request is refused!"));
        break;
    case STATUS_REQUEST_ALLOWED: {
        m_timer->stop();
        m_dialog->accept();
        // Copied and cleared before the signal, so a slot that sends a new request at once does
        // not have its kind wiped afterwards.
        const int kind = m_kind;
        m_kind = NoRequest;
        if (kind == NoRequest) {
            LOG_INFO() << "VimblyClientMain: an allowed answer without a pending request starts nothing";
        }
        // FullScreen emits nothing: its allowed answer just ends the wait and closes the dialog.
        if (kind == Cast || kind == Preview || kind == File)
            emit granted(kind);
        break;
    }
    case STATUS_REQUEST_TIMEOUT:
        answered(QT_TRANSLATE_NOOP("VimblyClientMain", "Request timeout!"));
        break;
    case STATUS_REQUEST_CANCEL:
        m_timer->stop();
        m_kind = NoRequest;
        if (messenger)
            messenger->senCancelRequestMsg();
        break;
    case STATUS_REQUEST_FULLSCREEN:
        // castMode decides: 0 refuses, 1 goes ahead, 2 asks first; other values do nothing.
        if (info.castMode == 0) {
            refused();
        } else if (info.castMode == 1) {
            // Sharing is free: the receiver is only told, nothing waits.
            m_kind = FullScreen;
            if (messenger)
                messenger->sendRequestFullScreenMsg();
        } else if (info.castMode == 2) {
            send(FullScreen, messenger);
        }
        break;
    case STATUS_CANCEL_FULLSCREEN:
        if (messenger)
            messenger->sendCancelFullScreenMsg();
        break;
    case STATUS_PLAY_FILE:
        // Without isPro the file is granted whatever castMode holds. With isPro and castMode 2,
        // File waits in m_kind until the allowed state emits granted(File).
        if (!info.isPro) {
            emit granted(File);
        } else if (info.castMode == 0) {
            refused();
        } else if (info.castMode == 1) {
            emit granted(File);
        } else if (info.castMode == 2) {
            send(File, messenger);
        }
        break;
    default:
        break;
    }
}
