/*
 * Finds V4L2 video nodes and writes camera frames into one of them. The provider's enumerate and
 * bind walk the same sorted node list and build each node's path with videoInputPath, so a path
 * reported by the first is what the second looks up. The sink that bind returns owns the open
 * descriptor and picks the pixel format from the length of the frame. cameraProvider hands out
 * this implementation unless another was set.
 */
#include "platform/virtualcamera.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {
const char kLoopbackDriver[] = "v4l2 loopback";

// A signal can interrupt an ioctl before it has done its work; other errors reach the caller with
// errno intact.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

struct NodeInfo {
    bool ok = false;
    bool loopbackOutput = false;
    QByteArray card;
};

NodeInfo queryNode(int fd)
{
    NodeInfo info;
    v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
        return info;
    // capabilities covers the whole physical device, device_caps just this node; without the
    // distinction a camera's metadata node would pass for a camera too.
    const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT)))
        return info;  // metadata and other nodes are no cameras
    info.ok = true;
    const char *driver = reinterpret_cast<const char *>(cap.driver);
    // The driver name is shorter than its 16-byte field, so the comparison includes the
    // terminating zero and a longer name does not match.
    info.loopbackOutput = std::strncmp(driver, kLoopbackDriver, sizeof cap.driver) == 0
        && (caps & V4L2_CAP_VIDEO_OUTPUT);
    info.card = QByteArray(reinterpret_cast<const char *>(cap.card),
                           int(strnlen(reinterpret_cast<const char *>(cap.card), sizeof cap.card)));
    return info;
}

// /dev/video0, /dev/video1, ... in number order.
QStringList videoNodes()
{
    QStringList nodes = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    static const QRegularExpression number(QStringLiteral("^video(\\d+)$"));
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [](const QString &n) { return !number.match(n).hasMatch(); }),
                nodes.end());
    // Compares numbers, as text order would put video10 before video2; mid(5) skips "video".
    std::sort(nodes.begin(), nodes.end(), [](const QString &a, const QString &b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (QString &n : nodes)
        n.prepend(QStringLiteral("/dev/"));
    return nodes;
}

class V4l2Sink : public CameraSink {
public:
    V4l2Sink(int fd, bool loopbackOutput) : m_fd(fd), m_loopback(loopbackOutput) {}
    ~V4l2Sink() override { ::close(m_fd); }

    bool supportsFrameProperty() override
    {
        // This asks by really setting the planar format, so a true result leaves the sink ready
        // for planar frames.
        return m_loopback && setFormat(kCameraPlanarFrameBytes);
    }

    bool setFrame(const unsigned char *data, int length) override
    {
        // m_formatLength starts at 0, so the first frame sets a format; later ones do so only when
        // their length changes.
        if (length != m_formatLength && !setFormat(length))
            return false;
        const ssize_t n = ::write(m_fd, data, size_t(length));
        return n == length;
    }

private:
    bool setFormat(int length)
    {
        v4l2_format fmt;
        std::memset(&fmt, 0, sizeof fmt);
        fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        fmt.fmt.pix.width = kCameraFrameWidth;
        fmt.fmt.pix.height = kCameraFrameHeight;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        fmt.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        if (length == kCameraPlanarFrameBytes) {
            fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
            fmt.fmt.pix.bytesperline = kCameraFrameWidth;
        } else {
            fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
            fmt.fmt.pix.bytesperline = kCameraFrameWidth * 3;
        }
        fmt.fmt.pix.sizeimage = __u32(length);
        if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0)
            return false;
        // Set only on success, so a refused format is tried again with the next frame of that
        // length.
        m_formatLength = length;
        return true;
    }

    int m_fd;
    bool m_loopback;
    int m_formatLength = 0;
};

class V4l2Provider : public CameraProvider {
public:
    bool enumerate(QList<CameraDeviceInfo> *devices) override
    {
        devices->clear();
        for (const QString &node : videoNodes()) {
            const int fd = ::open(node.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const NodeInfo info = queryNode(fd);
            ::close(fd);
            if (info.ok)
                devices->append({videoInputPath(node.toLocal8Bit(), info.loopbackOutput), info.card});
        }
        return !devices->isEmpty();
    }

    std::unique_ptr<CameraSink> bind(const QByteArray &path) override
    {
        for (const QString &node : videoNodes()) {
            const int fd = ::open(node.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const NodeInfo info = queryNode(fd);
            // The descriptor passes to the sink here, so only nodes that do not match are closed
            // below.
            if (info.ok && videoInputPath(node.toLocal8Bit(), info.loopbackOutput) == path)
                return std::make_unique<V4l2Sink>(fd, info.loopbackOutput);
            ::close(fd);
        }
        return nullptr;
    }
};

V4l2Provider g_v4l2;
std::atomic<CameraProvider *> g_provider{nullptr};
} // namespace

CameraProvider *cameraProvider()
{
    CameraProvider *p = g_provider.load();
    return p ? p : &g_v4l2;
}

// The provider is not owned and must outlive its use; null brings the built-in one back.
void setCameraProvider(CameraProvider *provider) { g_provider.store(provider); }

QByteArray videoInputPath(const QByteArray &node, bool takesPictures)
{
    // "/dev/video0" with takesPictures gives "/dev/video0#camera#" followed by the braced id.
    return node + (takesPictures ? "#camera#" : "#capture#") + "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
}

} // namespace platform
