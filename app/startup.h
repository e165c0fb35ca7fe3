#pragma once
// Start-up helpers of the program: style sheet, translation, the one-byte
// single-instance marker, window placement, and the small helpers that other
// parts of the client call (isIpAddress, bringWindowToFront, saveInstallPath).

#include "platform/types.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

// True when text contains a dotted IPv4 address anywhere.
bool isIpAddress(const QString &text);

// Application style sheet from ":/res/<name>.css", then the palette from #F0F0F0.
void loadStyleSheet(const QString &name);
// The translation file for a Windows language identifier, e.g. ":/lang/es.qm" for 0x0C0A.
QString translationFileForLanguage(quint16 languageId);
// Chooses, loads and installs the translation of the user's interface language.
bool loadTranslator();

// 0 when this process created the marker, -1 otherwise.
int checkSingleInstance(const char *key);

// Where main puts the window: x = (R - W) / 2, y = (B - H + 150) / 2.
QPoint mainWindowPosition(const QRect &screen, const QSize &window);

// Shows the window and gives it the foreground.
void bringWindowToFront(HWND window, bool keepTopmost);
// Writes the registry value "path" under HKEY_CURRENT_USER\Software\Vimbly.
void saveInstallPath(const QString &path);
QString driverDirectory();
int copyFileToLocal(const QString &name, bool force);
int installCarriedExecutables();

// Whether an argument or message item carries the receiver's password.
bool isPinArgument(const QString &text);
// The message with every "&&"-separated item that begins with "pin:" left out.
QByteArray withoutPinItems(const QByteArray &message);
// Overwrites the password of every "pin:" argument in place, so that it does
// not stay readable in the process's command line.
void scrubPinArguments(int argc, char **argv);

// The command line as the program keeps it. Other local users can read the
// system's copy (/proc/<pid>/cmdline), so the constructor, the first thing
// main does, copies the arguments into memory of its own and rewrites the
// system's copy as one line in which every password reads "pin:****",
// whatever its length. argc() and argv() give the copy (with the passwords),
// for the application object and the start-up handling.
class ProcessArguments {
public:
    ProcessArguments(int argc, char **argv);
    ProcessArguments(const ProcessArguments &) = delete;
    ProcessArguments &operator=(const ProcessArguments &) = delete;

    int &argc() { return m_argc; }
    char **argv() { return m_pointers.data(); }

    // The masked line for these arguments, as the system shows it.
    static QByteArray maskedCommandLine(int argc, char **argv);

private:
    std::vector<QByteArray> m_copies;
    std::vector<char *> m_pointers;
    int m_argc = 0;
};
// Above-normal priority, when the system lets us.
void raiseProcessPriority();
