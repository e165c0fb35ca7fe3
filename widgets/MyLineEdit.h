#pragma once
// MyLineEdit: the single-line entry of the device pages and of the preview
// windows. It reports focus changes before the normal focus handling and,
// after the normal key handling and only while visible, three keys as the
// receiver's key codes: Backspace and Delete as 67, Return as 66.
//
//   connect(edit, &MyLineEdit::focusChangeSignal, page, &Page::lineEditFocusChangeEvent);
//   connect(edit, &MyLineEdit::keyPressSignal, preview, &Preview::sendKey);  // 66 / 67
//
// The entry changes no text itself (upper-casing is the device pages' job).
// focusInReason tells, while focusChangeSignal(true) is handled, why it took
// the focus: the user's click or Tab, or the program.

#include <QLineEdit>

class MyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MyLineEdit(QWidget *parent = nullptr);
    ~MyLineEdit() override;

    static const int kKeyEnter = 66;
    static const int kKeyDelete = 67;

    // Why it last took the focus.
    Qt::FocusReason focusInReason() const { return m_focusInReason; }

signals:
    void focusChangeSignal(bool focusIn);
    void deleteButtonPressSignal(); // declared for forms; never emitted
    void keyPressSignal(int code);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Qt::FocusReason m_focusInReason = Qt::OtherFocusReason;
};
