#include "dialogs/DialogPassword.h"
#include "ui_DialogPassword.h"

#include "connection/ConnectServerHelper.h"
#include "connection/MdnsDeviceInfo.h"
#include "connection/ReceiverFeature.h"
#include "connection/commandport.h"
#include "dialogs/DialogFrame.h"
#include "kits/logger.h"

#include <QDebug>
#include <QRegularExpressionValidator>

namespace {

const int kFailLimit = 5;

enum Page { PageInput = 0, PageLoading = 1, PageError = 2, PageRetry = 3 };

} // namespace

DialogPassword::DialogPassword(QWidget *parent) : QDialog(parent), ui(new Ui::DialogPassword)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kPassword);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_title), static_cast<QWidget *>(ui->label_error_tip),
                       static_cast<QWidget *>(ui->label_loading), static_cast<QWidget *>(ui->lineEdit)})
        dialogframe::setFontPixels(w, s, 18);
    for (QWidget *w : {static_cast<QWidget *>(ui->btn_ok), static_cast<QWidget *>(ui->btn_cancel),
                       static_cast<QWidget *>(ui->btn_retry), static_cast<QWidget *>(ui->btn_cancel_2),
                       static_cast<QWidget *>(ui->btn_reinput), static_cast<QWidget *>(ui->label_error_tip_2)})
        dialogframe::setFontPixels(w, s, 16);
    dialogframe::setFontPixels(ui->label_empty, s, 14);
    // The padlock at its picture's aspect (204 x 192, drawn at half size); the page's gaps take the rest.
    ui->label_2->setFixedSize(int(102 * s), int(96 * s));

    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{0,8}")), ui->lineEdit));
    ui->label_empty->hide();
    ui->stackedWidget->setCurrentIndex(PageInput);

    connect(ui->lineEdit, &QLineEdit::textChanged, this, &DialogPassword::textChangedEvent);
    connect(this, &DialogPassword::SignalNotifyStatus, this, &DialogPassword::changeLayoutStatus);
    connect(this, &DialogPassword::checkFinished, this, &DialogPassword::onCheckFinished, Qt::QueuedConnection);
}

DialogPassword::~DialogPassword()
{
    // A check still running reports to this object: the stop ends its wait
    // at once (the window may be closing), and it reports nothing.
    checks.stopAll();
    delete ui;
}

void DialogPassword::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogPassword::done(int result)
{
    // What was typed is not kept once the dialog is gone.
    ui->lineEdit->clear();
    QDialog::done(result);
}

bool DialogPassword::showDialog(QString ip, QString receiverName, QString presetPassword, bool autoSubmit)
{
    // A showing dialog keeps its own mode.
    if (!isHidden())
        return false;
    useAddress = true;
    errorOnly = false;

    ++currentCheck; // a check of an earlier showing no longer acts on this one
    acceptedPassword.clear();
    autoSubmitted = false;
    resetInputPage();
    address = ip;
    ui->label_title->setText(receiverName.isEmpty() ? tr("input password") : tr("input %1 password").arg(receiverName));
    if (!presetPassword.isEmpty())
        ui->lineEdit->setText(presetPassword);
    if (autoSubmit && !presetPassword.isEmpty()) {
        const quint64 before = currentCheck;
        on_btn_ok_clicked();
        // Only a check really started makes a refusal silently ask for typing.
        autoSubmitted = currentCheck != before;
    }
    return exec() == QDialog::Accepted;
}

bool DialogPassword::showDialog(const MdnsDeviceInfo *request)
{
    useAddress = false;
    if (!request || !isHidden())
        return false;
    ++currentCheck;
    acceptedPassword.clear();
    autoSubmitted = false;
    errorOnly = false;
    // A copy: the listed record may be pruned while the check runs.
    requestAddress = request->ip;
    ui->label_title->setText(tr("input %1 password").arg(request->name));
    resetInputPage();
    if (!ReceiverFeature::has(request->feature, ReceiverFeature::havePassword))
        return true;
    return exec() == QDialog::Accepted;
}

QString DialogPassword::getPassword()
{
    QString out;
    out.swap(acceptedPassword);
    return out;
}

