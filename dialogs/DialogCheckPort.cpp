/*
 * Tries to free two ports and waits until they are available. OK ends the listed programs, sends a
 * stop message from a worker thread and turns to the waiting page, where a repeating timer tests
 * the ports with no time limit of its own. The dialog accepts once both ports are available.
 */
#include "dialogs/DialogCheckPort.h"
#include "ui_DialogCheckPort.h"

#include "connection/commandport.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/portcheck.h"
#include "kits/logger.h"
#include "platform/processes.h"

#include <QThread>
#include <QTimer>

namespace {
// The receiver programs that may hold the ports, ended in this order.
const char *const kReceiverPrograms[] = {"VimblyPro.exe", "Dravin Pro.exe", "Yelto.exe", "VimblyServer.exe"};
} // namespace

DialogCheckPort::DialogCheckPort(QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogCheckPort), timer(new QTimer(this)),
      ownPid(quint32(platform::currentProcessId()))
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kCheckPort);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_msg), static_cast<QWidget *>(ui->btn_ok),
                       static_cast<QWidget *>(ui->btn_cancel), static_cast<QWidget *>(ui->label_request_msg),
                       static_cast<QWidget *>(ui->btn_cancel_request)})
        dialogframe::setFontPixels(w, s, 16);
    ui->stackedWidget->setCurrentIndex(0);
    timer->setInterval(2000);
    connect(timer, &QTimer::timeout, this, &DialogCheckPort::checkPort);
}

DialogCheckPort::~DialogCheckPort()
{
    delete ui;
}

void DialogCheckPort::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

int DialogCheckPort::showPortBusy()
{
    // An earlier OK leaves the stack on page 1, so each run has to go back to the first page.
    ui->stackedWidget->setCurrentIndex(0);
    return exec();
}

bool DialogCheckPort::checkPortAvailable()
{
    return isPortAvailable(51040, ownPid) && isPortAvailable(51030, ownPid);
}

void DialogCheckPort::checkPort()
{
    if (!checkPortAvailable())
        return;
    // The timer repeats, so without this stop it would go on firing after the dialog has closed
    // and accept again.
    timer->stop();
    accept();
}

void DialogCheckPort::on_btn_ok_clicked()
{
    for (const char *name : kReceiverPrograms)
        killProcessByName(QString::fromUtf8(name));
    // Only starts the thread. The check below may run before the message has arrived, and the
    // timer then notices ports that become free later.
    runStopRunThread();
    ui->stackedWidget->setCurrentIndex(1);
    // Ports that are already free end the dialog at once, without the first two-second wait.
    if (checkPortAvailable()) {
        accept();
        return;
    }
    timer->start(2000);
}

void DialogCheckPort::on_btn_cancel_clicked()
{
    reject();
}

void DialogCheckPort::on_btn_cancel_request_clicked()
{
    timer->stop();
    reject();
}

void DialogCheckPort::runStopRunThread()
{
    // The lambda uses this, so the dialog must outlive the thread.
    worker = stopMessages.start(QStringLiteral("StopRunMsg"), [this] { doSendeStopRunMsg(); });
}

void DialogCheckPort::doSendeStopRunMsg()
{
    // Runs in the worker thread: it touches nothing of the dialog.
    LOG_DEBUG() << "DialogCheckPort::doSendeStopRunMsg";
    commandport::tell(QStringLiteral("127.0.0.1"), commandport::stopRunningMessage(), 2000, 2000);
}
