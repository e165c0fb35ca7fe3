#pragma once
// IPCtrl: four one-octet entries with dots between them for typing an IPv4
// address. Each entry takes a number from 0 to 255 without leading zeros;
// the keys move between the octets the way an address field is expected to:
// three digits, a "0", a dot or Right at the end go on to the next octet,
// Backspace or Left at the start go back. Nothing in the program shows it
// (the device pages take typed addresses through MyLineEdit).
//
//   IPCtrl *ip = new IPCtrl(parent);
//   ip->addressText();   // "192.168.1.20", or "NULL" while an octet is empty
//   ip->clearAddress();  // all empty, the first octet focused

#include <QFrame>
#include <QList>
#include <QString>

class QLineEdit;

namespace Ui {
class IPCtrl;
}

class IPCtrl : public QFrame {
    Q_OBJECT
public:
    explicit IPCtrl(QWidget *parent = nullptr);
    ~IPCtrl() override;

    // The octets joined by ".", or "NULL" when any of them is empty.
    QString addressText() const;
    void clearAddress();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // From the key filter, before the key reaches the entry; the queued slot
    // then sees the text the key made.
    void signalTextChanged(QLineEdit *edit);

public slots:
    void slotTextChanged(QLineEdit *edit);

private:
    void focusNextOctet(int index);
    void focusPreviousOctet(int index);

    Ui::IPCtrl *ui;
    QList<QLineEdit *> octets;
};
