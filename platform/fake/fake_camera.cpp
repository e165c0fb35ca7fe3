/*
 * Keeps a list of made-up cameras and records what is done to them. bind() hands out a Sink that
 * refers to its device by path and looks it up again on each use, so devices may be cleared while
 * a sink lives. The provider and its sinks share one mutex and the counters under it, and a sink
 * holds a plain pointer back, so the provider must outlive its sinks.
 */
#include "platform/fake/fake_camera.h"

namespace platform {

class InProcessCameraProvider::Sink : public CameraSink {
public:
    Sink(InProcessCameraProvider *owner, const QByteArray &path, bool takesPictures)
        : m_owner(owner), m_path(path), m_takesPictures(takesPictures)
    {
    }
    ~Sink() override
    {
        // If the device was cleared meanwhile, the active count still drops but no release is
        // recorded.
        QMutexLocker lock(&m_owner->m_mutex);
        --m_owner->m_active;
        if (Device *d = m_owner->findLocked(m_path))
            ++d->releases;
    }
    bool supportsFrameProperty() override { return m_takesPictures; }
    bool setFrame(const unsigned char *data, int length) override
    {
        QMutexLocker lock(&m_owner->m_mutex);
        Device *d = m_owner->findLocked(m_path);
        if (!d || !m_takesPictures)
            return false;
        // The bytes are copied, so the caller may reuse its buffer at once.
        d->frames.append(QByteArray(reinterpret_cast<const char *>(data), length));
        return true;
    }

private:
    InProcessCameraProvider *m_owner;
    QByteArray m_path;
    bool m_takesPictures;
};

InProcessCameraProvider::InProcessCameraProvider() = default;
InProcessCameraProvider::~InProcessCameraProvider() = default;

QByteArray InProcessCameraProvider::addDevice(const QByteArray &friendlyName, bool takesPictures)
{
    QMutexLocker lock(&m_mutex);
    Device d;
    // m_next is not reset by clearDevices, so a number is not used twice: after devices 0 and 1
    // are cleared, the next is 2.
    d.info.path = videoInputPath("inprocess:" + QByteArray::number(m_next++), takesPictures);
    d.info.friendlyName = friendlyName;
    d.takesPictures = takesPictures;
    m_devices.append(d);
    return d.info.path;
}

void InProcessCameraProvider::clearDevices()
{
    QMutexLocker lock(&m_mutex);
    m_devices.clear();
}

bool InProcessCameraProvider::enumerate(QList<CameraDeviceInfo> *devices)
{
    QMutexLocker lock(&m_mutex);
    devices->clear();
    for (const Device &d : m_devices)
        devices->append(d.info);
    return !devices->isEmpty();
}

std::unique_ptr<CameraSink> InProcessCameraProvider::bind(const QByteArray &path)
{
    QMutexLocker lock(&m_mutex);
    Device *d = findLocked(path);
    if (!d)
        return nullptr;
    ++d->binds;
    ++m_active;
    // The mutex is held here and is not recursive, so Sink's constructor must not lock it.
    return std::make_unique<Sink>(this, path, d->takesPictures);
}

QList<QByteArray> InProcessCameraProvider::frames(const QByteArray &path) const
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(path);
    return d ? d->frames : QList<QByteArray>();
}

int InProcessCameraProvider::binds(const QByteArray &path) const
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(path);
    return d ? d->binds : 0;
}

int InProcessCameraProvider::releases(const QByteArray &path) const
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(path);
    return d ? d->releases : 0;
}

int InProcessCameraProvider::activeBindings() const
{
    QMutexLocker lock(&m_mutex);
    return m_active;
}

// Call with m_mutex held, and use the pointer only until it is released, since adding or clearing
// devices can invalidate it.
InProcessCameraProvider::Device *InProcessCameraProvider::findLocked(const QByteArray &path)
{
    for (Device &d : m_devices)
        if (d.info.path == path)
            return &d;
    return nullptr;
}

const InProcessCameraProvider::Device *InProcessCameraProvider::findLocked(const QByteArray &path) const
{
    for (const Device &d : m_devices)
        if (d.info.path == path)
            return &d;
    return nullptr;
}

} // namespace platform
