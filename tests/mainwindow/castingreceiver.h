#pragma once
// A fake receiver with every side a cast from the main window needs: the
// command port (asks a password, names itself "Room 7"), the JSON control
// session, the heart-beat, the mirroring session with its video, audio and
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

struct CastingReceiver {
    fake::FakeReceiver rx;
    fake::CommandPortSide *port = nullptr;
    fake::JsonSessionSide *json = nullptr;
    fake::HeartbeatSide *heartbeat = nullptr;
    fake::RtspSessionSide *rtsp = nullptr;
    fake::FakeVideoSink *video = nullptr;
    fake::AudioSink *audio = nullptr;
    fake::CursorSink *cursor = nullptr;
    fake::ReverseControl *reverse = nullptr;
    fake::MirrorStateSide *state = nullptr;

    CastingReceiver()
    {
        port = rx.make<fake::CommandPortSide>();
        // Not listed by discovery: the command asks the receiver who it is.
        port->setReply("GETPASSWORDCONFIG", fake::CommandPortSide::Reply::of("password\r\n\r\n"));
        port->setReply("getServerInfo",
                       fake::CommandPortSide::Reply::of("{\"name\":\"Room 7\",\"feature\":\"0x100040\"}"));
        port->setReply("CHECKPASSWORD", fake::CommandPortSide::Reply::of("success\r\n\r\n"));
        json = rx.make<fake::JsonSessionSide>(quint16(57395));
        json->setReplyClientInfo(false);
        heartbeat = rx.make<fake::HeartbeatSide>(quint16(51060));
        heartbeat->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        rtsp = rx.make<fake::RtspSessionSide>();
        video = rx.make<fake::FakeVideoSink>();
        audio = rx.make<fake::AudioSink>();
        cursor = rx.make<fake::CursorSink>();
        reverse = rx.make<fake::ReverseControl>();
        state = rx.make<fake::MirrorStateSide>();
        rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody("1280", "720", "10", "1"), {}, 0, false, false});
        rtsp->setAudioSetupReply({fake::RtspSessionSide::audioSetupBody(audio->port(), 0, 51050), {}, 0, false, false});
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
    bool decodedPictures(int n, int timeoutMs)
    {
        return video->waitFor(
            [n](const QList<fake::VideoPacket> &ps) {
                int pictures = 0;
                for (const fake::VideoPacket &p : ps)
                    if (p.picture >= 0)
                        ++pictures;
                return pictures >= n;
            },
            timeoutMs);
    }
};
