/*
 * Records one key chord as text. The result label is itself the store: key presses write to it and
 * getShortcutKey reads it back, while changed tells whether a key has written there since
 * setShortcutText. OK leaves changed set, so the caller must call setShortcutText before each
 * showing, or a later OK would emit signalAccept without a new key.
 */
#include "dialogs/DialogGetShorCut.h"
#include "ui_DialogGetShorCut.h"

#include "dialogs/DialogFrame.h"
#include "kits/logger.h"

#include <QKeyEvent>
#include <QKeySequence>

DialogGetShorCut::DialogGetShorCut(QWidget *parent) : QDialog(parent), ui(new Ui::DialogGetShorCut)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kGetShortcut);
    dialogframe::setFontPixels(ui->label_tip, s, 14);
    dialogframe::setFontPixels(ui->btn_cancel, s, 14);
    dialogframe::setFontPixels(ui->btn_ok, s, 14);
    dialogframe::setFontPixels(ui->label_result, s, 18);
    // A longer translation ("キャンセル") widens both buttons alike rather than being cut.
    const int text = qMax(ui->btn_cancel->fontMetrics().horizontalAdvance(ui->btn_cancel->text()),
                          ui->btn_ok->fontMetrics().horizontalAdvance(ui->btn_ok->text()));
    // The font's line height serves as padding that grows with the text size.
    ui->btn_cancel->setMinimumWidth(text + ui->btn_ok->fontMetrics().height());
    ui->btn_ok->setMinimumWidth(text + ui->btn_ok->fontMetrics().height());
    ui->label_result->clear();
}

DialogGetShorCut::~DialogGetShorCut()
{
    delete ui;
}

void DialogGetShorCut::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogGetShorCut::setShortcutText(const QString &text)
{
    changed = false;
    ui->label_result->setText(text);
}

QString DialogGetShorCut::getShortcutKey() const
{
    const QString text = ui->label_result->text();
    // The label shows the translated word, but callers get the same fixed "NONE" in every
    // language.
    return text == tr("NONE") ? QStringLiteral("NONE") : text;
}

void DialogGetShorCut::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    LOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " key " << key << " modifiers " << int(modifiers);
    // Letters have the same key code with or without Shift. Digits and function keys fail this
    // test and end at the bottom as none.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        QString text;
        if (modifiers & Qt::ControlModifier) {
            LOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " Ctrl";
            text += QStringLiteral("Ctrl+");
        }
        if (modifiers & Qt::ShiftModifier) {
            LOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " shift";
            text += QStringLiteral("Shift+");
        }
        if (modifiers & Qt::AltModifier) {
            LOG_DEBUG() << "DialogGetShorCut::keyPressEvent" << " Alt";
            text += QStringLiteral("Alt+");
        }
        // No modifier is required: K alone gives "K". The portable form keeps the text independent
        // of the user's language.
        text += QKeySequence(key).toString(QKeySequence::PortableText);
        changed = true;
        ui->label_result->setText(text);
        return;
    }
    // A modifier's own press comes before the letter of a chord, so it must neither replace the
    // shown text nor count as a change.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt)
        return;
    // Never handed on: Escape shows "None" instead of closing the dialog.
    changed = true;
    ui->label_result->setText(tr("NONE"));
}

void DialogGetShorCut::on_btn_ok_clicked()
{
    // Emitted before accept(), so a directly connected handler reads the chord while the dialog is
    // still open.
    if (changed)
        emit signalAccept();
    accept();
}

void DialogGetShorCut::on_btn_cancel_clicked()
{
    changed = false;
    reject();
}
