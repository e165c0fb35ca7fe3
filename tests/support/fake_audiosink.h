#pragma once
// The receiver's audio datagram sink: records every datagram sent to its UDP
// port and decodes the AAC access units they carry.

#include "tests/support/fakereceiver.h"

#include <QObject>
#include <QUdpSocket>

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace fake {

class AudioSink : public QObject {
    Q_OBJECT
public:
    // port 0: any free port (see port()).
    explicit AudioSink(FakeReceiver *rx, quint16 port = 0);
    quint16 port() const { return m_port; }
    // One record "audio" per datagram, bytes = the whole datagram.
    Recorder datagrams;
    // Records every datagram already waiting at the port before it returns.
    void drain();

private:
    void readPending();
    QUdpSocket m_socket;
    FakeReceiver *m_rx;
    quint16 m_port = 0;
};

struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    int units = 0;   // access units decoded
    int failed = 0;  // payloads the decoder refused
    std::vector<float> left, right;
};

// AudioSpecificConfig of AAC-LC, 44100 Hz, two channels.
QByteArray aacLcStereo44100Config();

// One stream's decoder, kept from datagram to datagram as a receiver keeps it
// (a decoder opened afresh for each batch would lose the overlap between them).
class AudioStreamDecoder {
public:
    explicit AudioStreamDecoder(const QByteArray &config);
    ~AudioStreamDecoder();
    AudioStreamDecoder(const AudioStreamDecoder &) = delete;
    AudioStreamDecoder &operator=(const AudioStreamDecoder &) = delete;

    // Decodes the payload after the 12-byte header; what comes out is added
    // to out (units, samples, format; failed when the decoder refuses it).
    void decode(const QByteArray &datagram, DecodedAudio &out);

private:
    AVCodecContext *m_ctx = nullptr;
    AVPacket *m_pkt = nullptr;
    AVFrame *m_frame = nullptr;
};

// Decodes the payload after the 12-byte header of each datagram, in order.
DecodedAudio decodeAudioDatagrams(const QList<Record> &datagrams, const QByteArray &config);
// The strongest frequency between 50 Hz and 8 kHz (5 Hz steps, Goertzel).
double dominantFrequency(const std::vector<float> &samples, int sampleRate);
double rmsLevel(const std::vector<float> &samples, size_t from = 0, size_t to = size_t(-1));
// The largest magnitude.
double peakLevel(const std::vector<float> &samples);
// A level relative to full scale (1.0), in dB; -infinity for 0.
double dbfs(double level);

} // namespace fake
