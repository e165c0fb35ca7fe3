#pragma once
// Helpers of the mirroring-session tests: the screen under Xvfb, settings,
// and what the process still holds (threads, sockets) once a cast is over.

#include "mirror/stream/streampacket.h"
#include "platform/paths.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/h264_tools.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QSettings>
#include <QtEndian>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x11undef.h"

#include <cstring>

namespace sessiontest {

inline void setIni(const QString &path, const QString &key, const QVariant &value)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(key, value);
    ini.sync();
}

// Flat coloured blocks on the root window, which is what the grabbers see.
inline void paintScreen(Display *dpy, int seed)
{
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    for (int by = 0; by < 6; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            const unsigned long c = ((bx * 37 + seed * 11) % 256) << 16 | ((by * 53 + seed * 7) % 256) << 8
                | ((bx * by * 29 + 90) % 256);
            XSetForeground(dpy, gc, c);
            XFillRectangle(dpy, root, gc, bx * 240, by * 180, 240, 180);
        }
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}

inline QImage screenshot(Display *dpy, int w, int h)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        memcpy(out.scanLine(y), img->data + y * img->bytes_per_line, size_t(w) * 4);
    XDestroyImage(img);
    return out;
}

// Idle threads of Qt's shared pools ("Thread (pooled)") are left out: they
// belong to no worker and expire on their own.
inline QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/comm")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(f.readAll()).trimmed();
        if (name != QLatin1String("Thread (pooled)"))
            names << name;
    }
    names.sort();
    return names;
}
inline int threadCount() { return threadNames().size(); }

// Sockets of this (the PC's) namespace in /proc/net/<proto> whose remote end
// is address:port (port 0: any) and whose state is the given one (0: any).
inline int socketsTo(const char *proto, const QString &address, quint16 port, int state)
{
    QFile f(QStringLiteral("/proc/thread-self/net/") + QLatin1String(proto));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const quint32 ip = QHostAddress(address).toIPv4Address();
    const QByteArray want = QByteArray::number(qToBigEndian(ip), 16).rightJustified(8, '0').toUpper();
    int n = 0;
    f.readLine();
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 4)
            continue;
        const QList<QByteArray> remote = cols.at(2).split(':');
        if (remote.size() != 2 || remote.at(0) != want)
            continue;
        if (port && remote.at(1).toUInt(nullptr, 16) != port)
            continue;
        if (state && cols.at(3).toInt(nullptr, 16) != state)
            continue;
        ++n;
    }
    return n;
}
constexpr int kTcpEstablished = 1;

// How close the last decoded picture is to want (PSNR in dB; 0 without a
// picture), scaled to want's size first.
inline double matchOfLast(const fake::FakeVideoSink *video, const QImage &want)
{
    const QList<QImage> pictures = video->pictures();
    if (pictures.isEmpty())
        return 0;
    const QImage got = pictures.last().convertToFormat(QImage::Format_RGB32);
    return fake::psnr(got.size() == want.size()
                          ? got
                          : got.scaled(want.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                      want);
}

// The size in the SPS of the last codec configuration, or an empty size.
inline QSize lastConfigSize(const QList<fake::VideoPacket> &ps)
{
    for (int i = ps.size() - 1; i >= 0; --i) {
        if (ps[i].type != kScreenCodecConfig)
            continue;
        int w = 0, h = 0;
        if (fake::spsSize(ps[i].payload, &w, &h))
            return QSize(w, h);
    }
    return QSize();
}

inline bool hasConfigOfSize(const QList<fake::VideoPacket> &ps, const QSize &size)
{
    for (const auto &p : ps) {
        int w = 0, h = 0;
        if (p.type == kScreenCodecConfig && fake::spsSize(p.payload, &w, &h) && QSize(w, h) == size)
            return true;
    }
    return false;
}

} // namespace sessiontest
