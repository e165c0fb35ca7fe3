#include "mainwindow/castcontrol.h"

#include "app/settings.h"
#include "connection/desktop_mdns.h"
#include "dialogs/DialogShortcut.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "mainwindow/widget_voice.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/screencapture.h"
#include "platform/screencast.h"
#include "platform/windowstacking.h"
#include "preview/desktop_preview_control.h"
#include "ui_VimblyClientMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

void CastControl::wire()
{
    const QString sheet = QStringLiteral("QPushButton#btn_fullscreen{background:none;border-image:url(:/res/ui/%1);}"
                                         "QPushButton#btn_fullscreen:hover{border-image:url(:/res/ui/%2);}");
    w.m_restoreSheet = sheet.arg(QStringLiteral("connected_control_cancel_full_btn_normal.png"),
                                 QStringLiteral("connected_control_cancel_full_btn_pressed.png"));
    w.m_fullScreenSheet = sheet.arg(QStringLiteral("connected_control_screen_full_btn_normal.png"),
                                    QStringLiteral("connected_control_screen_full_btn_pressed.png"));

    QObject::connect(&w.m_shortcutDialog, &DialogShortcut::signal_start_cast, &w,
                     &VimblyClientMain::shortCutKeyPressedCtrlE);
    QObject::connect(&w.m_shortcutDialog, &DialogShortcut::signal_pause_cast, &w,
                     &VimblyClientMain::shortCutKeyPressedCtrlP);
    QObject::connect(&w.m_shortcutDialog, &DialogShortcut::signal_mute, &w, &VimblyClientMain::shortCutKeyMute);
}

void CastControl::start()
{
    if (w.m_previewControl && w.m_previewControl->isPreviewing()) {
        w.showMessage(QString(), QCoreApplication::translate("VimblyClientMain", "Please stop VU Rodave first!"));
        return;
    }
    // Without a receiver nothing starts, and discovery is left running.
    if (w.m_sessionInfo.ip.isEmpty())
        return;
    // An invitation or an answered request can come while a hot-key cast runs.
    if (w.isMirroring()) {
        LOG_DEBUG() << "isMirroring return !";
        return;
    }
    if (w.m_mdns)
        w.m_mdns->setPause(true);
    w.m_devicesWidget->setRefreshPaused(true);
    LOG_DEBUG() << "VimblyClientMain::startMirror" << w.m_sessionInfo.ip;

    // The shared window takes the keys only from this program, or at the
    // user's hot key: a restart or a start the receiver asks for leaves them
    // with the program the user is in.
    // A window picked in the desktop's own picker is not this program's to bring forward.
    if (w.m_sessionInfo.mirrorWindow != platform::desktopWindow()
        && w.m_sessionInfo.mirrorWindow != platform::kWindowPickedOnDesktop)
        w.activateMirrorWindow(w.m_sessionInfo.mirrorWindow, m_userStarts || platform::keysWithThisProgram());
    // The desktop's dialog for the screen (a Wayland desktop) belongs to this window.
    if (platform::screenThroughDesktop())
        w.m_receiver.setScreenCastParent(QStringLiteral("x11:%1").arg(quintptr(w.winId()), 0, 16));
    w.m_receiver.startCast(w.m_sessionInfo.ip, w.m_sessionInfo.mirrorWindow, !w.m_sessionInfo.isPro, m_restarting,
                           m_storedGrantOnly);
    m_castsPickedWindow = w.m_receiver.castsPickedWindow();
    w.updateFullScreenUI();
}

void CastControl::stop(bool keepScreen)
{
    if (w.m_mdns)
        w.m_mdns->setPause(false);
    w.m_devicesWidget->setRefreshPaused(false);
    // Whatever the stopped cast still has queued, and a reconnect waiting on
    // it, no longer acts. A failed cast keeps the desktop's screen for its restart.
    w.m_receiver.stopCast(keepScreen);
    w.updateFullScreenUI();
}

