/*
 * Shows a message window about a driver and passes on the platform's answer on whether it is
 * needed. It builds its own frame instead of using dialogframe: sizeFor works out the geometry,
 * the constructor applies it, and paintEvent draws a panel 10 pixels in from each edge.
 * Constructing the dialog also saves the program's folder as the install path, even if the window
 * is never shown.
 */
#include "dialogs/DialogInstallDriver.h"

#include "ui_DialogInstallDriver.h"

#include "app/startup.h"
#include "kits/logger.h"
#include "platform/displaygeometry.h"
#include "platform/extendscreensupport.h"
#include "widgets/softshadow.h"
#include "widgets/windowsurface.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

DialogInstallDriver::DialogInstallDriver(QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogInstallDriver)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    windowsurface::follow(this, [](const QWidget *w) { return windowsurface::framedBody(w->rect(), 10); });

    QSize size;
    int pixelSize = 0;
    sizeFor(getScreenLongerSide(), &size, &pixelSize);
    resize(size);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_msg), static_cast<QWidget *>(ui->label_title),
                       static_cast<QWidget *>(ui->btn_cancel), static_cast<QWidget *>(ui->btn_ok)}) {
        QFont f = w->font();
        f.setPixelSize(pixelSize);
        f.setWeight(QFont::Normal);
        w->setFont(f);
    }
    // The close box keeps its 26-pixel design width square, so the cross is not stretched.
    const int closeSide = int(26 * (size.width() - 20) / 350.0);
    ui->btn_close->setFixedSize(closeSide, closeSide);
    setModal(true);
    // applicationDirPath() returns the folder without a trailing slash, so one is added before
    // saving.
    saveInstallPath(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

DialogInstallDriver::~DialogInstallDriver() { delete ui; }

void DialogInstallDriver::sizeFor(int longer, QSize *size, int *pixelSize)
{
    // A longer side of 2560 gives a = 465, so a window of 485 x 285 and 19-pixel text; 1920 gives
    // 349, raised to 350, so 370 x 220 and 15 pixels.
    const int a = std::max(int(longer * 0.182), 350);
    *size = QSize(a + 20, a * 200 / 350 + 20);
    *pixelSize = int(a / 350.0 * 15);
}

bool DialogInstallDriver::needInstallDriver() { return platform::needInstallDriver(); }

void DialogInstallDriver::logInstallerPath()
{
    const QString path = QCoreApplication::applicationDirPath();
    const QString installer = path + QStringLiteral("/VimblyPublicExpand.exe");
    LOG_DEBUG() << "path" << path;
    LOG_DEBUG() << "Yeltopath" << installer;
}

void DialogInstallDriver::on_btn_ok_clicked()
{
    logInstallerPath();
    accept();
}

void DialogInstallDriver::on_btn_cancel_clicked() { reject(); }

void DialogInstallDriver::on_btn_close_clicked() { reject(); }

void DialogInstallDriver::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 10 must match the one given to framedBody and the 20 added in sizeFor, or the
    // panel and the window's body would no longer line up.
    painter.fillRect(QRect(10, 10, width() - 20, height() - 20), Qt::white);
    if (windowsurface::seesThrough(this))
        paintSoftShadow(painter, QRect(10, 10, width() - 20, height() - 20));
    else
        windowsurface::paintFrame(painter, QRect(10, 10, width() - 20, height() - 20));
}
