#pragma once
// The window picker's list page: the window tiles (MirrorItem) in a
// wrapping, left-to-right list, at most one of them checked. The picker
// fills the list; the page removes its items and unchecks tiles.

#include "platform/types.h"

#include <QWidget>

class QListWidget;
namespace Ui {
class WindowMirror;
}

class WindowMirror : public QWidget {
    Q_OBJECT
public:
    explicit WindowMirror(QWidget *parent = nullptr);
    ~WindowMirror() override;

    QListWidget *list = nullptr;

signals:
    // Every tile shown so far is connected to it and deletes itself.
    void signalDeleteItem();

public slots:
    // From a tile's signalWindowSelected: every other tile is unchecked.
    void OnItemSelected(HWND handler);
    // Removes every item, then emits signalDeleteItem (also when empty).
    void OnUpdateWindowList();

private:
    Ui::WindowMirror *ui;
};
