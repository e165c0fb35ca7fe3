#pragma once
// Requests, bodies and reply readers of the mirroring session, kept apart
// from the socket code so that they can be tested and fuzzed on their own.
//
// The bodies are binary property lists (libplist). libplist 2.2 reports
// nothing on failure, so every node's type is checked before it is read.

#include <QByteArray>
#include <QList>
#include <QString>

class HttpReply;
class QIODevice;

namespace rtsp {

// What the video stream body says about this machine.
struct MachineInfo {
    QByteArray name; // UTF-8, no terminating zero
    QByteArray ip;   // Latin-1
    QByteArray mac;  // Latin-1
    bool windows8up = true;
    bool extendScreen = false;
};

// {"streams": [{"type": 110, "windowStream": true, ...}]} in binary form.
QByteArray videoStreamBody(const MachineInfo &info);
// {"streams": [{"type": 96, "audioFormat": 0x1000000}]} in binary form.
QByteArray audioStreamBody();

// Request heads; every text below is filled in the order of its fields.
QByteArray videoSetupHead(const QString &address, int cseq, int aspectRatio, int bodyLength);
QByteArray audioSetupHead(const QString &address, int cseq, int bodyLength);
QByteArray optionsRequest(const QString &address, int cseq, bool slideShow, bool windowHidden);
QByteArray setParameterRequest(const QString &address, int cseq, int aspectRatio);
QByteArray teardownHead(const QString &address, int cseq, int bodyLength);

// Leading decimal digits after optional blanks and a sign; a non-digit ends
// the number, no digits give 0; saturates at the int range.
int leadingDecimal(const QByteArray &text);

// The video SETUP reply. Only when all four keys are present are the outputs
// written (a value that is not a string counts as 0); returns whether they were.
bool readVideoSetupReply(const QByteArray &body, int *width, int *height, int *frameRate, int *feature);

struct AudioSetupReply {
    int dataPort = 0;
    int controlPort = 0;
    bool hasMousePort = false;
    int mousePort = 0;
};
// The audio SETUP reply: root → "streams" → element 0 → the three ports.
// A port that is missing, of another type or beyond 65535 reads as 0.
AudioSetupReply readAudioSetupReply(const QByteArray &body);

// The JSON of an OPTIONS reply, taken as the raw text that arrived.
struct HeartbeatReply {
    bool valid = false; // a body with the four required keys
    int width = 0;
    int height = 0;
    int frameRate = 0;  // already 20 when the receiver gave less than 1
    int feature = 0;
    int bitRate = 0;
    bool hasIdrInterval = false;
    int idrInterval = 0;
    int idrRequest = 0;
};
HeartbeatReply readHeartbeatReply(const QByteArray &reply);
// The replies at the start of the raw text, taken off it in order: a reply
// that came late arrives beside the next one, a burst many at once. Each
// reply's body is what follows its first blank line, up to where the next
// reply begins or the text ends; the next one begins at the announced end
// when "RTSP/" begins there, otherwise at the first "RTSP/" after the blank
// line. What remains is a reply still coming: a head without its blank
// line, or, unless asItStands, a body shorter than its length whose head and
// body fit in HeartbeatReader::kMaxText.
QList<QByteArray> takeHeartbeatReplies(QByteArray *text, bool asItStands = false);

// Where a heart-beat's reply text comes from: the session's socket, or a
// script in tests.
class HeartbeatInput {
public:
    virtual ~HeartbeatInput() = default;
    // Up to max bytes of what has arrived, without waiting; empty when none has.
    virtual QByteArray take(int max) = 0;
    // Waits up to ms for a byte to arrive; whether one has.
    virtual bool wait(int ms) = 0;
    // A steady clock, in milliseconds.
    virtual qint64 nowMs() = 0;
};

// A device (the session's socket) as a heart-beat's input.
class DeviceHeartbeatInput : public HeartbeatInput {
public:
    explicit DeviceHeartbeatInput(QIODevice *device);
    QByteArray take(int max) override;
    bool wait(int ms) override;
    qint64 nowMs() override;

private:
    QIODevice *m_device;
};

// What the replies read at one heart-beat ask for: the stream parameters and
// the key-frame interval of the latest reply that gives them, and a key frame
// when any of them asked for one. Only replies with feature bit 0 set count.
struct HeartbeatAnswer {
    bool heard = false; // a byte arrived
    int replies = 0;    // replies read
    bool hasStream = false;
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int bitRate = 0;
    bool hasIdrInterval = false;
    int idrInterval = 0;
    bool idrRequest = false;
};

// Reads the replies of the session's heart-beats, keeping what belongs to a
// later one between them.
class HeartbeatReader {
public:
    // The text a heart-beat gathers is bounded by this.
    static constexpr int kMaxText = 16000;

    // One heart-beat's read, its request just sent: waits up to timeoutMs for
    // a byte, then reads all that has arrived; a reply still coming is waited
    // for only while bytes keep coming (about 100 ms without one ends the
    // wait) and within timeoutMs.
    HeartbeatAnswer read(HeartbeatInput *input, int timeoutMs);
    // What is kept for the next heart-beat: a head still coming.
    QByteArray pending() const { return m_text; }

private:
    void keepBounded();

    QByteArray m_text;
};

// Feeds the parser from the device until the reply is complete or aborted,
// waiting for more bytes while the deadline allows (a reply may come in
// several segments). Returns the body of a complete reply, else empty.
QByteArray readSetupReply(QIODevice *device, int timeoutMs, HttpReply *parsed = nullptr);
// The same on bytes at hand (fuzzing and tests): feeds data into the parser.
QByteArray setupReplyBody(const QByteArray &data, HttpReply *parsed = nullptr);

} // namespace rtsp
