// Starting and stopping the cast from the connected page.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "connection/desktop_heartbeat.h"
#include "connection/desktop_mdns.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/devicepages.h"
#include "mirror/MirrorStateManager.h"
#include "mirror/desktop_rtsp.h"
#include "preview/desktop_preview_control.h"
#include "ui_VimblyClientMain.h"

void VimblyClientMain::startMirror()
{
    if (m_previewControl && m_previewControl->isPreviewing()) {
        showMessage(QString(), tr("Please stop VU Rodave first!"));
        return;
    }
    // Without a receiver nothing starts, and discovery is left running.
    if (m_sessionInfo.ip.isEmpty())
        return;
    if (m_mdns)
        m_mdns->setPause(true);
    m_devicesWidget->setRefreshPaused(true);
    LOG_DEBUG() << "VimblyClientMain::startMirror" << m_sessionInfo.ip;

    delete m_mirrorState;
    m_mirrorState = new MirrorStateManager(m_sessionInfo.ip);
    const QByteArray address = m_sessionInfo.ip.toLocal8Bit();
    mHandleshake = new desktop_rtsp(address.constData(), m_sessionInfo.mirrorWindow, !m_sessionInfo.isPro);
    if (m_sessionInfo.mirrorWindow != platform::desktopWindow())
        activateMirrorWindow(m_sessionInfo.mirrorWindow);
    // Before the start, so that no early status is lost.
    connect(mHandleshake, &desktop_rtsp::notifyStatus, this, &VimblyClientMain::mirroringStatus,
            Qt::QueuedConnection);
    mHandleshake->startRTSP();
    if (m_heartbeat)
        m_heartbeat->setStatus(true);
}

void VimblyClientMain::stopMirror(bool)
{
    if (m_mdns)
        m_mdns->setPause(false);
    m_devicesWidget->setRefreshPaused(false);
    if (mHandleshake) {
        desktop_rtsp *session = mHandleshake;
        // Cleared first: a status still queued from this session finds no cast.
        mHandleshake = nullptr;
        disconnect(session, nullptr, this, nullptr);
        session->stopRTSP();
        delete session;
    }
    if (m_heartbeat)
        m_heartbeat->setStatus(false);
}

void VimblyClientMain::mirroringStatus(int code)
{
    LOG_DEBUG() << "VimblyClientMain::mirroringStatus" << " status:" << code;
    if (code == MirrorFirstFrameSent) {
        LOG_DEBUG() << "the mirror success";
        emit signalNotifyStatus(STATUS_MIRROR_SUCCESS);
        return;
    }
    // The reconnect cycle comes with the cast-control code; here the cast ends.
    emit signalNotifyStatus(STATUS_MIRROR_ERROR);
    if (currentPage() != devicepages::PageConnected)
        return;
    if (code == MirrorSharedWindowClosed)
        setMirrorContent(ScreenContent);
}

void VimblyClientMain::setMirroringLayout(bool mirroring)
{
    ui->widget_connectedPage_main_bottom->setVisible(!mirroring);
    ui->widget_connectedPage_share_bottom->setVisible(mirroring);
    if (mirroring) {
        ui->label_connected_state->setText(tr("casting"));
    } else {
        ui->btn_share_pause->setChecked(false);
        ui->btn_share_pause->setToolTip(tr("pause cast (%1)").arg(getPauseCastShortcut()));
        ui->label_connected_state->setText(tr("connected"));
    }
    const bool offerContent = !mirroring && isExtendScreenSupported();
    ui->btn_mirror_select->setVisible(offerContent);
    ui->btn_mirror_select_text->setVisible(offerContent);
    ui->label_source->setVisible(offerContent);
}

void VimblyClientMain::on_btn_screen_share_clicked()
{
    emit signalNotifyStatus(STATUS_START_MIRROR);
}

void VimblyClientMain::on_btn_share_stop_clicked()
{
    emit signalNotifyStatus(STATUS_MIRROR_STOP);
}
