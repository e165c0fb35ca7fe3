#pragma once
// messageBox: the older about box, a small frameless window with a title
// strip (program icon, product name, close box) over the version, the
// maker's rights notice, its web site and OK. The application style sheet
// paints the strip and the border. OK and the close box close it, and a
// closed box deletes itself. Nothing in the program opens it (the about
// dialog in use is DialogAbout).
//
//   auto *box = new messageBox(parent);
//   box->initText();   // the body; without it the labels stay empty
//   box->show();

#include <QDialog>

namespace Ui {
class messageBox;
}

class messageBox : public QDialog {
    Q_OBJECT
public:
    explicit messageBox(QWidget *parent = nullptr);
    ~messageBox() override;

    // Fills the body: the version, the rights notice naming the maker, and a
    // link to the maker's web site (settings "maker_name", "maker_website").
    void initText();
    void setMiddleText(const QString &text);

    // The fixed size for a primary screen of the given width.
    static QSize sizeForScreenWidth(int screenWidth);

public slots:
    // Connected by name; closing comes from the clicked() connection to close().
    void on_btn_close_clicked();

private:
    Ui::messageBox *ui;
};
