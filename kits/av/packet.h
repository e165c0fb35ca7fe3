#pragma once
// One compressed packet that keeps its own copy of the bytes, followed by
// the zeroed padding the decoders read past the end. Copies share the bytes.

#include <memory>

struct AVPacket;

namespace avkit {

class Packet {
public:
    Packet() = default;
    // A copy of length bytes with the given presentation time (seconds).
    static Packet fromData(const char *data, int length, double pts = 0.0);

    bool isValid() const { return bool(m_packet); }
    const char *data() const;
    int size() const;
    double pts() const { return m_pts; }
    // For the decoder; null for an invalid packet.
    const AVPacket *avpacket() const { return m_packet.get(); }

private:
    std::shared_ptr<AVPacket> m_packet;
    double m_pts = 0.0;
};

} // namespace avkit
