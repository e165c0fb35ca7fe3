// Pushing a local file to the receiver: the receiver is told on its command
// port where to fetch it, and fetches it from the single-file web server.
#include "mainwindow/VimblyClientMain.h"

#include "kits/logger.h"
#include "kits/singlefileserver.h"
#include "mainwindow/filepush.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

void VimblyClientMain::setOpenFileChooser(std::function<QUrl()> chooser)
{
    m_openFileChooser = std::move(chooser);
}

void VimblyClientMain::on_btn_doc_clicked()
{
    emit signalNotifyStatus(STATUS_PLAY_FILE);
}

void VimblyClientMain::playFile()
{
    doPlayFile();
}

// The server lives from a push to the next push or the end of the session, on
// the address that reaches the receiver only.
void VimblyClientMain::startWebServer(const QString &host)
{
    m_webServer.reset();
    auto server = std::make_unique<SingleFileServer>();
    for (int port = m_webServerPort; port <= 65535; ++port) {
        if (server->start(host, port)) {
            m_webServerPort = port;
            m_webServer = std::move(server);
            LOG_DEBUG() << "VimblyClientMain::startWebServer" << host << "port" << port;
            return;
        }
    }
    LOG_WARN() << "VimblyClientMain::startWebServer: no free port from" << m_webServerPort;
}

void VimblyClientMain::endFilePush()
{
    m_webServer.reset();
    delete m_filePushSocket;
    m_filePushSocket = nullptr;
}

void VimblyClientMain::doPlayFile()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QUrl chosen = m_openFileChooser
                            ? m_openFileChooser()
                            : QFileDialog::getOpenFileUrl(this, tr("openfile"), QUrl::fromLocalFile(desktop),
                                                          filepush::fileFilter());
    if (chosen.isEmpty())
        return;
    const QString path = chosen.toLocalFile();
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString type = suffix.isEmpty() ? QString() : filepush::getMimeType(suffix);

    // The earlier push is over: its server goes with its socket.
    endFilePush();
    m_filePushSocket = new QTcpSocket();
    m_filePushSocket->connectToHost(m_sessionInfo.ip, 8121, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    LOG_DEBUG() << "CONNECT 8121";
    if (!m_filePushSocket->waitForConnected(4000))
        return;
    m_filePushSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const auto plain = [](QHostAddress a) {
        bool mapped = false;
        const quint32 v4 = a.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4).toString() : a.toString();
    };
    startWebServer(plain(m_filePushSocket->localAddress()));
    if (!m_webServer)
        return;
    m_filePushSocket->write(filepush::announcement(m_webServerPort));
    m_filePushSocket->flush();
    QThread::msleep(200);

    const QByteArray command = filepush::openCommand(path, type);
    m_webServer->serve(QByteArray("/") + filepush::encodedPath(path), path, type,
                       plain(m_filePushSocket->peerAddress()));
    m_filePushSocket->write(command);
    m_filePushSocket->flush();
    LOG_DEBUG() << "send openfile " << command;
}
