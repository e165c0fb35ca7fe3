#pragma once
// A widget that shows video frames, stretched over the whole widget. Frames
// may come from any thread: receive() keeps the latest and asks the widget
// to repaint on its own (the UI) thread. It draws RGB32 frames only;
// isSupported() tells the caller when to convert first.

#include "kits/av/videoframe.h"

#include <QImage>
#include <QMutex>
#include <QWidget>

namespace avkit {

class WidgetRenderer : public QWidget {
    Q_OBJECT
public:
    explicit WidgetRenderer(QWidget *parent = nullptr);

    bool isSupported(AVPixelFormat format) const;
    // False (and nothing kept) for a frame it cannot draw.
    bool receive(const VideoFrame &frame);
    // The latest picture received (null before the first).
    QImage currentImage() const;
    // The widget's size, readable from any thread.
    QSize targetSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable QMutex m_mutex;
    QImage m_image;
    VideoFrame m_frame; // owns m_image's pixels
    QSize m_size;
};

} // namespace avkit
