#pragma once
// desktop_preview_toolbar: the narrow column of picture buttons (home, back,
// draw, clear, close) at the right edge of both preview windows. Each click
// becomes one menu code on onMenuClicked; the windows act on the codes
// (PreviewMenuCode) alike. The draw button's check mark follows whether the
// drawing layer is open; setDrawChecked sets it without emitting anything.

#include <QWidget>

namespace Ui {
class desktop_preview_toolbar;
}

// One bit each.
enum PreviewMenuCode {
    PreviewMenuBack = 1,
    PreviewMenuHome = 2,
    PreviewMenuHideToolBar = 4,
    PreviewMenuDrawOn = 8,
    PreviewMenuDrawOff = 16,
    PreviewMenuClear = 32,
};

class desktop_preview_toolbar : public QWidget {
    Q_OBJECT
public:
    explicit desktop_preview_toolbar(QWidget *parent = nullptr);
    ~desktop_preview_toolbar() override;

    // 8 checks the draw button, 16 unchecks it, anything else does nothing.
    void setDrawChecked(int code);
    bool isDrawChecked() const;
    // The buttons, for the windows' tests.
    QWidget *button(PreviewMenuCode code) const;

signals:
    void onMenuClicked(int code);

private slots:
    void onClicked();
    void on_btnDraw_clicked(bool checked);

private:
    Ui::desktop_preview_toolbar *ui;
};
