#pragma once
// One row of the connect-history popup: "ip (name)", or "ip " without a name,
// cut with an ellipsis to the row's width.

#include "mainwindow/IPConnectDataHelper.h"

#include <QWidget>

namespace Ui {
class IPConnectHistoryItem;
}

class IPConnectHistoryItem : public QWidget {
    Q_OBJECT
public:
    IPConnectHistoryItem(QWidget *parent, const IPConnectData &data);
    ~IPConnectHistoryItem() override;

    static QString rowText(const IPConnectData &data);
    QString shownText() const;

private:
    Ui::IPConnectHistoryItem *ui;
    float m_scale = 1.0f;
};
