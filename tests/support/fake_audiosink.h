#pragma once
// The receiver's audio datagram sink: records every datagram sent to its UDP
// port and decodes the AAC access units they carry.

#include "tests/support/fakereceiver.h"

#include <QObject>
#include <QUdpSocket>

#include <vector>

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
// Decodes the payload after the 12-byte header of each datagram, in order.
DecodedAudio decodeAudioDatagrams(const QList<Record> &datagrams, const QByteArray &config);
// The strongest frequency between 50 Hz and 8 kHz (5 Hz steps, Goertzel).
double dominantFrequency(const std::vector<float> &samples, int sampleRate);
double rmsLevel(const std::vector<float> &samples, size_t from = 0, size_t to = size_t(-1));

} // namespace fake
