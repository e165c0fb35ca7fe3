/*
 * Neutral defaults for the interface: messages and releases are only logged and a reset does
 * nothing, so a subclass overrides just what it needs.
 */
#include "localapi/tcprequesthandler.h"

#include <QDebug>

tcprequesthandler::tcprequesthandler(QObject *parent) : QObject(parent) {}

tcprequesthandler::~tcprequesthandler() = default;

void tcprequesthandler::handleMessage(QTcpSocket *, QByteArray)
{
    qDebug("tcprequesthandler handle message \n");
}

void tcprequesthandler::resetHandler(QTcpSocket *) {}

void tcprequesthandler::releaseHandler(QTcpSocket *)
{
    qDebug("handleDisConnect \n");
}

bool tcprequesthandler::isConnectionBusy(QTcpSocket *)
{
    return false;
}
