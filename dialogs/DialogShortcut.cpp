/*
 * Lets the user change three global hot keys and turns their presses into signals. The settings
 * hold the keys: setShortcutKey reads them to fill the buttons and register the hot keys, and
 * clearShortcutKey takes the registrations down. An edit goes from a button through openKeyDialog
 * to the shared key dialog, whose accept signal leads to changeShortcutKey. That one, like
 * toDefault, saves first, then clears and sets again. The hot keys belong to this object, so they
 * work while the dialog is hidden.
 */
#include "dialogs/DialogShortcut.h"
#include "ui_DialogShortcut.h"

#include "app/settings.h"
#include "dialogs/DialogFrame.h"
#include "kits/logger.h"
#include "kits/qxtglobalshortcut.h"
#include "platform/screencapture.h"

#include <QKeySequence>

DialogShortcut::DialogShortcut(QWidget *parent) : QDialog(parent), ui(new Ui::DialogShortcut)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kShortcut);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_start_stop), static_cast<QWidget *>(ui->label_pause_resume),
                       static_cast<QWidget *>(ui->label_mute), static_cast<QWidget *>(ui->btn_start_end),
                       static_cast<QWidget *>(ui->btn_pause_resume), static_cast<QWidget *>(ui->btn_mute),
                       static_cast<QWidget *>(ui->btn_OK)})
        dialogframe::setFontPixels(w, s, 14);
    dialogframe::setFontPixels(ui->label_to_default, s, 12);
    dialogframe::setFontPixels(ui->label_title, s, 19);
    const int rowHeight = int(s * 26);
    for (QWidget *w : {static_cast<QWidget *>(ui->widget_shortcut_title), static_cast<QWidget *>(ui->widget_bottom),
                       static_cast<QWidget *>(ui->btn_start_end), static_cast<QWidget *>(ui->btn_pause_resume),
                       static_cast<QWidget *>(ui->btn_mute)})
        w->setFixedHeight(rowHeight);
    // A label wrapped to more lines takes its height from the gaps, never from a button.
    for (QWidget *w : {ui->widget_start, ui->widget_pause, ui->widget_mute})
        w->setMinimumHeight(rowHeight);

    // The hot keys are grabs on the X server, which on a Wayland desktop
    // (its Xwayland) hears keys only while one of its windows has them; no
    // desktop portal offers global shortcuts in their place.
    const bool wayland = platform::screenThroughDesktop();
    ui->label_wayland->setVisible(wayland);
    // The font and the margins must be set before heightForWidth is asked, because both enter into
    // the wrapped height. The dialog then grows by just that height, measured at the width inside
    // the shadow bands on both sides, so the rows above keep their room.
    if (wayland) {
        dialogframe::setFontPixels(ui->label_wayland, s, 12);
        const int side = int(s * 16);
        ui->label_wayland->setContentsMargins(side, int(s * 10), side, 0);
        const int contentWidth = width() - 2 * dialogframe::kShadowBand;
        resize(width(), height() + ui->label_wayland->heightForWidth(contentWidth));
    }

    setShortcutKey();
    connect(ui->label_to_default, &ClickableLabel::clicked, this, &DialogShortcut::toDefault);
    connect(&keyDialog, &DialogGetShorCut::signalAccept, this, &DialogShortcut::changeShortcutKey);
}

DialogShortcut::~DialogShortcut()
{
    delete ui;
}

void DialogShortcut::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

// Expects the three shortcut pointers to be null, as at construction or after clearShortcutKey: it
// overwrites them without deleting, and an earlier object would stay alive as a child of the
// dialog with its key still registered.
void DialogShortcut::setShortcutKey()
{
    struct Row {
        QString key;
        QPushButton *button;
        // The address of the member, not its value, so that the loop can store the new object in
        // the right one of the three.
        QxtGlobalShortcut **shortcut;
        void (DialogShortcut::*slot)();
    };
    const Row rows[] = {
        {getCastShortcut(), ui->btn_start_end, &castShortcut, &DialogShortcut::shortCutKeyStartCast},
        {getPauseCastShortcut(), ui->btn_pause_resume, &pauseShortcut, &DialogShortcut::shortCutKeyPauseCast},
        {getMuteShortcut(), ui->btn_mute, &muteShortcut, &DialogShortcut::shortCutKeyMute},
    };
    for (const Row &row : rows) {
        // "NONE" is the stored word for no key and is compared untranslated; only the button shows
        // the translation. The pointer stays null, which clearShortcutKey skips.
        if (row.key == QLatin1String("NONE")) {
            row.button->setText(tr("NONE"));
            continue;
        }
        row.button->setText(row.key);
        *row.shortcut = new QxtGlobalShortcut(QKeySequence(row.key, QKeySequence::NativeText), this);
        connect(*row.shortcut, &QxtGlobalShortcut::activated, this, row.slot);
    }
}

