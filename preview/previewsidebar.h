#pragma once
// PreviewSideBar: the right edge of a preview window. An arrow button that can
// be dragged up and down and, when clicked, slides the toolbar in from the
// right; the toolbar slides out again on request. The window connects the
// arrow's click, the toolbar's menu codes and slidOut to its own slots.
// UI thread only.

#include <QObject>
#include <QPoint>

class QEvent;
class QPropertyAnimation;
class QPushButton;
class QWidget;
class desktop_preview_toolbar;

class PreviewSideBar : public QObject {
    Q_OBJECT
public:
    // A press shorter than this is a click; a longer one was a drag.
    static constexpr int kArrowClickMs = 200;

    explicit PreviewSideBar(QWidget *window);

    QPushButton *arrow() const { return m_arrow; }
    desktop_preview_toolbar *toolbar() const { return m_toolbar; }

    // After the window's size changed: the slide's ends follow it, the toolbar
    // is put away and the arrow goes back to the middle of the right edge.
    void layOut();
    // Slides the toolbar in, unless the arrow's last press was a drag.
    void slideIn();
    void slideOut();

signals:
    void slidOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePositions();

    QWidget *m_window;
    QPushButton *m_arrow = nullptr;
    desktop_preview_toolbar *m_toolbar = nullptr;
    QPropertyAnimation *m_showAnimation = nullptr;
    QPropertyAnimation *m_hideAnimation = nullptr;
    QPoint m_hiddenPos;
    QPoint m_shownPos;
    int m_pressScreenY = 0;
    int m_pressY = 0;
    quint32 m_pressTick = 0;
};
