/*
 * Shows the release text of an offered version and turns the user's answer into a signal for
 * upgrade, cancel or ignore. The offer arrives as the raw reply body and is parsed again here; the
 * version code taken from it is what the ignore path stores as skipped. The button slots hide the
 * window before they emit, so receivers can show another window in its place.
 */
#include "update/UpdateMessageDialog.h"

#include "kits/logger.h"
#include "update/skipversion.h"
#include "update/updateinstall.h"
#include "update/updatelog.h"
#include "update/updatemanifest.h"

#include "ui_UpdateMessageDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <climits>

UpdateMessageDialog::UpdateMessageDialog(QWidget *parent) : QDialog(parent), ui(new Ui::UpdateMessageDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("updateTip"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A quarter of the screen's width at a ratio of 4 to 3: a width of 1920 gives 480 by 360.
    const int width = (screen ? screen->geometry().width() : 1920) / 4;
    setFixedSize(width, width * 3 / 4);
}

UpdateMessageDialog::~UpdateMessageDialog()
{
    delete ui;
}

// Returns without showing the window for a body that is no JSON object or whose version is
// skipped. UpdateManager hides the owner after this slot in either case, so VersionUpdate has to
// sort out the same cases before it emits the offer.
void UpdateMessageDialog::Slot_EventNewVersion(QByteArray body)
{
    LOG_INFO().noquote() << "Update Result: " << QString::fromUtf8(body.left(4096));
    const UpdateManifest m = parseUpdateManifest(body);
    if (m.status == UpdateManifest::NotJson || m.status == UpdateManifest::NotObject)
        return;
    const int skipped = getSkipVersionNumber();
    // The skip store holds an int, so the code is clamped to that range: -5 becomes 0 and
    // 3000000000 becomes 2147483647.
    m_versionCode = int(qBound<qint64>(0, m.versionCode, INT_MAX));
    LOG_INFO().noquote() << QString::asprintf("VersionCode: %d  skipVersionCode: %d forceUpdate:%d", m_versionCode,
                                              skipped, m.forceUpdate ? 1 : 0);
    if (skipped == m_versionCode)
        return;
    const QByteArray utf8 = m.updateInfo.toUtf8();
    printUpdateLog("utf8 : %s, updateInfo %s", utf8.constData(), m.updateInfo.toLocal8Bit().constData());
    // Rich text only from the verified update service (the endpoint is https or this machine).
    ui->updateContentLable->setText(releaseText(m.updateInfo));
    ui->BtnIgnore->hide();
    show();
}

void UpdateMessageDialog::on_BtnOk_clicked()
{
    hide();
    emit EventdownLoadVersion();
}

void UpdateMessageDialog::on_BtnCancel_clicked()
{
    hide();
    emit EventCancel();
}

void UpdateMessageDialog::on_BtnIgnore_clicked()
{
    hide();
    // Stored before the signal, so a check started by a receiver already finds the version
    // skipped.
    setSkipVersionNumber(m_versionCode);
    emit EventIgnore();
}

// The Cancel button's slot calls hide and not this method, so each of the two ways emits
// EventCancel once.
void UpdateMessageDialog::reject()
{
    QDialog::reject();
    emit EventCancel();
}

void UpdateMessageDialog::closeEvent(QCloseEvent *event)
{
    quitForUpdate(0);
    QDialog::closeEvent(event);
}
