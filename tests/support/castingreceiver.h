#pragma once
// The fake receiver's sides a cast from the main window or the API needs:
// the JSON control session, the heart-beat (answering "{}"), the mirroring
// session with its 1280x720 video and audio set-up, the video, audio and
// cursor sinks, reverse input and the state channel.
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/fakereceiver.h"

inline bool hasLineWith(const QList<fake::Record> &lines, const QByteArray &key)
{
    for (const fake::Record &r : lines)
        if (r.bytes.contains(key))
            return true;
    return false;
}

namespace fake {

// Waits until at least n packets were decoded into pictures (0 ms: looks once).
inline bool waitForPictures(const FakeVideoSink *video, int n, int timeoutMs)
{
    return video->waitFor(
        [n](const QList<VideoPacket> &ps) {
            int pictures = 0;
            for (const VideoPacket &p : ps)
                pictures += p.picture >= 0;
            return pictures >= n;
        },
        timeoutMs);
}

struct CastSides {
    JsonSessionSide *json = nullptr;
    HeartbeatSide *heartbeat = nullptr;
    RtspSessionSide *rtsp = nullptr;
    FakeVideoSink *video = nullptr;
    AudioSink *audio = nullptr;
    CursorSink *cursor = nullptr;
    ReverseControl *reverse = nullptr;
    MirrorStateSide *state = nullptr;

    void makeOn(FakeReceiver &rx)
    {
        json = rx.make<JsonSessionSide>(quint16(57395));
        heartbeat = rx.make<HeartbeatSide>(quint16(51060));
        heartbeat->setDefaultReply(HeartbeatSide::okReply("{}"));
        rtsp = rx.make<RtspSessionSide>();
        video = rx.make<FakeVideoSink>();
        audio = rx.make<AudioSink>();
        cursor = rx.make<CursorSink>();
        reverse = rx.make<ReverseControl>();
        state = rx.make<MirrorStateSide>();
        rtsp->setVideoSetupReply({RtspSessionSide::videoSetupBody("1280", "720", "10", "1"), {}, 0, false, false});
        rtsp->setAudioSetupReply({RtspSessionSide::audioSetupBody(audio->port(), 0, 51050), {}, 0, false, false});
    }
};

} // namespace fake

// A receiver found by its address alone, with the command port (asks a
// password, names itself "Room 7") and every side of a cast.
struct CastingReceiver : fake::CastSides {
    fake::FakeReceiver rx;
    fake::CommandPortSide *port = nullptr;

    CastingReceiver()
    {
        port = rx.make<fake::CommandPortSide>();
        // Not listed by discovery: the command asks the receiver who it is.
        port->setReply("GETPASSWORDCONFIG", fake::CommandPortSide::Reply::of("password\r\n\r\n"));
        port->setReply("getServerInfo",
                       fake::CommandPortSide::Reply::of("{\"name\":\"Room 7\",\"feature\":\"0x100040\"}"));
        port->setReply("CHECKPASSWORD", fake::CommandPortSide::Reply::of("success\r\n\r\n"));
        makeOn(rx);
        json->setReplyClientInfo(false);
    }
    // Answers the client information once it came, saying sharing is free.
    bool acceptSession(int timeoutMs)
    {
        if (!json->lines.waitFor([](const QList<fake::Record> &l) { return hasLineWith(l, "reportClientInfo"); },
                                 timeoutMs))
            return false;
        json->sendRaw(QByteArray("{\"castMode\":1}\n{\"replyClientInfo\":\"1\"}\n"));
        return true;
    }
    bool decodedPictures(int n, int timeoutMs) { return fake::waitForPictures(video, n, timeoutMs); }
};
