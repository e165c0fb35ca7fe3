#pragma once
// The no-receiver page, shown while the list is empty: a searching
// animation, a hint to join the receiver's network, the network's name and
// the same address entry as the device-list page. Without a network the entry
// row and the hint are hidden and the network text turns red.

#include <QWidget>

#include <memory>

namespace Ui {
class DevieceNotFoundWidget;
}
class AddressEntry;
class QMovie;

class DevieceNotFoundWidget : public QWidget {
    Q_OBJECT
public:
    explicit DevieceNotFoundWidget(QWidget *parent = nullptr);
    ~DevieceNotFoundWidget() override;

    void setScale(float scale);
    void setNetworkText(QString text);
    void setNetworkOk(bool ok);
    void clearInput();
    void focusInput();
    void submitAddress(QString ip);

    QMovie *findingMovie() const { return m_movie; }

signals:
    void showHistorySignal(bool show);

private slots:
    void textChangeEvent(QString name);
    void lineEditFocusChangeEvent(bool focusIn);
    void on_btn_enter_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::DevieceNotFoundWidget *ui;
    float m_scale = 1.0f;
    QMovie *m_movie = nullptr;
    std::unique_ptr<AddressEntry> m_entry;
};
