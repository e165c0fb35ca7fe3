#pragma once
// DialogSaveFile: the offer of a file a receiver sends. This build has only
// its face toward the main window: every offer is declined (exec answers 0
// at once) and no path is ever chosen.

#include <QDialog>
#include <QString>

class DialogSaveFile : public QDialog {
    Q_OBJECT
public:
    explicit DialogSaveFile(QWidget *parent = nullptr);
    ~DialogSaveFile() override;

    void showMessage(QString receiverName, QString fileName);
    int exec() override;
    QString getSavePath() const { return QString(); }
};
