#pragma once
// The client's main window. So far: its designed size and the start-up
// command it reads from the command line or from a later start.

#include <QMainWindow>
#include <QString>

// The start-up command: what the command line (or a later start) asks for.
struct StartCommandState {
    bool haveIp = false;     // an address was given
    bool byShortcut = false; // started from a desktop shortcut
    int mode = 0;            // 0 none, 1 share screen, 2 VU rodave, 3 extended screen
    QString ip;
    QString pincode;         // the receiver's password: never logged
};

class VimblyClientMain : public QMainWindow {
    Q_OBJECT
public:
    explicit VimblyClientMain(QWidget *parent = nullptr);
    ~VimblyClientMain() override;

    // Reads the command-line arguments after the program name.
    void init(int argc, char **argv);
    // A later start's "startArg&&..." message.
    void handleStartArgs(QString message);

    const StartCommandState &startCommand() const { return m_startCommand; }
    // The designed size for a screen whose longer side is longerSide.
    static QSize designedSize(int longerSide);

private:
    void readStartArgument(const QString &argument, int index);

    float m_scale = 1.0f;
    StartCommandState m_startCommand;
};