void DialogShortcut::clearShortcutKey()
{
    for (QxtGlobalShortcut **shortcut : {&castShortcut, &pauseShortcut, &muteShortcut}) {
        if (!*shortcut)
            continue;
        // The null slot drops whichever of the three slots this shortcut was connected to, so the
        // loop need not know which.
        disconnect(*shortcut, &QxtGlobalShortcut::activated, this, nullptr);
        delete *shortcut;
        *shortcut = nullptr;
    }
}

void DialogShortcut::openKeyDialog(int action, const QString &key)
{
    // One key dialog serves all three rows, so the row being edited is remembered here until
    // changeShortcutKey picks the setting by it: 0 cast, 1 pause, 2 mute.
    editingAction = action;
    // Centres the key dialog over this one: at x 200 with widths 600 and 400 it lands at 200 + 100
    // = 300.
    keyDialog.move(x() + (width() - keyDialog.width()) / 2, y() + (height() - keyDialog.height()) / 2);
    keyDialog.setShortcutText(key == QLatin1String("NONE") ? tr("NONE") : key);
    keyDialog.setModal(true);
    keyDialog.show();
}

void DialogShortcut::on_btn_start_end_clicked()
{
    openKeyDialog(0, getCastShortcut());
}

void DialogShortcut::on_btn_pause_resume_clicked()
{
    openKeyDialog(1, getPauseCastShortcut());
}

void DialogShortcut::on_btn_mute_clicked()
{
    openKeyDialog(2, getMuteShortcut());
}

void DialogShortcut::changeShortcutKey()
{
    const QString key = keyDialog.getShortcutKey();
    LOG_DEBUG().noquote() << " action " << editingAction << " key " << key;
    switch (editingAction) {
    case 0:
        saveCastShortcut(key);
        break;
    case 1:
        savePauseCastShortcut(key);
        break;
    case 2:
        saveMuteShortcut(key);
        break;
    default:
        break;
    }
    // All three are registered anew, not just the edited one. The old ones must go first, so that
    // a key moved from one action to another is free when it is registered again.
    clearShortcutKey();
    setShortcutKey();
}

void DialogShortcut::toDefault()
{
    LOG_DEBUG() << "DialogShortcut::toDefault";
    // The defaults are written to the settings before the rebuild, since setShortcutKey takes its
    // keys from there. Keys set by the user are overwritten without a question.
    saveCastShortcut(QStringLiteral("Ctrl+E"));
    savePauseCastShortcut(QStringLiteral("Ctrl+P"));
    saveMuteShortcut(QStringLiteral("Ctrl+Alt+M"));
    clearShortcutKey();
    setShortcutKey();
}

void DialogShortcut::shortCutKeyStartCast()
{
    LOG_DEBUG() << "DialogShortcut::shortCutKeyStartCast";
    emit signal_start_cast();
}

void DialogShortcut::shortCutKeyPauseCast()
{
    LOG_DEBUG() << "DialogShortcut::shortCutKeyPauseCast";
    emit signal_pause_cast();
}

void DialogShortcut::shortCutKeyMute()
{
    LOG_DEBUG() << "DialogShortcut::shortCutKeyMute";
    emit signal_mute();
}

// OK has nothing to save: each change was stored and registered when the key dialog was accepted,
// so closing with reject undoes nothing either.
void DialogShortcut::on_btn_OK_clicked()
{
    accept();
}

void DialogShortcut::on_btn_close_clicked()
{
    reject();
}
