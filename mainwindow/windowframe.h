#pragma once
// WindowFrame: the main window's own frame, as no window manager draws one.
// The window is frameless: it is sized from the screen, dragged by its panel
// with the left button, draws its own soft shadow (or a plain frame where no
// compositing manager lets it see through) and keeps a transparent strip of
// 150 x scale pixels below the panel. Its dialogs are placed on it, kept
// transient for it and above it.
//
// Use (UI thread; the frame is a member of the window and never outlives it):
//   WindowFrame frame(window);
//   frame.install();
//   float scale = frame.fitToScreen();
//   frame.pressed(event); frame.moved(event); frame.released();
//   dialog->move(frame.dialogPos(dialog));
#include <QObject>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QtGlobal>

#include <initializer_list>

class QMouseEvent;
class QWidget;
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
    // Shows the window in front, with those of the dialogs that are shown
    // above it; the last shown modal one of them has the focus, else the window.
    void raiseToTop(std::initializer_list<QWidget *> keptAbove) const;
    // Marks a dialog as transient for the window (before it shows); when a
    // modal one hides, the window takes the focus back.
    void makeTransient(QWidget *dialog);
    // Raises a shown dialog above the window, at once; a modal one takes the focus.
    static void keepAbove(QWidget *dialog);
    // With the extended screen on, a window left beyond the primary screen comes back to its centre.
    void moveIntoScreen() const;
    // A modal dialog opened before the window was shown would lie under it.
    void raiseModalAbove() const;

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
    void giveFocusBack(const QWidget *dialog) const;

    QWidget *m_window;
    QWidget *m_popup = nullptr;
    float m_scale = 1.0f;
    int m_bottomMargin = 150;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
