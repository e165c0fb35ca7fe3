#pragma once
// The video devices the virtual camera client lists and binds. On this
// system they are V4L2 nodes; the one that takes pictures (the virtual
// camera) is a v4l2loopback output node, found by its driver name. Tests
// install an in-process provider instead (platform/fake/fake_camera.h).
//
// A device path names the node, its role ("camera" for a node that takes
// pictures, "capture" for the rest) and the video-input category, e.g.
// "/dev/video4#camera#{65e8773d-8f56-11d0-a3b9-00a0c9223196}".

#include <QByteArray>
#include <QList>

#include <memory>

namespace platform {

constexpr int kCameraFrameWidth = 1280;
constexpr int kCameraFrameHeight = 720;
constexpr int kCameraPlanarFrameBytes = 1382400;  // I420
constexpr int kCameraPackedFrameBytes = 2764800;  // 720 rows of 3840 bytes (B, G, R)

struct CameraDeviceInfo {
    QByteArray path;
    QByteArray friendlyName;
};

// A bound device.
class CameraSink {
public:
    virtual ~CameraSink() = default;
    // Whether it takes pictures (the virtual camera's frame property).
    virtual bool supportsFrameProperty() = 0;
    // One picture of kCameraPlanarFrameBytes or kCameraPackedFrameBytes.
    virtual bool setFrame(const unsigned char *data, int length) = 0;
};

class CameraProvider {
public:
    virtual ~CameraProvider() = default;
    // The devices in enumeration order; false when none can be listed.
    virtual bool enumerate(QList<CameraDeviceInfo> *devices) = 0;
    // The device with exactly this path, opened; null when there is none.
    virtual std::unique_ptr<CameraSink> bind(const QByteArray &path) = 0;
};

// The provider in use: the V4L2 one unless a test installed another.
CameraProvider *cameraProvider();
// Not owned; null restores the V4L2 provider.
void setCameraProvider(CameraProvider *provider);

// The path of a node with its role.
QByteArray videoInputPath(const QByteArray &node, bool takesPictures);

} // namespace platform
