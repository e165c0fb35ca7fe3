/*
 * Runs a full-screen drawing surface that is hidden and reused rather than closed. open_click
 * shows the canvas and the floating pen strip, whose signals come back here as colour, width,
 * clear and close requests. Each way out clears the canvas and hides the window; they differ in
 * whether the strip is hidden too and whether signalClose is emitted.
 */
#include "annotation/DrawWindow.h"
#include "annotation/DrawControlSimpleDialog.h"
#include "annotation/ScribbleArea.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

DrawWindow::DrawWindow(QWidget *parent) : QMainWindow(parent)
{
    scribbleArea = new ScribbleArea(this);
    setCentralWidget(scribbleArea);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        resize(screen->geometry().size());

    dialog = new DrawControlSimpleDialog(this);
    connect(dialog, SIGNAL(SignalClear()), scribbleArea, SLOT(clearImage()));
    connect(dialog, SIGNAL(SignalColor(QColor)), this, SLOT(penColor(QColor)));
    connect(dialog, SIGNAL(SignalValue(int)), this, SLOT(penWidth(int)));
    connect(dialog, SIGNAL(SignalClose()), this, SLOT(close_click()));
    setCursor(QCursor(QPixmap(":/res/pencil2.png"), 0, 17));
}

DrawWindow::~DrawWindow() = default;

void DrawWindow::open_click()
{
    show();
    if (dialog->isHidden()) {
        // The strip sits at 90% of the usable height: 1040 pixels give y = 936. Without a screen
        // it stays at 0.
        int y = 0;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            y = int(0.9 * screen->availableGeometry().height());
        dialog->move(50, y);
        dialog->show();
    }
}

void DrawWindow::Close_All()
{
    if (!dialog->isHidden()) {
        dialog->hideTool();
        dialog->hide();
    }
    scribbleArea->clearImage();
    hide();
    emit signalClose();
}

void DrawWindow::close_click()
{
    scribbleArea->clearImage();
    hide();
    emit signalClose();
}

void DrawWindow::penColor(QColor colour)
{
    // An invalid colour leaves the current pen as it is.
    if (colour.isValid())
        scribbleArea->setPenColor(colour);
}

void DrawWindow::penWidth(int width)
{
    if (width > 0)
        scribbleArea->setPenWidth(width);
}

void DrawWindow::hideAll()
{
    scribbleArea->clearImage();
    hide();
    dialog->hideTool();
    dialog->hide();
}

void DrawWindow::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void DrawWindow::closeEvent(QCloseEvent *event)
{
    // An ignored close event makes close() return false and leaves the window open.
    event->ignore();
}
