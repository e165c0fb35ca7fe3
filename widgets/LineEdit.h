#pragma once
// LineEdit: a centred single-line entry of an older connect screen that
// reports every Backspace. It is read-only except while it handles a key, so
// typed keys (paste included) edit the text while mouse editing, the context
// menu's edit actions and input-method composition stay refused. Nothing in
// the program builds one (the device pages use MyLineEdit).

#include <QLineEdit>

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget *parent = nullptr);
    ~LineEdit() override;

signals:
    // Before the key is handled, once per press (auto-repeat included).
    void keyBackSpace();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
