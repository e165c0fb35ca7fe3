/*
 * Asks for a receiver's password and has the receiver judge it while the window stays responsive.
 * showForDevice and showForAddress choose the host and block in exec(); OK queues a request and
 * starts a thread, where doWork runs the check and emits checkFinished. Back on the UI thread,
 * onCheckFinished passes the status on to changeLayoutStatus, which accepts the dialog or shows
 * the entry page again. currentCheck belongs to the UI thread, while pendingChecks is shared with
 * the check threads and is touched only under checksMutex.
 */
#include "dialogs/PassWorddialog.h"
#include "ui_PassWorddialog.h"

#include "connection/MdnsDeviceInfo.h"
#include "connection/ReceiverFeature.h"
#include "connection/commandport.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/DialogPassword.h"

#include <QDebug>
#include <QGuiApplication>
#include <QRegularExpressionValidator>
#include <QScreen>

namespace {
// The values are indexes into stackedWidget, so they must follow the page order in the form.
enum Page { PagePassword = 0, PageVerifying = 1 };
}

PassWorddialog::PassWorddialog(QWidget *parent) : QDialog(parent), ui(new Ui::PassWorddialog)
{
    ui->setupUi(this);
    setWindowFlags(dialogframe::windowFlags(dialogframe::Variant::Tool));
    const QScreen *screen = QGuiApplication::primaryScreen();
    setFixedSize(sizeForScreenWidth(screen ? screen->geometry().width() : 0));
    ui->stackedWidget->setCurrentIndex(PageVerifying);
    ui->lineEdit->setMaxLength(6);
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")), ui->lineEdit));
    connect(this, &PassWorddialog::SignalNotifyStatus, this, &PassWorddialog::changeLayoutStatus);
    // The signal is emitted on a check's thread; the queued connection makes the slot run on this
    // object's thread, where widgets and currentCheck may be touched.
    connect(this, &PassWorddialog::checkFinished, this, &PassWorddialog::onCheckFinished, Qt::QueuedConnection);
}

PassWorddialog::~PassWorddialog()
{
    // A running check reports to this object: the stop ends its wait at once.
    checks.stopAll();
    delete ui;
}

// A width of 1920 gives a = 480, b = 360 and a window of 360 x 180; widths up to 1600, and the 0
// passed for no screen, give 300 x 150.
QSize PassWorddialog::sizeForScreenWidth(int screenWidth)
{
    const int a = std::max(screenWidth / 4, 400);
    const int b = int(a * 0.75);
    return QSize(b, int(b * 0.5));
}

bool PassWorddialog::isHavePassword(const QString &featureText)
{
    return ReceiverFeature::has(featureText, ReceiverFeature::havePassword);
}

bool PassWorddialog::showForDevice(const MdnsDeviceInfo *device)
{
    byAddress = false;
    if (!device || isVisible())
        return false;
    ++currentCheck;
    deviceAddress = device->ip;
    resetInputPage();
    if (!isHavePassword(device->feature))
        return true;
    return exec() == QDialog::Accepted;
}

bool PassWorddialog::showForAddress(QString typedAddress)
{
    byAddress = true;
    if (isVisible())
        return false;
    ++currentCheck;
    resetInputPage();
    address = typedAddress;
    return exec() == QDialog::Accepted;
}

void PassWorddialog::resetInputPage()
{
    ui->stackedWidget->setCurrentIndex(PagePassword);
    ui->label->setStyleSheet(QStringLiteral("color: black;"));
    ui->label->setText(tr("str_input_password"));
}

void PassWorddialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    ui->lineEdit->setFocus();
}

void PassWorddialog::done(int result)
{
    // A check still running no longer acts on a closed dialog, and what was
    // typed is not kept once it is gone.
    ++currentCheck;
    password.clear();
    ui->lineEdit->clear();
    QDialog::done(result);
}

void PassWorddialog::on_btn_close_clicked()
{
    reject();
}

void PassWorddialog::on_btn_Cancel_clicked()
{
    reject();
}

void PassWorddialog::on_btn_OK_clicked()
{
    // This connection is direct, so the verifying page is already set before the request is built.
    emit SignalNotifyStatus(0);
    password = ui->lineEdit->text().trimmed();

    CheckRequest request;
    request.id = ++currentCheck;
    request.host = byAddress ? address : deviceAddress;
    request.password = password;

    {
        QMutexLocker lock(&checksMutex);
        pendingChecks.append(request);
    }
    checks.start(QStringLiteral("PasswordCheck"), [this] { doWork(); });
}

void PassWorddialog::doWork()
{
    // Whichever thread gets here first may take the oldest request: host, password and id travel
    // together, so the result still matches its own OK. The check itself runs with the mutex
    // released, so a slow receiver does not block on_btn_OK_clicked.
    CheckRequest request;
    {
        QMutexLocker lock(&checksMutex);
        if (pendingChecks.isEmpty())
            return;
        request = pendingChecks.takeFirst();
    }
    const int status = runCheck(request);
    // Stopped (the dialog goes): nobody is left to hear the result.
    if (commandport::stopRequested())
        return;
    emit checkFinished(request.id, status);
}

int PassWorddialog::runCheck(const CheckRequest &request)
{
    return DialogPassword::checkOnReceiver(request.host, request.password);
}

void PassWorddialog::onCheckFinished(quint64 check, int status)
{
    // If an opening takes id 1, OK takes 2 and closing takes 3, an answer to 2 that arrives after
    // the close is dropped.
    if (check == currentCheck)
        emit SignalNotifyStatus(status);
}

void PassWorddialog::changeLayoutStatus(int status)
{
    switch (status) {
    case 0:
        ui->stackedWidget->setCurrentIndex(PageVerifying);
        break;
    case 1:
        ui->stackedWidget->setCurrentIndex(PagePassword);
        // accept() ends in done(), which moves currentCheck on and clears the typed password.
        accept();
        break;
    case -1:
        ui->stackedWidget->setCurrentIndex(PagePassword);
        ui->label->setStyleSheet(QStringLiteral("color: red;"));
        ui->label->setText(tr("str_password_erro"));
        ui->lineEdit->setFocus();
        break;
    default:
        break;
    }
}