void DialogPassword::showError()
{
    errorOnly = true;
    ++currentCheck;
    acceptedPassword.clear();
    setModal(true);
    ui->stackedWidget->setCurrentIndex(PageRetry);
    show();
}

void DialogPassword::resetInputPage()
{
    ui->lineEdit->clear();
    ui->lineEdit->setFocus();
    ui->stackedWidget->setCurrentIndex(PageInput);
    ui->label_empty->hide();
}

void DialogPassword::on_btn_cancel_2_clicked()
{
    reject();
}

void DialogPassword::on_btn_cancel_clicked()
{
    reject();
}

void DialogPassword::on_btn_ok_clicked()
{
    const QString typed = ui->lineEdit->text().trimmed();
    if (typed.isEmpty()) {
        ui->label_empty->show();
        ui->lineEdit->setFocus();
        return;
    }
    ui->label_empty->hide();
    submit(typed);
}

void DialogPassword::submit(const QString &password)
{
    emit SignalNotifyStatus(0);

    CheckRequest request;
    request.id = ++currentCheck;
    request.host = useAddress ? address : requestAddress;
    request.password = password;

    {
        QMutexLocker lock(&checksMutex);
        pendingChecks.append(request);
    }
    checks.start(QStringLiteral("PasswordCheck"), [this] { doWork(); });
}

void DialogPassword::doWork()
{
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
    emit checkFinished(request.id, status, status == 1 ? request.password : QString());
}

int DialogPassword::runCheck(const CheckRequest &request)
{
    return checkOnReceiver(request.host, request.password);
}

int DialogPassword::checkOnReceiver(const QString &hostText, const QString &password)
{
    // The password goes on a line of its own: a line break or a zero byte
    // would let it add lines of its own to the command.
    if (!commandport::isLineSafe(password)) {
        LOG_WARN() << "DialogPassword: password refused, it holds a line break or a zero byte";
        return -1;
    }
    // The receiver's procedure takes a numeric address only: nothing here may
    // turn into a name lookup.
    commandport::Question question;
    question.address = hostText;
    question.request = commandport::checkPasswordRequest(password);
    question.keyword = commandport::kAccepted;
    question.connectTimeoutMs = kConnectTimeoutMs;
    question.replyTimeoutMs = kReplyTimeoutMs;
    question.onConnected = [] { qDebug() << "start send password..."; };
    // The calling thread's stop request ends either wait at once.
    const commandport::Answer answer = commandport::ask(question);
    if (!answer.connected || answer.stopped)
        return -1;
    commandport::printWaitResult(answer.reply);
    commandport::printReply(answer.reply);
    return answer.reply.contains(QLatin1String(commandport::kAccepted)) ? 1 : -1;
}

void DialogPassword::onCheckFinished(quint64 check, int status, QString password)
{
    if (check != currentCheck) {
        // A refusal by the receiver still counts towards the limit; it does
        // not touch the showing that came after it.
        if (status == -1)
            ConnectServerHelper::instance()->setConnectFailedCountAdd();
        return;
    }
    if (status == 1)
        acceptedPassword = password;
    emit SignalNotifyStatus(status);
}

void DialogPassword::changeLayoutStatus(int status)
{
    switch (status) {
    case 0:
        ui->stackedWidget->setCurrentIndex(PageLoading);
        break;
    case 1:
        ui->stackedWidget->setCurrentIndex(PageInput);
        accept();
        break;
    case -1: {
        if (autoSubmitted) {
            autoSubmitted = false;
            resetInputPage();
        } else {
            ui->stackedWidget->setCurrentIndex(PageRetry);
        }
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        helper->setConnectFailedCountAdd();
        if (helper->getConnectFailedCount() >= kFailLimit)
            reject();
        break;
    }
    default:
        break;
    }
}

void DialogPassword::on_btn_retry_clicked()
{
    resetInputPage();
}

void DialogPassword::on_btn_reinput_clicked()
{
    resetInputPage();
    if (errorOnly)
        reject();
}

void DialogPassword::textChangedEvent(QString text)
{
    if (!text.isEmpty())
        ui->label_empty->hide();
    const QString upper = text.toUpper();
    if (upper != text)
        ui->lineEdit->setText(upper);
}
