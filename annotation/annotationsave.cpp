#include "annotation/annotationsave.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace annotation {

void saveScreenshot(QWidget *caller, QString &saveDir, QString &saveName, QString &savePath)
{
    QScreen *screen = caller && caller->screen() ? caller->screen() : QGuiApplication::primaryScreen();
    const QPixmap picture = screen ? screen->grabWindow(0, 0, 0, -1, -1) : QPixmap();

    saveDir = platform::annotationPictureDir();
    QDir().mkpath(saveDir);
    saveName = QStringLiteral("Vimbly") + QStringLiteral("Board_")
               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".jpg");
    savePath = saveDir + saveName;

    const QString chosen = QFileDialog::getSaveFileName(caller, QStringLiteral("Vimbly") + QStringLiteral("Board"),
                                                        savePath, QStringLiteral("jpg File (*.jpg)"));
    if (!chosen.isEmpty())
        picture.save(chosen, "JPG", -1);
}

} // namespace annotation
