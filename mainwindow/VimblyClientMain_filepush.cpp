// Pushing a local file to the receiver: the receiver is told on its command
// port where to fetch it, and fetches it from the single-file web server.
#include "mainwindow/VimblyClientMain.h"

#include "kits/logger.h"
#include "mainwindow/filepush.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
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

    // The earlier push is over: its server goes with it.
    m_receiver.pushFile(m_sessionInfo.ip, path, type);
}
