/*
 * Shows version, maker and web site in a fixed-size frameless window. The constructor sets up the
 * window and how it closes; the body comes from initText, which reads the settings anew on each
 * call.
 */
#include "dialogs/messageBox.h"
#include "ui_messageBox.h"

#include "app/settings.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {
const char *const kVersion = "7.6.0807";
}

messageBox::messageBox(QWidget *parent) : QDialog(parent), ui(new Ui::messageBox)
{
    ui->setupUi(this);
    ui->label_title->setText(tr("Vimbly"));
    // A window of its own also when it has a parent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    // Closing deletes the object, so it must be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->btn_close, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btn_ok, &QPushButton::clicked, this, &QWidget::close);
    const QScreen *screen = QGuiApplication::primaryScreen();
    setFixedSize(sizeForScreenWidth(screen ? screen->geometry().width() : 0));
}

messageBox::~messageBox()
{
    delete ui;
}

// A width of 1920 gives d = 480 and a height of 13 * 480 / 40 = 156; the smallest size is 400 x
// 130.
QSize messageBox::sizeForScreenWidth(int screenWidth)
{
    const int d = std::max(screenWidth / 4, 400);
    return QSize(d, 13 * d / 40);
}

void messageBox::on_btn_close_clicked() {}

void messageBox::initText()
{
    ui->label_top->setText(tr("str_version") + QLatin1String(kVersion));
    ui->label_middle->setText(tr("str_copyright").arg(readMakerName()));
    // The address comes from the settings: it is escaped before it becomes markup.
    const QString site = readMakerWebsite().toHtmlEscaped();
    ui->label_bottom->setTextFormat(Qt::RichText);
    // One arg() call fills both %1 places, the link target and the shown text. With no site stored
    // only the prompt remains.
    ui->label_bottom->setText(tr("str_company_website").toHtmlEscaped() +
                              (site.isEmpty() ? QString() : QStringLiteral("<a href=\"%1\">%1</a>").arg(site)));
    ui->label_bottom->setOpenExternalLinks(true);
}

// A later initText overwrites this text, so call it first.
void messageBox::setMiddleText(const QString &text)
{
    ui->label_middle->setText(text);
}
