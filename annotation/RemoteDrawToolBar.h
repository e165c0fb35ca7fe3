#pragma once
// RemoteDrawToolBar: the older right-edge strip's vertical bar of three buttons,
// reporting onMenuClicked(code): 4 close, 8 draw switched on, 16 draw
// switched off, 32 clear. A twin of RemoteDesktopToolBar whose draw button is checked after construction and on every show.
// UI thread only.

#include <QWidget>

namespace Ui {
class RemoteDrawToolBar;
}

class RemoteDrawToolBar : public QWidget {
    Q_OBJECT
public:
    explicit RemoteDrawToolBar(QWidget *parent = nullptr);
    ~RemoteDrawToolBar() override;

    // 16 unchecks the draw button, 8 checks it, other codes nothing.
    void syncDrawButton(int code);
    bool isDrawChecked() const;

signals:
    void onMenuClicked(int code);

public slots:
    void onClicked();
    void on_btnDraw_clicked(bool checked);

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::RemoteDrawToolBar *ui;
};
