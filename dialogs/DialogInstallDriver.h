#pragma once
// The dialog that says the extended screen needs its driver installed, and
// the check that decides it. The main window keeps one (hidden) and asks
// needInstallDriver when the user picks the extended screen: when it is true
// the whole screen is shared instead and logInstallerPath is called. Nothing
// here installs or starts anything.
//
// A frameless tool window with a soft shadow drawn round a white panel;
// its size follows the screen's longer side (sizeFor).

#include <QDialog>
#include <QSize>

namespace Ui {
class DialogInstallDriver;
}

class DialogInstallDriver : public QDialog {
    Q_OBJECT
public:
    explicit DialogInstallDriver(QWidget *parent = nullptr);
    ~DialogInstallDriver() override;

    // True when the extended screen's setup is missing here.
    bool needInstallDriver();
    // Logs where the installer would be; starts nothing.
    void logInstallerPath();

    // The dialog's size and its texts' pixel size for a screen whose longer side is longer.
    static void sizeFor(int longer, QSize *size, int *pixelSize);

private slots:
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_close_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogInstallDriver *ui;
};
