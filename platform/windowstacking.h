#pragma once
// The stacking and the keyboard focus of this program's own windows on the X
// display. Windows are named by their native ids (QWidget::winId).
//
// The toolkit leaves WM_TRANSIENT_FOR off a top-level window of no window
// type (a plain dialog), however its transient parent is set, and writes it
// only when it maps the window; setTransientFor writes it on a window already
// shown, which a window manager reads again (after the owner is managed).

#include <QVector>
#include <QtGlobal>

#include <functional>

class QObject;
class QWindow;

namespace platform {

// Sends what the toolkit has queued for the display at once. Qt sends its
// requests when the UI thread returns to its event loop, so a raise made
// just before the UI thread waits would reach the server only after the
// wait. UI thread only; does nothing without X.
void sendWindowRequests();

// Marks window as transient for owner (WM_TRANSIENT_FOR), and sends it.
void setTransientFor(quintptr window, quintptr owner);

// The window that has the keyboard focus, as the server answers, and where the
// focus goes when it is unmapped. window is 0 for none and 1 for the pointer's
// window (PointerRoot).
struct InputFocus {
    quintptr window = 0;
    int revertTo = 0;
};
InputFocus inputFocus();
// Gives the focus back to what held it; a window gone meanwhile is left alone.
void setInputFocus(const InputFocus &focus);
// Whether the window is one of this program's top-level windows.
bool isOwnWindow(quintptr window);
// Whether the keys are with one of this program's windows, as the server
// says: the toolkit learns that they went to another program only a while
// later. Where the focus follows the pointer (PointerRoot, or the root
// window), the top-level window under the pointer has them. Without X,
// whether the toolkit has a focus window.
bool keysWithThisProgram();
// Whether another program's window has the keys (not this program's, and
// not nobody's), asked the same way.
bool keysWithAnotherProgram();
// Whether the focus follows the pointer: PointerRoot, as the server says.
bool focusFollowsPointer();
// Sets the focus to follow the pointer (PointerRoot) again, unless another
// program has set it on a window of its own meanwhile. The toolkit gives its
// windows the focus reverting to their parent, the root, as they go.
void focusFollowsPointerAgain();
// Where the focus follows the pointer, another program's top-level window
// under the pointer (its frame, under a window manager); 0 when the focus is
// set on a window, or the pointer is over none or over one of this
// program's. A window this program raises above it there takes its keys.
quintptr anotherProgramUnderPointer();
// Stacks the windows, the lowest first, directly below sibling (as
// anotherProgramUnderPointer names it), each directly below the next:
// without a window manager at once, under one as a pager asks it
// (_NET_RESTACK_WINDOW), where it offers that.
void stackBelow(const QVector<quintptr> &windows, quintptr sibling);

// While on, the window asks for no keys: a window manager is told not to
// focus it (WM_HINTS input) and, at its next showing, that it wants none (a
// user time of 0). The toolkit still asks for them for a modal window as it
// is mapped (and for the modal window when one it blocks loses them); a
// window manager refuses, but without one the server gives them, and the
// caller gives them back (inputFocus before, setInputFocus after). Off again
// once it is shown, so that a click focuses it.
void setShownWithoutKeys(QWindow *window, bool on);

// Without a window manager the toolkit gives a modal window the keys itself
// once the server has mapped it, stamped with the latest time it has seen.
// The server refuses a focus request older than the last focus change, so at
// the window's next map the focus is set anew where it already is, with the
// server's time, just before the toolkit asks: it stays there. UI thread.
void keepFocusAtNextMap(QWindow *window);

// Whether the window is mapped and not iconic, as the server has it: a window
// manager that restores a minimised window has handled its map by then.
bool shownByWindowManager(quintptr window);

// Runs done once the window manager has handled every request this program
// has sent so far (it answers a request of its own behind them), or after
// boundMs where it does not answer; at once without one. Never before the
// caller returns. UI thread; done is dropped with context.
void afterWindowManager(QObject *context, std::function<void()> done, int boundMs = 1000);

// The toolkit asks for a modal dialog's keys once the dialog is mapped. A
// window manager may map it only after the toolkit hid it again (a connect
// answered within milliseconds hides the loading dialog before the window
// manager gets to its map); the request then comes back to the toolkit as an
// activation of the hidden dialog (or as its focus, where the window manager
// maps and focuses it all the same), which it takes for the keys while the
// window is not shown. Once installed, a filter drops such an activation and
// focus of one of this program's windows that is not visible, and withdraws
// again a hidden one that the window manager has mapped. It drops too the
// window manager's word that it focused a window (WM_TAKE_FOCUS) when the
// server has the focus elsewhere: the toolkit would count the window active.
// UI thread.
void dropActivationOfHiddenWindows();

// Tells the toolkit that window has the keys, as the server's FocusIn would:
// the server sends none to a window that has the focus already, so a toolkit
// that missed the one it got would never count the window active again.
// Nothing is sent, and false returned, unless the server says the window has
// the focus. UI thread.
bool tellToolkitItHasTheKeys(QWindow *window);

} // namespace platform
