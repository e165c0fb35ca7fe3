#pragma once
// Reverse input: the receiver's touches, mouse, keys and text, read as 8-byte
// events from a TCP connection this PC opens to the receiver's reverse-control
// port, and injected into the local desktop (or handed to the local
// remote-control service when it runs and the extended screen is off).
//
// Use from the mirroring session (whole desktop shared only):
//   auto *input = new pointercontrl(receiverAddress); // connects on its own thread
//   (on a Wayland desktop: new pointercontrl(receiverAddress, remoteDesktopInput),
//   the events then go through the desktop's remote-desktop session)
//   input->setMouse(cursorSender);    // before the cursor sender starts
//   input->setPaused(true / false);   // with the session's pause and resume
//   input->setMouse(nullptr);         // before the cursor sender is deleted
//   delete input;                     // ends the thread and waits for it

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

#include "platform/input.h"

namespace platform {
class RemoteDesktopInput;
}
class QTcpSocket;
class QUdpSocket;
class desktop_mouse;

// Lets reverse input apply the receiver's events; true at start. Only the
// local control API switches it.
extern std::atomic<bool> gTouchAble;

// One event on the wire: byte 0 type, byte 1 action or down flag, bytes 2..7 fields.
namespace RemoteInputEvent {
constexpr int kSize = 8;
enum Type : quint8 { Touch = 2, Text = 3, KeySym = 4, Pointer = 5, PointerLittleEndian = 6, KeyCode = 7 };
constexpr int kRefWidth = 1920;
constexpr int kRefHeight = 1080;
} // namespace RemoteInputEvent

class pointercontrl : public QThread {
    Q_OBJECT
public:
    // Starts the thread at once; it connects to receiverAddress on the port
    // table's reverse-control port.
    // With desktop, the events are injected through it (positions in its
    // monitor's pixels) and never into the X server.
    explicit pointercontrl(const QString &receiverAddress,
                           std::shared_ptr<platform::RemoteDesktopInput> desktop = {});
    ~pointercontrl() override;

    void setPaused(bool paused) { m_paused.store(paused); }
    void setMouse(desktop_mouse *mouse);

    void openOSKeyboard();
    bool isProcessRunning(const QString &name);

    // Events read from the connection so far, dropped ones included.
    quint64 eventsRead() const { return m_eventsRead.load(); }

    // Scales one reference coordinate onto extent pixels (float product, 0.5
    // added, truncated to 16 bits unsigned).
    static int scaleAxis(int value, int extent, int ref);

public slots:
    void dataReceived2();

protected:
    void run() override;

private:
    void handleEvent(const unsigned char *ev);
    void injectLocally(const unsigned char *ev);
    void forwardToService(const unsigned char *ev, const QList<quint16> &ports);
    // The service's ports that its own user holds.
    QList<quint16> trustedServicePorts() const;
    bool toPixels(int x, int y, int *px, int *py);
    void injectPointer(quint8 type, quint8 action, int x, int y, quint16 amount);
    void injectTouch(quint8 action, int x, int y);
    void injectKeySym(quint32 keysym, bool down);
    void setUpContact(platform::TouchContact *c, int id, int x, int y);
    void logIgnored(const char *why, const unsigned char *ev);
    // Where the events go: the desktop's session, or the process's injector.
    platform::InputInjector *injector() const;
    // With the desktop's session: whether it runs (the first call asks for it).
    bool desktopReady();

    QTcpSocket *m_control = nullptr;
    QString m_receiverAddress;
    QHash<quint32, quint8> m_keyMap;
    QHash<quint32, bool> m_extendedMap;
    platform::TouchContact m_contacts[2];
    bool m_secondContact = false;
    desktop_mouse *m_mouse = nullptr;
    QMutex m_mouseLock;
    bool m_serviceRunning = false;
    long m_serviceUid = -1;
    std::atomic<bool> m_paused{false};
    QElapsedTimer m_lastKeyboardLaunch;
    int m_monitorWidth = 0, m_monitorHeight = 0, m_monitorX = 0, m_monitorY = 0;
    QUdpSocket *m_forward = nullptr;
    quint64 m_eventCount = 0;
    std::atomic<quint64> m_eventsRead{0};
    quint64 m_ignoredCount = 0;
    unsigned char m_event[RemoteInputEvent::kSize] = {};
    std::shared_ptr<platform::RemoteDesktopInput> m_desktop;
    QSize m_desktopArea;
};
