#include "dialogs/DialogCheckPort.h"

DialogCheckPort::DialogCheckPort(QWidget *parent) : QDialog(parent) {}

DialogCheckPort::~DialogCheckPort() = default;
