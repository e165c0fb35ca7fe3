/*
 * Offers a received file to the user and turns the decision into a dialog result and a save path.
 * showMessage has to come before exec: it starts the time limit, notes the start tick and stores
 * the cleaned name that the Save slot proposes. Save, Cancel and the timer each end the dialog,
 * and Save stops the timer and afterwards judges the time by the noted tick instead.
 */
#include "dialogs/DialogSaveFile.h"
#include "ui_DialogSaveFile.h"

#include "dialogs/DialogFrame.h"
#include "kits/logger.h"

#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// A static inside a function is built on first use, so the replacement can be set at any time.
// While it is empty the platform's own dialog is used.
DialogSaveFile::Chooser &chooser()
{
    static DialogSaveFile::Chooser c;
    return c;
}

// The milliseconds tick as a 32-bit count: differences stay right across its wrap.
quint32 tickCount()
{
    return quint32(QDeadlineTimer::current().deadline());
}
} // namespace

DialogSaveFile::DialogSaveFile(QWidget *parent) : QDialog(parent), ui(new Ui::DialogSaveFile)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kSaveFile);
    dialogframe::setFontPixels(ui->label_msg, s, 16);
    dialogframe::setFontPixels(ui->btn_cancel, s, 16);
    dialogframe::setFontPixels(ui->btn_save, s, 16);
    // A longer translation ("Сохранить") widens both buttons alike rather than being cut.
    const int text = qMax(ui->btn_cancel->fontMetrics().horizontalAdvance(ui->btn_cancel->text()),
                          ui->btn_save->fontMetrics().horizontalAdvance(ui->btn_save->text()));
    // Both buttons get the wider text plus one font height as padding: texts of 50 and 70 pixels
    // with a font height of 18 make both at least 88 wide.
    ui->btn_cancel->setMinimumWidth(text + ui->btn_save->fontMetrics().height());
    ui->btn_save->setMinimumWidth(text + ui->btn_save->fontMetrics().height());
    // The text carries the receiver's colour; the names in it are escaped.
    ui->label_msg->setTextFormat(Qt::RichText);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kLimitMs);
    connect(&m_timer, &QTimer::timeout, this, &DialogSaveFile::checkTimeout);
}

DialogSaveFile::~DialogSaveFile()
{
    delete ui;
}

void DialogSaveFile::setSaveFileChooser(Chooser c)
{
    chooser() = std::move(c);
}

QString DialogSaveFile::safeFileName(const QString &name)
{
    QString base = name;
    // Both kinds of separator count, whatever the platform, since the sender may use either. For
    // "a/b\c.txt" the last ones are at 1 and 3, so the cut at 3 leaves "c.txt"; with neither
    // present both searches give -1 and the name stays whole.
    const int cut = qMax(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    for (const QChar c : base) {
        const QChar::Category k = c.category();
        // Control characters and the invisible direction marks that can make a name read as another.
        if (k == QChar::Other_Control || k == QChar::Other_Format || c == QChar(0))
            continue;
        clean += c;
    }
    // Trimming comes after the removal, so that spaces which stood behind a removed character go
    // too.
    clean = clean.trimmed();
    // The limit is in UTF-8 bytes, not characters: 200 Cyrillic letters take 400 bytes and are
    // shortened to 127 letters, 254 bytes. The cut is at the end, so an overlong name loses its
    // extension first.
    while (clean.toUtf8().size() > 255)
        clean.chop(1);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("received_file");
    return clean;
}

QString DialogSaveFile::messageText() const
{
    return ui->label_msg->text();
}

void DialogSaveFile::showMessage(QString receiverName, QString fileName)
{
    m_timer.stop();
    m_timer.start(kLimitMs);
    m_shownTick = tickCount();
    const QString safe = safeFileName(fileName);
    // Both names go in through a single arg call, so a receiver name that itself contains "%2" is
    // not filled in with the file name.
    const QString text = tr("server %1,send file %2")
                             .arg(QStringLiteral("<font color = #DC4B29>") + receiverName.toHtmlEscaped()
                                      + QStringLiteral("</font>"),
                                  safe.toHtmlEscaped());
    LOG_DEBUG() << "DialogSaveFile::showMessage" << " msg:" << text;
    if (isVisible())
        reject();
    ui->label_msg->setText(text);
    m_fileName = safe;
}

void DialogSaveFile::on_btn_save_clicked()
{
    // The file dialog runs its own event loop, in which the timer would still fire and end this
    // dialog underneath it.
    m_timer.stop();
    // Without a download folder the file dialog would fall back to the working folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString proposed = folder + QLatin1Char('/') + m_fileName;
    if (chooser())
        m_savePath = chooser()(proposed);
    else
        m_savePath = QFileDialog::getSaveFileName(nullptr, tr("save"), proposed, QStringLiteral("All Files(*.*)"));
    LOG_DEBUG() << "DialogSaveFile::on_btn_save_clicked" << " savePath " << m_savePath;
    // An empty path means the file dialog was cancelled. That counts as a refusal within the limit
    // and as a timeout after it. The unsigned difference holds across the wrap: shown at tick
    // 4294967290 and checked at tick 4, it is 10 ms.
    if (!m_savePath.isEmpty()) {
        accept();
    } else if (quint32(tickCount() - m_shownTick) <= quint32(kLimitMs)) {
        reject();
    } else {
        done(kTimedOut);
    }
}

void DialogSaveFile::on_btn_cancel_clicked()
{
    m_timer.stop();
    reject();
}

void DialogSaveFile::checkTimeout()
{
    done(kTimedOut);
}

void DialogSaveFile::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}