void CastControl::status(int code)
{
    LOG_DEBUG() << "VimblyClientMain::mirroringStatus" << " status:" << code;
    if (code == MirrorFirstFrameSent) {
        LOG_DEBUG() << "the mirror success";
        emit w.signalNotifyStatus(STATUS_MIRROR_SUCCESS);
        return;
    }
    if (code == MirrorExtendedScreenUnavailable) {
        // The cast goes on with the whole screen, and so does the choice.
        w.setMirrorContent(VimblyClientMain::ScreenContent);
        w.showMessage(QString(), QCoreApplication::translate("VimblyClientMain",
                                                             "This desktop adds no extended screen: the whole "
                                                             "screen is shared."));
        return;
    }
    DialogReconnect &reconnect = w.m_reconnectDialog;
    if (code == MirrorScreenEnded && reconnect.isReconnecting()) {
        // Ended while a lost cast is being restarted: the restart cannot
        // have the screen, as if the desktop had refused it.
        code = MirrorScreenRefused;
    } else if (code == MirrorScreenEnded) {
        // The user stopped the sharing at the desktop: as the Stop button.
        LOG_DEBUG() << "the desktop ended the screen's sharing";
        reconnect.stopReconnect();
        emit w.signalNotifyStatus(STATUS_MIRROR_STOP);
        return;
    }
    emit w.signalNotifyStatus(STATUS_MIRROR_ERROR);
    if (code == MirrorScreenRefused) {
        // No attempt of a reconnect: the cycle ends, and nothing asks the desktop again.
        LOG_DEBUG() << "the desktop did not let the screen be shared";
        reconnect.stopReconnect();
        // No window picked on the desktop: as a closed picker, back to the whole screen.
        if (m_castsPickedWindow)
            w.setMirrorContent(VimblyClientMain::ScreenContent);
        m_castsPickedWindow = false;
        w.showMessage(QString(),
                      QCoreApplication::translate("VimblyClientMain", "The desktop did not let the screen be shared."));
        return;
    }
    // A restart that does not follow gives the desktop's screen back.
    struct ReleaseUnlessRestarted {
        VimblyClientMain &w;
        bool restarts = false;
        ~ReleaseUnlessRestarted()
        {
            if (!restarts)
                w.m_receiver.releaseScreen();
        }
    } release{w};
    if (w.currentPage() != devicepages::PageConnected)
        return;
    // State 7 stopped this cast; a later stop or start ends what follows.
    const quint64 generation = w.m_receiver.castGeneration();
    if (code == MirrorConnectionLost) {
        LOG_DEBUG() << "STATUS_ERROR_STREAM_H264";
        // The receiver's user may have cut the cast: its "STOP_MIRROR" comes
        // within a second. The listener is read anew each time, because a
        // cast started meanwhile replaces it.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (w.m_receiver.stoppedByReceiver()) {
                LOG_DEBUG() << w.m_sessionInfo.ip << " is disconnected by user cutoff";
                reconnect.stopReconnect();
                return;
            }
            if (generation != w.m_receiver.castGeneration() || w.currentPage() != devicepages::PageConnected) {
                LOG_DEBUG() << "the cast was stopped or started meanwhile: no reconnect";
                // A cast started meanwhile uses the screen; a stop has given it back.
                release.restarts = true;
                return;
            }
            QThread::msleep(5);
        }
        if (w.m_receiver.stoppedByReceiver())
            return;
        LOG_DEBUG() << "isReconnect is true,reset connect count";
        reconnect.setReconnecting(true);
        reconnect.move(w.dialogPos(&reconnect));
        reconnect.showReconnectCount();
        w.keepAbove(&reconnect);
        release.restarts = true;
        emit w.signalNotifyStatus(STATUS_MIRROR_RECONNECT);
        return;
    }
    if (code == MirrorSharedWindowClosed) {
        // The shared window is gone: the next cast shares the whole screen.
        w.setMirrorContent(VimblyClientMain::ScreenContent);
        if (m_castsPickedWindow) {
            m_castsPickedWindow = false;
            // A window picked on the desktop: the cast goes on with the whole
            // screen, by the screen's stored grant alone; no dialog is asked
            // for the user.
            release.restarts = true;
            LOG_DEBUG() << "the window picked on the desktop has gone: the whole screen, by its stored grant";
            m_storedGrantOnly = true;
            start();
            m_storedGrantOnly = false;
        }
        return;
    }
    if (reconnect.isReconnecting()) {
        LOG_DEBUG() << "reconnect +++++++++++";
        reconnect.showReconnectCount();
        w.keepAbove(&reconnect);
        if (reconnect.isReconnecting()) {
            release.restarts = true;
            emit w.signalNotifyStatus(STATUS_MIRROR_RECONNECT);
        }
    }
}

void CastControl::setPauseTip(const char *text)
{
    m_pauseTip = QCoreApplication::translate("VimblyClientMain", text).arg(getPauseCastShortcut());
    w.ui->btn_share_pause->setToolTip(m_pauseTip);
}

