#pragma once
// Real pointer events on the test's X server, through XTest: they reach the
// program as any user's would. Outcomes are waited for by the tests; an
// EventCounter tells when the program has handled a press or a release.

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include "tests/support/x11undef.h"

namespace xmouse {

inline void moveTo(const QPoint &p)
{
    XTestFakeMotionEvent(QX11Info::display(), -1, p.x(), p.y(), 0);
    XFlush(QX11Info::display());
}

inline void button(unsigned int b, bool down)
{
    XTestFakeButtonEvent(QX11Info::display(), b, down ? True : False, 0);
    XFlush(QX11Info::display());
}

inline void click(const QPoint &p, unsigned int b = 1)
{
    moveTo(p);
    button(b, true);
    button(b, false);
}

// Counts the events of one type that reach target (installed as its filter).
class EventCounter : public QObject {
public:
    EventCounter(QObject *target, QEvent::Type type) : type(type) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == type)
            ++count;
        return false;
    }

private:
    QEvent::Type type;
};

} // namespace xmouse
