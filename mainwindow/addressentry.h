#pragma once
// The address entry that both device pages share: the field, its enter
// button and the "Input cannot be empty!" line. It upper-cases what is typed,
// asks ConnectServerHelper for the history popup for what the user types in
// the field (and as the user clicks or tabs into it), and submits the text to
// ConnectServerHelper::on_btn_enter_clicked.
// The page keeps its own slots (textChangeEvent, on_btn_enter_clicked, ...)
// and forwards them here.

#include <QString>

class MyLineEdit;
class QKeyEvent;
class QLabel;
class QPushButton;

class AddressEntry {
public:
    // pageName names the page in the debug lines ("DevicesWidget").
    AddressEntry(const char *pageName, MyLineEdit *field, QLabel *emptyLabel, QPushButton *enterButton);

    void textChanged(const QString &text);
    void focusChanged(bool focusIn);
    void submit();
    // The page's Return key: true when it was handled.
    bool returnPressed(QKeyEvent *event);
    void clearInput();
    void focusInput();
    void submitAddress(const QString &ip);

    // True while a field hands its text to ConnectServerHelper, whose
    // connecttingSignal comes within that call: the attempt is the field's.
    static bool submitting();

private:
    const char *m_pageName;
    MyLineEdit *m_field;
    QLabel *m_emptyLabel;
    QPushButton *m_enterButton;
};
