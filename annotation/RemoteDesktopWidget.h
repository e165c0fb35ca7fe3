#pragma once
// RemoteDesktopWidget: the older annotation front end's narrow strip docked
// at the right edge of the primary screen, centred vertically. Its arrow
// button slides a RemoteDesktopToolBar in (200 ms); the bar's close slides
// it out, after which the arrow shows again. Draw on hides the whole strip
// and emits Signal_draw_show(true); draw off shows it again and emits
// Signal_draw_show(false); clear emits Signal_draw_clear(). The arrow is
// shown in ball mode (annotatorPen 1) and hidden in no-ball mode (0) each
// time the strip is shown or hidden. UI thread only.

#include <QPoint>
#include <QWidget>

#include <memory>

class GlobalVarStorage;
class QPropertyAnimation;
class QPushButton;
class RemoteDesktopToolBar;
struct GlobalVar;

class RemoteDesktopWidget : public QWidget {
    Q_OBJECT
public:
    explicit RemoteDesktopWidget(QWidget *parent = nullptr);
    ~RemoteDesktopWidget() override;

    void clearDraw();

    QPushButton *arrowButton() const { return arrow; }
    RemoteDesktopToolBar *toolBar() const { return bar; }
    QPoint toolBarHiddenPos() const { return hiddenPos; }
    QPoint toolBarShownPos() const { return shownPos; }
    float drawScale() const { return scale; }

signals:
    void showSignal(bool show);
    void Signal_draw_clear();
    void Signal_draw_show(bool show);

public slots:
    void showWindow(bool show);
    void showEvent(bool show);
    void showToolBar();
    void hideToolBar();
    void showRightMenu();
    void hideRightMenu();
    void onMenuClicked(int code);

protected:
    using QWidget::showEvent;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();

    QPushButton *arrow = nullptr;
    RemoteDesktopToolBar *bar = nullptr;
    QPropertyAnimation *slideIn = nullptr;
    QPropertyAnimation *slideOut = nullptr;
    QPoint hiddenPos;
    QPoint shownPos;
    GlobalVarStorage *store = nullptr;
    std::shared_ptr<GlobalVar> globalVar;
    float scale = 1.0f;
};
