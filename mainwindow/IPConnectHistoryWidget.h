#pragma once
// The connect-history popup under the address entry of the device pages: a
// white card with a soft shadow listing the remembered addresses that start
// with the typed text. A child of the main window, which places it, shows it
// through updateData and hides it.

#include <QWidget>

namespace Ui {
class IPConnectHistoryWidget;
}
class QListWidgetItem;
class IPConnectHistoryListView;

class IPConnectHistoryWidget : public QWidget {
    Q_OBJECT
public:
    explicit IPConnectHistoryWidget(QWidget *parent = nullptr);
    ~IPConnectHistoryWidget() override;

    // Nothing at all with an empty history; otherwise the rows for prefix,
    // hidden when none matches, else sized to them and shown.
    void updateData(QString prefix);
    IPConnectHistoryListView *listView() const;

signals:
    void ipClickSignal(QString ip);

private slots:
    void onItemClickedEvent(QListWidgetItem *item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::IPConnectHistoryWidget *ui;
    float m_scale = 1.0f;
};