void CastControl::effect(int state)
{
    Ui::VimblyClientMain *ui = w.ui;
    switch (state) {
    case STATUS_MIRROR_PAUSE:
        ui->btn_share_pause->setChecked(true);
        setPauseTip(QT_TRANSLATE_NOOP("VimblyClientMain", "resume cast (%1)"));
        ui->label_connected_state->setText(QCoreApplication::translate("VimblyClientMain", "has stop mirror"));
        w.showMinimized();
        // The picture stops only once the window is out of it.
        QTimer::singleShot(300, &w, [this, generation = w.m_receiver.castGeneration()] {
            if (w.m_session.current() != STATUS_MIRROR_PAUSE || generation != w.m_receiver.castGeneration()) {
                LOG_DEBUG() << "mirror pause but current is not STATUS_MIRROR_PAUSE";
                return;
            }
            LOG_DEBUG() << (w.m_receiver.pauseCast() ? "mirror pause!" : "mirror pause but mHandleshake is null!");
        });
        w.moveIntoScreen();
        break;
    case STATUS_MIRROR_RESUME:
        ui->btn_share_pause->setChecked(false);
        setPauseTip(QT_TRANSLATE_NOOP("VimblyClientMain", "pause cast (%1)"));
        w.m_receiver.resumeCast();
        ui->label_connected_state->setText(QCoreApplication::translate("VimblyClientMain", "casting"));
        break;
    case STATUS_MIRROR_RECONNECT: {
        // At least 1001 ms between two restarts; the wait keeps the UI
        // thread, as a restart must not race another event.
        while (QDeadlineTimer::current().deadline() - m_lastRestartTick <= 1000)
            QThread::msleep(100);
        if (w.currentPage() == devicepages::PageConnected) {
            if (!w.isMirroring()) {
                // Nobody asked for the restart: the keys stay where they are.
                w.restoreWindow(platform::keysWithThisProgram());
                m_restarting = true;
                start();
                m_restarting = false;
            }
        } else {
            w.m_reconnectDialog.stopReconnect();
            w.m_receiver.releaseScreen();
        }
        m_lastRestartTick = QDeadlineTimer::current().deadline();
        break;
    }
    default:
        break;
    }
}

void CastControl::setLayout(bool mirroring)
{
    Ui::VimblyClientMain *ui = w.ui;
    ui->widget_connectedPage_main_bottom->setVisible(!mirroring);
    ui->widget_connectedPage_share_bottom->setVisible(mirroring);
    if (mirroring) {
        ui->label_connected_state->setText(QCoreApplication::translate("VimblyClientMain", "casting"));
    } else {
        ui->btn_share_pause->setChecked(false);
        setPauseTip(QT_TRANSLATE_NOOP("VimblyClientMain", "pause cast (%1)"));
        ui->label_connected_state->setText(QCoreApplication::translate("VimblyClientMain", "connected"));
    }
    const bool offerContent = !mirroring && VimblyClientMain::isExtendScreenSupported();
    ui->btn_mirror_select->setVisible(offerContent);
    ui->btn_mirror_select_text->setVisible(offerContent);
    ui->label_source->setVisible(offerContent);
}

void CastControl::shareClicked()
{
    emit w.signalNotifyStatus(STATUS_START_MIRROR);
}

void CastControl::stopClicked()
{
    emit w.signalNotifyStatus(STATUS_MIRROR_STOP);
}

void CastControl::pauseClicked()
{
    if (!w.isMirroring())
        return;
    emit w.signalNotifyStatus(w.m_receiver.isPaused() ? STATUS_MIRROR_RESUME : STATUS_MIRROR_PAUSE);
}

void CastControl::hotKeyCast()
{
    LOG_DEBUG() << "VimblyClientMain::shortCutKeyPressedCtrlE";
    if (w.currentPage() != devicepages::PageConnected)
        return;
    // The hot key is the user's, pressed wherever the keys are.
    m_userStarts = true;
    emit w.signalNotifyStatus(w.isMirroring() ? STATUS_MIRROR_STOP_RESTORE : STATUS_START_MIRROR);
    m_userStarts = false;
}

void CastControl::hotKeyPause()
{
    LOG_DEBUG() << "VimblyClientMain::shortCutKeyPressedCtrlP";
    if (w.currentPage() != devicepages::PageConnected || w.ui->btn_share_pause->isHidden() || !w.isMirroring())
        return;
    emit w.signalNotifyStatus(w.m_receiver.isPaused() ? STATUS_MIRROR_RESUME : STATUS_MIRROR_PAUSE);
}

void CastControl::hotKeyMute()
{
    saveSetting(QStringLiteral("/other/volume"), readVolumeSetting() != 0 ? QStringLiteral("0") : QStringLiteral("50"));
    const int volume = readVolumeSetting();
    w.m_voiceWidget->setSliderPosition(volume);
    w.ui->btn_voice->setStyleSheet(volume == 0 ? w.m_muteSheet : w.m_voiceSheet);
}
