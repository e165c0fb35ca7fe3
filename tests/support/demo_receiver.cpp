/*
 * Assembles a receiver that a client can find, log in to and cast to, out of the fake sides of one
 * FakeReceiver. The constructor wires the replies; after that control comes in through the command
 * port, whose CHECKPASSWORD responder calls checkPasswordReply(), and from the owner, who calls
 * tick() to change the screen and soundLine() to drain the audio. The PIN makers and isPinCodeOf()
 * are inverses of each other over the same constants and letter table, so they have to change
 * together.
 */
#include "tests/support/demo_receiver.h"

#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cameracontrol.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/fake_screenshot.h"
#include "tests/support/fake_videosink.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace fake {

namespace {
// The client's default PIN settings; a receiver shares them with its clients.
const qint64 kSixDigit = 538127;
// A letter's position is its base-26 digit, K being 0 and E 25. The 26 letters are all different,
// so each one decodes to a single digit.
const char kLetters[] = "KQWZMHTRBLXDPAYCFNUGJSVOIE";
const quint64 kLetterConstant = 193841572683ULL;
const quint64 kLetterRange = 208827064576ULL; // 26^8

quint32 addressValue(const QString &address)
{
    return QHostAddress(address).toIPv4Address();
}

// Bit 0x100000: a JSON-session receiver; 0x40: it asks for a password.
QString feature(bool password)
{
    return password ? QStringLiteral("0x100040") : QStringLiteral("0x100000");
}
} // namespace

QString DemoReceiver::sixDigitCode(const QString &address)
{
    const qint64 tail = addressValue(address) & 0xffff;
    qint64 n = kSixDigit - tail;
    while (n < 100000)
        n += 65536;
    return QString::number(n);
}

QString DemoReceiver::eightLetterCode(const QString &address)
{
    // Any x = K8 - address - r * 2^32 below 26^8 decodes to the address.
    quint64 x = kLetterConstant - addressValue(address);
    while (x >= kLetterRange)
        x -= quint64(1) << 32;
    QString code(8, QLatin1Char('K'));
    for (int i = 7; i >= 0; --i, x /= 26)
        code[i] = QLatin1Char(kLetters[x % 26]);
    return code;
}

bool DemoReceiver::isPinCodeOf(const QString &code, const QString &address)
{
    const quint32 ip = addressValue(address);
    if (code.size() == 6) {
        bool ok = false;
        const qint64 n = code.toLongLong(&ok);
        // toLongLong also takes a sign, so "+12345" would pass as six characters; checking each
        // character lets only plain digits through.
        for (const QChar c : code)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // The second modulo brings a negative difference back into 0..65535. 603149 lies above the
        // constant: 538127 - 603149 = -65022, plus 65536 is 514, the same tail as for 537613.
        return ok && ((kSixDigit - n) % 65536 + 65536) % 65536 == qint64(ip & 0xffff);
    }
    if (code.size() == 8) {
        const QByteArray table(kLetters);
        quint64 x = 0;
        for (const QChar c : code.toUpper()) {
            // A character outside ASCII becomes 0, which is not in the table, so it is refused
            // instead of being cut down to some letter.
            const int digit = table.indexOf(char(c.unicode() < 128 ? c.unicode() : 0));
            if (digit < 0)
                return false;
            x = x * 26 + quint64(digit);
        }
        // Only the low 32 bits are compared, so several codes, 2^32 apart in x, stand for the same
        // address.
        return x < kLetterRange && quint32((kLetterConstant - x) & 0xffffffffULL) == ip;
    }
    return false;
}

QByteArray DemoReceiver::checkPasswordReply(const QString &argument) const
{
    // A PIN code of this address is accepted whether or not a password is set. Without a password
    // the second test is skipped, so an empty argument still fails.
    const bool ok = isPinCodeOf(argument, address())
        // The client's password dialog sends what is typed in capitals.
        || (!m_options.password.isEmpty() && argument.compare(m_options.password, Qt::CaseInsensitive) == 0);
    return ok ? QByteArray("success\r\n\r\n") : QByteArray("fail\r\n\r\n");
}

QByteArray DemoReceiver::screenPicture(int tick)
{
    // A gradient with a row of coloured blocks and a bar that moves with tick.
    static const QImage base = [] {
        // Built once and then only copied, because setting every pixel of the gradient at each
        // step would be slow.
        QImage img(1280, 720, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x / 5, y / 3, 160));
        const QRgb colours[] = {qRgb(230, 30, 30), qRgb(30, 200, 40), qRgb(20, 40, 220), qRgb(250, 250, 250)};
        for (int b = 0; b < 4; ++b)
            for (int y = 300; y < 420; ++y)
                for (int x = 160 + b * 260; x < 340 + b * 260; ++x)
                    img.setPixel(x, y, colours[b]);
        return img;
    }();
    QImage img = base.copy();
    // The bar is 80 wide, so its left edge wraps at 1200 and it never leaves the picture: tick 18
    // puts it at 1152, tick 19 at 1216 % 1200 = 16. The tick must not be negative, as % would keep
    // the sign.
    const int left = (tick * 64) % (img.width() - 80);
    for (int y = 520; y < 600; ++y)
        for (int x = left; x < left + 80; ++x)
            img.setPixel(x, y, qRgb(255, 210, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 85);
    return bytes;
}

