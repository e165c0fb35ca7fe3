#pragma once
// A video decoder made by name. The caller builds the codec parameters in an
// FFmpeg codec context and hands it over; open() opens it; decode() feeds one
// packet and tells whether a picture came out, which frame() then returns as
// a handle of its own (it stays valid after the decoder is closed or opened
// again). Not thread-safe: the caller serialises the calls.
//
// The one name is "FFmpeg" (FFmpeg's own decoder for the context's codec).

#include "kits/av/packet.h"
#include "kits/av/videoframe.h"

#include <memory>

struct AVCodecContext;

namespace avkit {

class VideoDecoder {
public:
    // Null for an unknown name.
    static std::unique_ptr<VideoDecoder> create(const char *name);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Takes ownership of context (closing and freeing the one before).
    void setCodecContext(AVCodecContext *context);
    AVCodecContext *codecContext() const { return m_context; }
    bool open();
    bool isOpen() const { return m_open; }
    // Closes the decoder and frees its context.
    void close();

    // True when this packet made a picture. Pictures that decode together
    // leave the last one in frame().
    bool decode(const Packet &packet);
    VideoFrame frame() const { return m_frame; }

private:
    VideoDecoder();

    AVCodecContext *m_context = nullptr;
    struct AVFrame *m_scratch = nullptr;
    VideoFrame m_frame;
    bool m_open = false;
};

} // namespace avkit
