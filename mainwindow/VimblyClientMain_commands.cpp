// What the receiver reports through the control session, its invitations to
// share, and the files it offers: the slots hand each to ReceiverReactions.
#include "mainwindow/VimblyClientMain.h"

#include "kits/logger.h"

void VimblyClientMain::dealCMD(short code) { receiverReport(ReceiverReport::decode(code)); }
void VimblyClientMain::dealCMD(short code, short value) { receiverReport(ReceiverReport::decode(code, value)); }
void VimblyClientMain::dealCMD(short code, QString value) { receiverReport(ReceiverReport::decode(code, value)); }
void VimblyClientMain::receiverReport(const ReceiverReport &report) { m_receiverReactions.report(report); }

void VimblyClientMain::allowInviteCastEvent()
{
    LOG_DEBUG() << "VimblyClientMain::allowInviteCastEvent";
    emit signalNotifyStatus(STATUS_INVITE_ACCEPT);
}

void VimblyClientMain::denyInviteCastEvent()
{
    LOG_DEBUG() << "VimblyClientMain::denyInviteCastEvent";
    emit signalNotifyStatus(STATUS_INVITE_DENY);
}

void VimblyClientMain::requestInviteCastTimoutEvent()
{
    LOG_DEBUG() << "VimblyClientMain::requestInviteCastTimoutEvent";
    emit signalNotifyStatus(STATUS_INVITE_TIMEOUT);
}
