#pragma once
// RemoteDesktopToolBar: the older right-edge strip's vertical bar of three buttons,
// reporting onMenuClicked(code): 4 close, 8 draw switched on, 16 draw
// switched off, 32 clear. Its draw button is unchecked after construction and on every show.
// UI thread only.

#include <QWidget>

namespace Ui {
class RemoteDesktopToolBar;
}

class RemoteDesktopToolBar : public QWidget {
    Q_OBJECT
public:
    explicit RemoteDesktopToolBar(QWidget *parent = nullptr);
    ~RemoteDesktopToolBar() override;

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
    Ui::RemoteDesktopToolBar *ui;
};
