/*
 * Guides typing across four validated entries through one shared key filter. The filter acts
 * before the entry has the key: separators and cursor keys move the focus straight away, while
 * other keys are announced by a signal whose queued slot looks at the text afterwards and decides
 * whether the octet is full. Both find the neighbouring entry by its place in the list.
 */
#include "widgets/IPCtrl.h"
#include "ui_IPCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

IPCtrl::IPCtrl(QWidget *parent) : QFrame(parent), ui(new Ui::IPCtrl)
{
    ui->setupUi(this);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);

    octets = {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3, ui->lineEdit_4};
    // Checked at every keystroke: "25" may grow to "250", but "256" and "01" are refused.
    const QRegularExpression octet(QStringLiteral("^(0|[1-9]|[1-9][0-9]|1[0-9][0-9]|2([0-4][0-9]|5[0-5]))$"));
    for (QLineEdit *edit : octets) {
        edit->installEventFilter(this);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        QFont font = edit->font();
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        edit->setFont(font);
        edit->setValidator(new QRegularExpressionValidator(octet, edit));
    }
    connect(this, &IPCtrl::signalTextChanged, this, &IPCtrl::slotTextChanged, Qt::QueuedConnection);
}

IPCtrl::~IPCtrl()
{
    delete ui;
}

QString IPCtrl::addressText() const
{
    QStringList parts;
    for (const QLineEdit *edit : octets) {
        // "NULL" is ordinary text, so callers must compare with it; isEmpty() and isNull() are
        // both false.
        if (edit->text().isEmpty())
            return QStringLiteral("NULL");
        parts << edit->text();
    }
    return parts.join(QLatin1Char('.'));
}

void IPCtrl::clearAddress()
{
    for (QLineEdit *edit : octets)
        edit->clear();
    octets.first()->setFocus();
}

void IPCtrl::focusNextOctet(int index)
{
    if (index >= octets.size() - 1)
        return;
    QLineEdit *next = octets[index + 1];
    next->setFocus(Qt::OtherFocusReason);
    next->setCursorPosition(0);
    // Selected, so the first digit typed replaces the old octet.
    next->selectAll();
}

void IPCtrl::focusPreviousOctet(int index)
{
    if (index <= 0)
        return;
    QLineEdit *previous = octets[index - 1];
    previous->setFocus();
    previous->setCursorPosition(previous->text().size());
}

bool IPCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // A watched object that is no line edit casts to null, which the list does not hold, giving
    // -1.
    const int index = octets.indexOf(qobject_cast<QLineEdit *>(watched));
    if (index >= 0 && event->type() == QEvent::KeyPress) {
        QLineEdit *edit = octets[index];
        const QString text = edit->text();
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Comma:
        case Qt::Key_Period:
            if (!text.isEmpty())
                focusNextOctet(index);
            break;
        case Qt::Key_0:
            if (text.isEmpty() || text == QLatin1String("0")) {
                // The entry still receives this 0, but its validator refuses "00", so the octet
                // stays "0".
                edit->setText(QStringLiteral("0"));
                focusNextOctet(index);
            }
            emit signalTextChanged(edit);
            break;
        case Qt::Key_Backspace:
            // The key goes on to the entry it was typed in, so the previous octet loses no digit.
            if (text.isEmpty() || edit->cursorPosition() == 0)
                focusPreviousOctet(index);
            break;
        case Qt::Key_Left:
            if (edit->cursorPosition() == 0)
                focusPreviousOctet(index);
            break;
        case Qt::Key_Right:
            if (text.isEmpty() || edit->cursorPosition() == text.size())
                focusNextOctet(index);
            break;
        default:
            emit signalTextChanged(edit);
            break;
        }
    }
    // Never consumed: the entry still handles the key after the move.
    return QFrame::eventFilter(watched, event);
}

void IPCtrl::slotTextChanged(QLineEdit *edit)
{
    const int index = octets.indexOf(edit);
    if (index < 0 || index == octets.size() - 1)
        return;
    const QString text = edit->text();
    // With "19" and a typed 2 the text is "192" with the cursor at its end, so the focus moves;
    // "10" stays, as it may still become "100".
    if ((text.size() == 3 && edit->cursorPosition() == text.size()) || text == QLatin1String("0")) {
        QLineEdit *next = octets[index + 1];
        next->setFocus(Qt::OtherFocusReason);
        next->selectAll();
    }
}
