#include "mainwindow/connectflow.h"

#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/Messenger.h"
#include "dialogs/DialogLoading.h"
#include "kits/logger.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/addressentry.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_control.h"
#include "preview/desktop_preview_v2.h"
#include "update/DownloadManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

void ConnectFlow::connectDevice(const ConnectResult &found)
{
    LOG_DEBUG() << "VimblyClientMain::on_clicked_connect_device" << found.ip << found.name
                << "password:" << found.havePassword << "byIp:" << found.byIp << "byCmd:" << found.byCmd;
    // A second result (a double click) while the password is asked for would
    // change the open dialog and end its attempt under it.
    if (w.m_passwordDialog.isVisible()) {
        LOG_DEBUG() << "on_clicked_connect_device: the password dialog is open; this result is dropped";
        return;
    }
    dismissLoading();
    ConnectResult result = found;
    const StartCommandState &command = w.m_startCommand;
    if (result.byCmd) {
        LOG_DEBUG() << "on_clicked_connect_device by cmd";
    }
    if (!result.havePassword) {
        const bool fromShortcutWithPin = result.byCmd && command.fromShortcut && !command.pin.isEmpty();
        connectTo(result);
        if (fromShortcutWithPin)
            w.updateDesktopShortcut();
        return;
    }
    w.m_passwordDialog.move(w.dialogPos(&w.m_passwordDialog));
    // The answer to the user's own connect (or the start-up's).
    w.userOpens(&w.m_passwordDialog);
    if (w.m_passwordDialog.showDialog(result.ip, result.name, result.byCmd ? command.pin : QString(), result.byCmd)) {
        result.pincode = w.m_passwordDialog.getPassword();
        const bool changed =
            result.byCmd && command.fromShortcut && (result.pincode != command.pin || w.m_shortcutCarriedPin);
        connectTo(result);
        // The password kept for the shortcut follows the receiver's.
        if (changed)
            w.updateDesktopShortcut();
        return;
    }
    emit w.signalNotifyStatus(STATUS_DISCONNECT);
    if (!result.byCmd && result.byIp)
        w.focusCurrentInput();
    if (w.m_connectHelper->getConnectFailedCount() >= 5)
        limitReached();
}

void ConnectFlow::connectTo(const ConnectResult &result)
{
    openSession(result);
    saveConnectData(result.ip, result.name, result.byIp);
}

void ConnectFlow::openSession(const ConnectResult &result)
{
    const QString &ip = result.ip;
    const bool isPro = result.isPro;
    const bool isPreviewV2Version = result.isPreviewV2Version;
    if (w.m_downloading) {
        // A file of the session this one replaces.
        w.m_downloadManager->pause();
        w.m_downloading = false;
    }
    ++w.m_connectGeneration;
    w.resetSessionInfo();
    ReceiverSessionInfo &info = w.m_sessionInfo;
    info.ip = ip;
    info.name = result.name;
    info.isPro = isPro;
    info.isPreviewV2Version = isPreviewV2Version;
    // The password the receiver was given.
    info.password = result.pincode;
    LOG_DEBUG() << "VimblyClientMain::startConnectDevices" << " isPreviewV2Version:"
                << (isPreviewV2Version ? "true" : "false");
    w.m_sessionReactions.updateShortcutTip();
    w.m_previewControl = isPreviewV2Version ? static_cast<desktop_preview_control *>(w.m_previewV2)
                                            : static_cast<desktop_preview_control *>(w.m_preview);
    // The heart-beat runs before the window hears of the connecting.
    w.m_receiver.open(result, [this, isPro] {
        if (isPro) {
            LOG_DEBUG() << "================is Talvex Pro servr version";
            emit w.signalNotifyStatus(STATUS_CONNECTING);
        } else {
            LOG_DEBUG() << "================is old Server version";
        }
    });
    LOG_DEBUG() << "VimblyClientMain::startConnectDevices" << " currentThreadId" << QThread::currentThreadId();
}

void ConnectFlow::saveConnectData(const QString &ip, const QString &name, bool byIp)
{
    LOG_DEBUG() << " byIP:" << ip << byIp;
    if (byIp)
        IPConnectDataHelper::instance()->add(ip, name);
}

void ConnectFlow::keepAliveState(int state)
{
    const int layout = SessionStateMachine::stateForKeepAlive(state);
    if (layout != 0)
        emit w.signalNotifyStatus(layout);
}

void ConnectFlow::disconnectClicked()
{
    if (w.m_messenger)
        w.m_messenger->sendDisconnect();
    if (!w.m_sessionInfo.isPro)
        sayGoodbye();
    emit w.signalNotifyStatus(STATUS_DISCONNECT);
}

void ConnectFlow::sayGoodbye()
{
    w.m_receiver.sayGoodbye(w.m_sessionInfo.ip, readClientName());
}

void ConnectFlow::enteredIpError()
{
    LOG_DEBUG() << "VimblyClientMain::enterIPErrorEvent";
    w.m_connectHelper->setConnectFailedCountAdd();
    w.m_passwordDialog.move(w.dialogPos(&w.m_passwordDialog));
    // It follows the user's own attempt, wherever the keys went meanwhile.
    w.userOpens(&w.m_passwordDialog);
    w.m_passwordDialog.showError();
    emit w.signalNotifyStatus(STATUS_DISCONNECT);
    w.focusCurrentInput();
}

void ConnectFlow::limitReached()
{
    w.showMessage(QCoreApplication::translate("VimblyClientMain", "Vimbly"),
                  QCoreApplication::translate("VimblyClientMain", "Input limit reached."));
    if (!w.m_retryTimer->isActive())
        w.m_retryTimer->start(60000);
}

void ConnectFlow::retryAllowed()
{
    w.m_connectHelper->resetConnectFailedCount();
}

void ConnectFlow::connecting()
{
    LOG_DEBUG() << "VimblyClientMain::devicesWidgetConnecttingEvent";
    // A field's submit is running now when the text was typed there.
    m_attemptFromField = AddressEntry::submitting();
    w.hideIPConnectHistoryEvent();
    emit w.signalNotifyStatus(STATUS_CONNECTING_DIALOG);
}

void ConnectFlow::timedOut()
{
    // As after a refused code: the field of the page shown is the window's
    // focus, its text kept. The keys reach it once the window has them
    // again, as the message gives them back (only when it had them).
    if (m_attemptFromField)
        w.focusCurrentInput();
}

void ConnectFlow::dismissLoading()
{
    LOG_DEBUG() << "VimblyClientMain::dismissLoadingDialogEvent";
    if (w.m_loadingDialog->isVisible())
        w.m_loadingDialog->reject();
}

void ConnectFlow::loadingCancelled()
{
    // At the Cancel, not when the attempt's thread ends (a wait in progress
    // runs out first), and only while this program has the keys; a list
    // row's attempt leaves the focus where it was.
    if (m_attemptFromField && w.m_loadingDialog->cancelledWithTheKeys())
        w.focusCurrentInput();
}

void ConnectFlow::showChangeNameDialog()
{
    DialogChangeName &dialog = w.m_changeNameDialog;
    dialog.move(w.dialogPos(&dialog));
    w.userOpens(&dialog);
    dialog.readClientName();
    dialog.setModal(true);
    dialog.show();
}
