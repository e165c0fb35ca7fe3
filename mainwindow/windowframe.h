#pragma once
// WindowFrame: the main window's own frame, as no window manager draws one.
// The window is frameless: it is sized from the screen, dragged by its panel
// with the left button, draws its own soft shadow (or a plain frame where no
// compositing manager lets it see through) and keeps a transparent strip of
// 150 x scale pixels below the panel. Its dialogs are placed on it, kept
// transient for it and above it.
//
// The keys: a dialog takes them when it shows only while this program is
// active or when the user opened it (userOpens: a click, a hot key, the
// start-up); otherwise it shows above the window and leaves them where they
// are. A modal dialog that hides gives them back to the window only when it
// held them; one that took them where the focus followed the pointer lets
// it follow the pointer again. The window itself, restored or raised by
// something the user did not ask for, comes to the front without the keys
// unless this program had them; where the focus follows the pointer,
// nothing shown unasked goes above another program's window under it.
// Whenever the X focus is on the window and no modal dialog is shown, the
// toolkit counts the window active.
//
// Use (UI thread; the frame is a member of the window and never outlives it):
//   WindowFrame frame(window);
//   frame.install();
//   float scale = frame.fitToScreen();
//   frame.makeTransient(dialog);           // once for each dialog, before it shows
//   frame.pressed(event); frame.moved(event); frame.released();
//   dialog->move(frame.dialogPos(dialog));
//   frame.userOpens(dialog);               // before a showing the user asked for
//   dialog->show();
#include "platform/windowstacking.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QVector>
#include <QtGlobal>

#include <functional>

class QMouseEvent;
class QTimer;
class QWidget;
class QWindow;
namespace Ui {
class VimblyClientMain;
}

// The hidden log-folder gesture: presses less than 500 ms apart count up, a
// longer pause starts again at 0; the tenth count opens the folder and
// restarts. The first press of the process counts 1.
struct LogGesture {
    int count = 0;
    qint64 lastMs = 0;
    bool started = false;
    // One press at nowMs; true when the folder is to be opened.
    bool press(qint64 nowMs);
};

class WindowFrame : public QObject {
public:
    explicit WindowFrame(QWidget *window) : m_window(window) {}

    // Frameless and on top, its shape following the panel (and the popup, once followed).
    void install();
    // A popup whose card may hang over the strip below; the shape follows it.
    void followPopup(QWidget *popup);

    // The designed size for a screen whose longer side is longerSide.
    static QSize designedSize(int longerSide);
    // Sizes the window for its screen; returns the scale of every design value.
    float fitToScreen();
    // The panel's fonts and button sizes at the scale.
    void layOutPanel(Ui::VimblyClientMain *ui) const;

    // Centred across, and vertically in the window less its transparent strip.
    QPoint dialogPos(const QWidget *dialog) const;
    // Shows the window in front with its shown dialogs above it. The last
    // shown modal dialog, else the window, takes the keys when this program
    // is active or the user asked for it; where the focus follows the
    // pointer onto one of this program's windows, the window keeps it so.
    // Unasked, where the focus follows the pointer, none of them goes above
    // another program's window under the pointer.
    void raiseToTop(bool userAsked);
    // Shows the window normally. A window manager gives the keys to a window
    // restored from its icon (to its modal dialog, if one is shown): without
    // takeKeys, the window and its dialogs ask for none until the window
    // manager has shown them again.
    void showNormal(bool takeKeys);
    // A cast has started, or the session has ended: the restores of the
    // next loss count their bound afresh.
    void restoreBoundAfresh();
    // Makes a dialog the window shows over itself transient for the window
    // and watches it. Once, before it first shows: the window's native
    // window is made then, whether the window is shown or not.
    void makeTransient(QWidget *dialog);
    // The dialog's next showing is the user's: it takes the keys.
    void userOpens(QWidget *dialog);
    // Raises a shown dialog above the window, at once; a modal one takes the
    // keys as its showing may.
    void keepAbove(QWidget *dialog);
    // The window is being shown: the dialogs shown before it are made
    // transient anew once it is mapped (a window manager links a transient
    // only to a window it manages) and raised above it.
    void windowShown();
    // With the extended screen on, a window left beyond the primary screen comes back to its centre.
    void moveIntoScreen() const;

    // One press of the gesture; true when it opened the log folder.
    static bool checkLogGesture();
    static void openLogFolder();

    // The drag by the panel.
    void pressed(QMouseEvent *event);
    void moved(QMouseEvent *event);
    void released() { m_dragging = false; }

    void paint() const;
    // What the window shows where no compositing manager lets its strip be
    // clear: the panel with its frame, and the popup's card over the strip.
    QRegion visibleShape() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Watched {
        QPointer<QWidget> dialog;
        QPointer<QWindow> native;
        bool userOpened = false; // this showing (or the next) is the user's
        bool heldKeys = false;   // it had them at some point of this showing
        bool quiet = false;      // shown without the keys, not yet mapped
        bool fromPointerRoot = false; // it took them where the focus followed the pointer
        platform::InputFocus keysBefore; // where they were when it showed quietly
        quint64 shownAt = 0;
    };
    Watched *watched(const QObject *object);
    const Watched *watched(const QObject *object) const;
    bool takesKeys(const Watched &w) const;
    // Why a window asks for no keys for now; it asks again once no reason is left.
    enum NoKeysReason { ShowingQuietly = 1, UntilShown = 2, WhileRaising = 4 };
    void askNoKeys(QWindow *window, NoKeysReason reason, bool on);
    // What a hidden window no longer waits for.
    void forgetNoKeys(QWindow *window);
    // Raises the windows (raise does it) without their asking for the keys:
    // a window manager may take the raise of a window that takes input for a
    // request to focus it. Without one, only the raise. Where the focus
    // follows the pointer and another program's window is under it, they go
    // no higher than directly below that window.
    void raiseWithoutKeys(const QVector<QWidget *> &widgets, const std::function<void()> &raise);
    // The window and its shown dialogs (and dialog), in their order, directly
    // below another program's window under the pointer; false where there is none.
    bool stackBelowPointerWindow(const QWidget *dialog = nullptr);
    void askNoKeysUntilShown(const QVector<QWindow *> &windows);
    void waitUntilShown();
    void askKeysAgain();
    // The toolkit may have missed the FocusIn of the window's keys (one that
    // came while a modal dialog blocked it is handed to the dialog, which may
    // be hiding): checked once what the server sent meanwhile is handled.
    void checkActiveSoon();
    void checkActive();
    void dialogShowing(Watched &w);
    void dialogMapped(Watched &w);
    void dialogHidden(Watched &w);
    void settle(QWidget *dialog);
    void giveFocusBack(const QWidget *dialog) const;
    // The shown dialogs, the first shown first.
    QVector<QWidget *> shownDialogs() const;

    QWidget *m_window;
    QVector<Watched> m_dialogs;
    struct NoKeys {
        QPointer<QWindow> window;
        int reasons = 0;
    };
    QVector<NoKeys> m_noKeys;
    // Raises without the keys that the window manager has not handled yet.
    int m_raisesPending = 0;
    QTimer *m_shownWatch = nullptr;
    // The bound of this loss's first restore; forever until it comes.
    QDeadlineTimer m_shownBy{QDeadlineTimer::Forever};
    static constexpr int kShownBoundMs = 5000;
    quint64 m_showings = 0;
    QWidget *m_popup = nullptr;
    float m_scale = 1.0f;
    int m_bottomMargin = 150;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