DemoReceiver::DemoReceiver(const Options &options) : m_options(options)
{
    const bool password = !options.password.isEmpty();
    m_rx.make<FakeDiscovery>(
        QStringLiteral("Pelmora516:Demo Room:8121:25123:56789:sn=%1:8").arg(feature(password)).toLatin1());
    m_port = m_rx.make<CommandPortSide>();
    m_port->setReply(QStringLiteral("GETPASSWORDCONFIG"),
                     CommandPortSide::Reply::of(password ? "password\r\n\r\n" : "none\r\n\r\n"));
    m_port->setReply(QStringLiteral("getServerInfo"),
                     CommandPortSide::Reply::of(QStringLiteral("{\"name\":\"Demo Room\",\"feature\":\"%1\"}")
                                                    .arg(feature(password))
                                                    .toLatin1()));
    m_port->setResponder(QStringLiteral("CHECKPASSWORD"), [this](const QList<QByteArray> &arguments) {
        // The responder holds this, so the object has to stay where it is while the port can
        // answer. A command without arguments is checked as an empty password.
        return CommandPortSide::Reply::of(
            checkPasswordReply(arguments.isEmpty() ? QString() : QString::fromUtf8(arguments.first())));
    });
    m_json = m_rx.make<JsonSessionSide>(quint16(57395));
    // Sharing is free and the screen may be previewed with control: said
    // with the first answer to the client information.
    m_json->setClientInfoFollowUp(QByteArray("{\"castMode\":1}\n{\"mirrorMode\":1}\n"));
    auto *heartbeat = m_rx.make<HeartbeatSide>(quint16(51060));
    heartbeat->setDefaultReply(HeartbeatSide::okReply("{}"));
    m_rtsp = m_rx.make<RtspSessionSide>();
    m_video = m_rx.make<FakeVideoSink>();
    m_audio = m_rx.make<AudioSink>();
    m_soundDecoder = std::make_unique<AudioStreamDecoder>(aacLcStereo44100Config());
    m_rx.make<CursorSink>();
    m_rx.make<ReverseControl>();
    m_rx.make<MirrorStateSide>();
    // It has a camera: the connected page's camera button can be switched.
    m_rx.make<CameraControlSide>();
    // Its screen is previewed as screenshots.
    m_screen = m_rx.make<ScreenshotSide>();
    m_screen->setPicture(screenPicture(0));
    m_rtsp->setVideoSetupReply({RtspSessionSide::videoSetupBody("1280", "720", "20", "1"), {}, 0, false, false});
    // The reply carries the audio sink's port, so the sink must have been made before this line.
    m_rtsp->setAudioSetupReply({RtspSessionSide::audioSetupBody(m_audio->port(), 0, 51050), {}, 0, false, false});
}

// Defined here because the header only declares AudioStreamDecoder, and the unique_ptr needs the
// complete type to delete it.
DemoReceiver::~DemoReceiver() = default;

void DemoReceiver::tick(int n)
{
    m_screen->setPicture(screenPicture(n));
    m_screen->pictures().clear();
    m_screen->requests().clear();
}

QByteArray DemoReceiver::soundLine()
{
    DecodedAudio heard;
    // take() empties the store, so a datagram is decoded once and memory does not grow over a long
    // run.
    for (const Record &r : m_audio->datagrams.take())
        m_soundDecoder->decode(r.bytes, heard);
    for (const std::vector<float> *side : {&heard.left, &heard.right}) {
        m_soundPeak = std::max(m_soundPeak, peakLevel(*side));
        for (float v : *side)
            m_soundSquares += double(v) * v;
        // Left and right samples go into one sum and one count, so the RMS is that of both
        // channels together.
        m_soundSamples += qint64(side->size());
    }
    const int before = m_soundFrames;
    m_soundFrames += heard.units;
    // Whole hundreds are compared, not remainders, since one call may jump over the exact number:
    // from 198 to 203 the quotient goes from 1 to 2 and a line is due. A jump over several
    // hundreds still gives one line.
    if (m_soundFrames / 100 == before / 100)
        return QByteArray();
    QByteArray line = QByteArray::number(m_soundFrames) + " audio frames decoded; since the last line ";
    // A peak above zero means there were samples, so the division below has a divisor and the
    // logarithm a positive value.
    if (m_soundPeak > 0) {
        const double rms = std::sqrt(m_soundSquares / double(m_soundSamples));
        line += "peak " + QByteArray::number(dbfs(m_soundPeak), 'f', 1) + " dBFS, RMS "
                + QByteArray::number(dbfs(rms), 'f', 1) + " dBFS";
    } else {
        line += "silent";
    }
    // The level starts afresh only after a line was made; calls that return nothing keep adding to
    // it. The frame count is never reset.
    m_soundPeak = 0;
    m_soundSquares = 0;
    m_soundSamples = 0;
    return line;
}

} // namespace fake
