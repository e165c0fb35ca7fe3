/*
 * Adds signals around the standard entry's focus and key handling, with the base handlers still
 * doing the editing.
 */
#include "widgets/MyLineEdit.h"

#include <QDebug>
#include <QKeyEvent>

MyLineEdit::MyLineEdit(QWidget *parent) : QLineEdit(parent) {}

MyLineEdit::~MyLineEdit() = default;

void MyLineEdit::focusInEvent(QFocusEvent *event)
{
    // Stored before the signal, so a slot can already ask for the reason.
    m_focusInReason = event->reason();
    emit focusChangeSignal(true);
    QLineEdit::focusInEvent(event);
}

void MyLineEdit::focusOutEvent(QFocusEvent *event)
{
    emit focusChangeSignal(false);
    QLineEdit::focusOutEvent(event);
}

void MyLineEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Runs first, so a slot of keyPressSignal finds the text already edited.
    QLineEdit::keyPressEvent(event);
    // A hidden field (a preview's typing catcher) forwards nothing.
    if (!isVisible()) {
        qDebug() << "the view is not visiable";
        return;
    }
    qDebug() << "the view is  visiable ";
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        emit keyPressSignal(kKeyDelete);
    else if (key == Qt::Key_Return)
        emit keyPressSignal(kKeyEnter);
}
