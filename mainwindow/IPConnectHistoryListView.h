#pragma once
// The rows of the connect-history popup: the remembered receivers whose
// address starts with the typed text, newest first.

#include "mainwindow/IPConnectDataHelper.h"

#include <QListWidget>

class IPConnectHistoryListView : public QListWidget {
    Q_OBJECT
public:
    explicit IPConnectHistoryListView(QWidget *parent = nullptr);
    ~IPConnectHistoryListView() override;

    // Rebuilds the rows from the store for this prefix (case-sensitive; empty
    // lists every record); returns the number of rows.
    int updateData(QString input);
    void addRow(const IPConnectData &data);
    // The address shown at row, or empty outside the rows.
    QString ipAt(int row) const;
    int rowHeight() const { return m_rowHeight; }

    // The records of list to show for input, newest first.
    static QList<IPConnectData> matching(const QList<IPConnectData> &list, const QString &input);

private:
    int m_rowHeight = 30;
    QList<IPConnectData> m_shown;
};
