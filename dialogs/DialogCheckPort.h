#pragma once
// DialogCheckPort: the busy-port message. The main window holds one and never
// shows it; this build has only that member's face.

#include <QDialog>

class DialogCheckPort : public QDialog {
    Q_OBJECT
public:
    explicit DialogCheckPort(QWidget *parent = nullptr);
    ~DialogCheckPort() override;
};
