/*
 * Sends the pointer's position, visibility and PNG image to the receiver as UDP datagrams, about
 * every 16 ms, from a thread of its own. Starting and stopping are serialised by a mutex, while
 * the loop in doWork watches atomic flags, so it never needs that mutex. The pointer comes from
 * the screen cast when one is set, otherwise from a cursor reader.
 */
#include "mirror/input/desktop_mouse.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mirror/capture/cursorcapture.h"
#include "platform/cursor.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

namespace CursorPacket {
// Writes five 32-bit little-endian fields at offsets 0 to 16, whatever the host's byte order. The
// buffer must hold kHeaderSize bytes; those no field covers stay zero.
void writeHeader(unsigned char *buf, int visible, int x, int y, int pngLength)
{
    std::memset(buf, 0, kHeaderSize);
    qToLittleEndian<quint32>(kMagic, buf);
    qToLittleEndian<qint32>(visible, buf + 4);
    qToLittleEndian<qint32>(x, buf + 8);
    qToLittleEndian<qint32>(y, buf + 12);
    qToLittleEndian<qint32>(pngLength, buf + 16);
}
} // namespace CursorPacket

desktop_mouse::desktop_mouse(QString receiverAddress) : m_receiverAddress(std::move(receiverAddress)) {}

desktop_mouse::~desktop_mouse()
{
    stopSendMouse();
    m_thread.join();
}

void desktop_mouse::startSendMouse()
{
    QMutexLocker lock(&m_mutex);
    debugPrintf("desktop_mouse startSendMouse begin \n");
    if (m_running.load() || m_thread.started()) {
        debugPrintf("desktop_mouse startSendMouse over \n");
        return;
    }
    m_stopRequested.store(0);
    debugPrintf("desktop_mouse wait thread start");
    // Returns once doWork has set running.
    m_thread.start(this, [this] { doWork(); });
    debugPrintf("desktop_mouse startSendMouse over \n");
}

void desktop_mouse::stopSendMouse()
{
    QMutexLocker lock(&m_mutex);
    debugPrintf("desktop_mouse stopSendMouse begin\n");
    // A started thread is already seen as running here, because startSendMouse holds the mutex
    // until doWork has set the flag.
    if (m_running.load()) {
        m_stopRequested.store(1);
    }
    // The loop hands the object back and ends its thread; wait for that.
    m_thread.join();
    m_running.store(0);
    debugPrintf("desktop_mouse stopSendMouse over  \n");
}

void desktop_mouse::pauseSendMouse(bool pause) { m_paused.store(pause); }

void desktop_mouse::doWork()
{
    m_running.store(1);
    m_thread.markRunning();
    // Created in the worker thread because a QObject belongs to the thread that makes it; it is
    // also destroyed here, before the hand-back.
    auto socket = std::make_unique<QUdpSocket>();
    QElapsedTimer clock;
    clock.start();
    const qint64 startMs = clock.elapsed();
    std::vector<unsigned char> datagram(CursorPacket::kBufferSize);
    PointerImageBuffer pointerImage;
    // The X pointer is Xwayland's only where the desktop's screen cast gives the screen.
    std::unique_ptr<platform::CursorReader> reader;
    if (!m_screenCast)
        reader = std::make_unique<platform::CursorReader>();
    CastCursor castCursor;
    const QHostAddress receiver(m_receiverAddress);
    // Makes the first pass see at least 16 ms gone, so it sends at once. Later, 5 ms since the
    // last pass means a sleep of 11.
    qint64 lastMs = -16;

    while (m_running.load() && !m_stopRequested.load()) {
        const qint64 since = clock.elapsed() - lastMs;
        if (since < 16)
            QThread::msleep(quint64(16 - since));
        if (readExtendScreenEnable()) {
            // Nothing is sent in extended-screen mode, but the time still moves on so that the
            // next pass sleeps instead of spinning.
            lastMs = clock.elapsed();
            continue;
        }
        int x = 0, y = 0, visible = 0;
        QByteArray png;
        if (m_screenCast) {
            castCursor.update(*m_screenCast);
            castCursor.state(&x, &y, &visible);
            if (visible)
                png = castCursor.png();
        } else {
            getCursorState(reader.get(), &x, &y, &visible);
            png = getCursorImage(reader.get(), &pointerImage);
        }
        // An image that does not fit behind the header is dropped; position and visibility still
        // go out, with length 0.
        if (png.size() > CursorPacket::kBufferSize - CursorPacket::kHeaderSize)
            png.clear();
        CursorPacket::writeHeader(datagram.data(), visible, x, y, png.size());
        if (!png.isEmpty())
            std::memcpy(datagram.data() + CursorPacket::kHeaderSize, png.constData(), size_t(png.size()));
        // Pausing skips only the sending: the pointer is still read and the loop keeps its pace.
        if (!m_paused.load()) {
            // A lost datagram is made good by the next one, 16 ms later.
            socket->writeDatagram(reinterpret_cast<const char *>(datagram.data()),
                                  CursorPacket::kHeaderSize + png.size(), receiver, quint16(m_port));
            socket->flush();
        }
        lastMs = clock.elapsed();
    }

    socket.reset();
    if (clock.elapsed() - startMs < 100)
        QThread::msleep(50);
    // Back to the thread that started it before this one ends.
    m_thread.handBack(this);
    m_stopRequested.store(0);
}
