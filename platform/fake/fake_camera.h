#pragma once
// An in-process camera provider for tests: devices are added by name, and
// every picture handed to one that takes pictures is kept. Install it with
// platform::setCameraProvider.

#include "platform/virtualcamera.h"

#include <QList>
#include <QMutex>

namespace platform {

class InProcessCameraProvider : public CameraProvider {
public:
    InProcessCameraProvider();
    ~InProcessCameraProvider() override;

    // Adds a device; its path is returned. takesPictures false: a plain camera.
    QByteArray addDevice(const QByteArray &friendlyName, bool takesPictures = true);
    void clearDevices();

    bool enumerate(QList<CameraDeviceInfo> *devices) override;
    std::unique_ptr<CameraSink> bind(const QByteArray &path) override;

    // The pictures a device received, and how often one was bound and released.
    QList<QByteArray> frames(const QByteArray &path) const;
    int binds(const QByteArray &path) const;
    int releases(const QByteArray &path) const;
    // Devices bound right now.
    int activeBindings() const;

private:
    struct Device {
        CameraDeviceInfo info;
        bool takesPictures = true;
        QList<QByteArray> frames;
        int binds = 0;
        int releases = 0;
    };
    class Sink;
    friend class Sink;
    Device *findLocked(const QByteArray &path);
    const Device *findLocked(const QByteArray &path) const;

    mutable QMutex m_mutex;
    QList<Device> m_devices;
    int m_active = 0;
    int m_next = 0;
};

} // namespace platform
