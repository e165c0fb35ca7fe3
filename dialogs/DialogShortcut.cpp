#include "dialogs/DialogShortcut.h"

DialogShortcut::DialogShortcut(QWidget *parent) : QDialog(parent) {}

DialogShortcut::~DialogShortcut() = default;
