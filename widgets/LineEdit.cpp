/*
 * Lifts read-only just around the base key handler, which would otherwise refuse typed text, and
 * restores it right after.
 */
#include "widgets/LineEdit.h"

#include <QKeyEvent>

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setAlignment(Qt::AlignCenter);
}

LineEdit::~LineEdit() = default;

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace)
        emit keyBackSpace();
    setReadOnly(false);
    QLineEdit::keyPressEvent(event);
    setReadOnly(true);
}
