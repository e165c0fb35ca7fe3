#include "dialogs/DialogSaveFile.h"

#include "kits/logger.h"

DialogSaveFile::DialogSaveFile(QWidget *parent) : QDialog(parent) {}

DialogSaveFile::~DialogSaveFile() = default;

void DialogSaveFile::showMessage(QString, QString)
{
    LOG_WARN() << "DialogSaveFile: receiving files is not available in this build; the offer is declined";
}

int DialogSaveFile::exec()
{
    return QDialog::Rejected;
}
