#pragma once
// The cursor channel: while the video is sent without the pointer, one UDP
// datagram (CursorPacket) every 16 ms to the receiver's port 51050 with the
// pointer's visibility, its position on the 1920 x 1080 reference and its
// shape as PNG. On a Wayland desktop the pointer comes from the screen
// cast's metadata (the PNG made anew only when the shape changes), or, where
// the picture carries the pointer, the datagram says it is hidden.
//
// Use from the mirroring session:
//   auto *mouse = new desktop_mouse(receiverAddress);
//   mouse->startSendMouse();         // returns once the loop runs
//   mouse->pauseSendMouse(true);     // any thread: datagrams built, not sent
//   mouse->stopSendMouse();          // returns once the loop has ended
//   delete mouse;                    // after reverse input forgot it (setMouse(nullptr))

#include "app/threadkit.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace platform {
class ScreenCastStream;
}

// The datagram: 32-bit little-endian fields, then n PNG bytes.
namespace CursorPacket {
constexpr quint32 kMagic = 0x2929;
constexpr int kHeaderSize = 32;   // magic, visible, x, y, n, 12 zero bytes
constexpr int kBufferSize = 524288;
constexpr quint16 kPort = 51050;  // fixed; the receiver's "mousePort" only switches the channel on
// Writes the header into buf (kHeaderSize bytes, zeros beyond the fields).
void writeHeader(unsigned char *buf, int visible, int x, int y, int pngLength);
} // namespace CursorPacket

class desktop_mouse : public QObject {
    Q_OBJECT
public:
    explicit desktop_mouse(QString receiverAddress);
    ~desktop_mouse() override;

    // The desktop's screen cast that gives the screen on a Wayland session:
    // the pointer is then the stream's (its cursor metadata; hidden where the
    // picture carries it). Set before startSendMouse.
    void setScreenCast(std::shared_ptr<platform::ScreenCastStream> stream) { m_screenCast = std::move(stream); }

    void startSendMouse();
    void stopSendMouse();
    bool isPaused() const { return m_paused.load(); }

public slots:
    void doWork();
    void pauseSendMouse(bool pause);

private:
    QString m_receiverAddress;
    OwnedThread m_thread{QStringLiteral("desktop_mouse")};
    QMutex m_mutex;
    const int m_port = CursorPacket::kPort;
    std::atomic<int> m_running{0};
    std::atomic<int> m_stopRequested{0};
    std::atomic<bool> m_paused{false};
    std::shared_ptr<platform::ScreenCastStream> m_screenCast;
};
