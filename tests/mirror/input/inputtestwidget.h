/*
 * Keeps input events as plain SeenEvent values in the order Qt delivers them, so a test can
 * compare them after the QEvent objects are gone. The protected handlers append to seen, and tests
 * read it back through ofType(). Nothing here clears the list, so counts add up over a test.
 */
#pragma once
// A full-screen test window that records the input events it receives.

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QWheelEvent>
#include <QWidget>

struct SeenEvent {
    QEvent::Type type = QEvent::None;
    int key = 0;
    QString text;
    quint32 nativeScanCode = 0;
    Qt::MouseButton button = Qt::NoButton;
    QPoint pos;
    int wheelY = 0;
};

class InputTestWidget : public QWidget {
public:
    InputTestWidget()
    {
        setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        setGeometry(0, 0, 1920, 1080);
        setFocusPolicy(Qt::StrongFocus);
    }
    QList<SeenEvent> seen;

    QList<SeenEvent> ofType(QEvent::Type t) const
    {
        QList<SeenEvent> out;
        for (const SeenEvent &e : seen)
            if (e.type == t)
                out.append(e);
        return out;
    }

protected:
    void keyPressEvent(QKeyEvent *e) override { addKey(e); }
    void keyReleaseEvent(QKeyEvent *e) override { addKey(e); }
    void mousePressEvent(QMouseEvent *e) override { addMouse(e); }
    void mouseReleaseEvent(QMouseEvent *e) override { addMouse(e); }
    void wheelEvent(QWheelEvent *e) override
    {
        SeenEvent s;
        s.type = e->type();
        s.wheelY = e->angleDelta().y();
        seen.append(s);
    }

private:
    void addKey(QKeyEvent *e)
    {
        // Repeats of a held key are left out, so one press and one release give two entries.
        if (e->isAutoRepeat())
            return;
        SeenEvent s;
        s.type = e->type();
        s.key = e->key();
        s.text = e->text();
        s.nativeScanCode = e->nativeScanCode();
        seen.append(s);
    }
    void addMouse(QMouseEvent *e)
    {
        SeenEvent s;
        s.type = e->type();
        s.button = e->button();
        // Screen coordinates; they equal the widget's own because it sits at (0, 0).
        s.pos = e->globalPos();
        seen.append(s);
    }
};
