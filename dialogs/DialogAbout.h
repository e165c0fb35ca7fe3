#pragma once
// DialogAbout: the about box. Shows the product's logo and name and this
// client's version ("v7.6.0807" in English, from app/clientversion.h), and a
// Check Update button; close and Escape only hide it.
//
// The main window owns one, built without a parent:
//
//   connect(&about, &DialogAbout::updtateClickSignal, main, &VimblyClientMain::checkUpdateEvent);
//   // from the menu (showAboutDialog):
//   about.move(dialogPos(&about));
//   about.setModal(true);
//   about.show();
//   // when a new version is announced (UpdateManager::signalNewVersion):
//   about.hide();
//
// Check Update only emits updtateClickSignal: the dialog stays open, and the
// window decides whether to check (not while a start-up address is pending).

#include <QDialog>

namespace Ui {
class DialogAbout;
}

class DialogAbout : public QDialog {
    Q_OBJECT
public:
    explicit DialogAbout(QWidget *parent = nullptr);
    ~DialogAbout() override;

signals:
    void updtateClickSignal();

public slots:
    void on_btn_close_clicked();
    void on_btn_update_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogAbout *ui;
};
