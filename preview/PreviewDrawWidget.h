#pragma once
// PreviewDrawWidget: the drawing layer laid over a preview window's picture,
// hidden while drawing is off. Its canvas (ScribbleAreaV1) fills it, draws
// the strokes locally and sends them through the window's command channel.
// The window shows it (menu code 8), hides it (hideAndReset), erases it
// (clearDrawing, which tells the receiver too) and detaches it from a
// channel that is about to go (clearAndDetach). Every resize erases the
// local drawing without telling the receiver.

#include <QWidget>

namespace Ui {
class PreviewDrawWidget;
}
class ScribbleAreaV1;
class desktop_eventhelper;

class PreviewDrawWidget : public QWidget {
public:
    explicit PreviewDrawWidget(QWidget *parent = nullptr);
    ~PreviewDrawWidget() override;

    void setEventHelper(desktop_eventhelper *channel);
    void hideAndReset();
    void clearDrawing();
    void clearAndDetach();
    ScribbleAreaV1 *canvas() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::PreviewDrawWidget *ui;
    desktop_eventhelper *m_channel = nullptr;
};
