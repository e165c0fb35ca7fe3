#pragma once
// Offers the receiver's camera to other programs through the virtual camera:
// start() binds the virtual camera device, setBuffer() pushes 1280 x 720
// I420 pictures into it, stop() leaves it black and releases it.
//
// start and stop run on the UI thread, setBuffer on the camera decode
// thread; one mutex serialises them, so the device is never released while
// a picture is being pushed.

#include "app/VSingletonTemp.h"

#include <QMutex>
#include <QObject>

class CameraManager : public QObject, public VSingletonTemp<CameraManager> {
    Q_OBJECT
public:
    CameraManager() = default;

    int start();
    int stop();
    int setBuffer(const void *picture, int stride, int width, int height, bool i420);
    int selectDevice();
    bool isOpen() const;

private:
    bool m_open = false;
    mutable QMutex m_mutex;
};
