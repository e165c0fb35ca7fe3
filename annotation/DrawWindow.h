#pragma once
// DrawWindow: the older annotation overlay, a frameless, translucent,
// stay-on-top window the size of the whole primary screen, with a
// ScribbleArea as its canvas and the floating DrawControlSimpleDialog for
// pen, clear and close. It never closes by a close request or a key; it hides
// through open_click()/close_click()/Close_All()/hideAll() and stays for the
// next open_click(). UI thread only.

#include <QColor>
#include <QMainWindow>

class DrawControlSimpleDialog;
class ScribbleArea;

class DrawWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DrawWindow(QWidget *parent = nullptr);
    ~DrawWindow() override;

    // Clears and hides the window and the pen strip, without a signal.
    void hideAll();

    ScribbleArea *canvas() const { return scribbleArea; }
    DrawControlSimpleDialog *penDialog() const { return dialog; }

signals:
    void signalClose();

public slots:
    void open_click();
    void Close_All();
    void close_click();
    void penColor(QColor colour);
    void penWidth(int width);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    ScribbleArea *scribbleArea = nullptr;
    DrawControlSimpleDialog *dialog = nullptr;
};
