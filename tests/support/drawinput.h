#pragma once
// The pen on the annotation overlay as a user moves it, and the save
// dialog it opens answered, for the tests of the board.

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace drawinput {

inline void send(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button stroke in ten moves; finish: released at its end.
inline void stroke(QWidget *w, const QPoint &from, const QPoint &to, bool finish = true)
{
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        send(w, QEvent::MouseMove, from + (to - from) * i / 10, Qt::NoButton, Qt::LeftButton);
    if (finish)
        send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Answers the next save dialog: choose target, or cancel when it is empty;
// *opened counts the dialogs.
inline void answerSaveDialog(const QString &target, int *opened)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, target, opened] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        ++*opened;
        poll->stop();
        poll->deleteLater();
        if (target.isEmpty()) {
            dlg->reject();
        } else {
            dlg->selectFile(target);
            QMetaObject::invokeMethod(dlg, "accept");
        }
    });
    poll->start(20);
}

} // namespace drawinput
