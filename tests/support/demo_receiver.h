#pragma once
// The demo receiver behind scripts/run: the fake receiver set up as one
// receiver, "Demo Room", that the client can find, connect (from the list,
// by address, by its PIN codes or, when it has one, its password), cast to
// and preview. nortavia_fake_receiver runs it; tests build it as it runs.
//
// Its PIN codes follow the client's default PIN settings (K6 538127, the
// default letter table and K8 193841572683); at 192.0.2.2 they are
// "537613" and "OGQFTSXQ".

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace fake {

class AudioSink;
class AudioStreamDecoder;
class CommandPortSide;
class FakeVideoSink;
class JsonSessionSide;
class RtspSessionSide;
class ScreenshotSide;

class DemoReceiver {
public:
    struct Options {
        QString password; // empty: no password asked; letters match in either case
    };
    explicit DemoReceiver(const Options &options);
    ~DemoReceiver();

    QString address() const { return m_rx.address(); }
    // The six-digit and one eight-letter code that stand for address.
    static QString sixDigitCode(const QString &address);
    static QString eightLetterCode(const QString &address);
    // Whether a code (six digits, or eight letters in either case) stands for address.
    static bool isPinCodeOf(const QString &code, const QString &address);
    // The answer to "CHECKPASSWORD" with this argument.
    QByteArray checkPasswordReply(const QString &argument) const;

    FakeVideoSink *video() const { return m_video; }
    AudioSink *audio() const { return m_audio; }
    JsonSessionSide *json() const { return m_json; }
    CommandPortSide *commandPort() const { return m_port; }
    RtspSessionSide *rtsp() const { return m_rtsp; }

    // What the receiver's screen shows at step n (JPEG): a bar on it moves
    // from step to step.
    static QByteArray screenPicture(int n);
    // The screen moves on to step n; what the screenshot side kept so far is
    // dropped, so a long run does not keep every picture.
    void tick(int n);

    // Decodes the sound that came since the last call (the client's AAC-LC)
    // and forgets the datagrams. Each time the count of audio frames decoded
    // passes another hundred, returns the terminal line that says so with
    // the level of the frames since the line before: "N audio frames
    // decoded; since the last line peak P dBFS, RMS R dBFS" ("silent" for
    // nothing but zeros); empty in between.
    QByteArray soundLine();

private:
    FakeReceiver m_rx;
    Options m_options;
    CommandPortSide *m_port = nullptr;
    JsonSessionSide *m_json = nullptr;
    RtspSessionSide *m_rtsp = nullptr;
    FakeVideoSink *m_video = nullptr;
    AudioSink *m_audio = nullptr;
    ScreenshotSide *m_screen = nullptr;

    // The sound heard, since the start and since the last line.
    std::unique_ptr<AudioStreamDecoder> m_soundDecoder;
    int m_soundFrames = 0;
    double m_soundPeak = 0;
    double m_soundSquares = 0;
    qint64 m_soundSamples = 0;
};

} // namespace fake
