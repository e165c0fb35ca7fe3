// The screenshot fetcher without a window: the request's bytes, putting
// fragments back together (in order, gaps, repeats, wrong lengths, other
// kinds, the size bound), decoding only JPEG and PNG within the size cap,
// and the fetcher itself against the fake receiver's screenshot side:
// pacing, whole pictures only, and nothing taken from another sender.
#include "preview/ImageLoader.h"
#include "preview/screencap.h"
#include "preview/screenshotimage.h"
#include "tests/preview/screenshot_pictures.h"
#include "tests/support/fake_screenshot.h"
#include "tests/support/logcapture.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

using fake::ScreenshotSide;

namespace {

// Builds one datagram as the receiver would send it: a 44-byte header of big-endian words, then
// the payload. finalNumber is the index of the last fragment, not a count, so a picture in three
// pieces uses 2. fragment(9, 0, 2, "AAAA") gives 48 bytes.
QByteArray fragment(quint32 total, quint32 number, quint32 finalNumber, const QByteArray &payload, quint32 kind = 1)
{
    // Zeroed first because only five words are filled in; bytes 4 to 15, 28 to 35 and 40 to 43 go
    // out as zeros.
    uchar h[44] = {};
    qToBigEndian<quint32>(kind, h);
    qToBigEndian<quint32>(total, h + 16);
    qToBigEndian<quint32>(number, h + 20);
    qToBigEndian<quint32>(finalNumber, h + 24);
    qToBigEndian<quint32>(quint32(payload.size()), h + 36);
    // The length has to be given: the header is full of zero bytes, and a plain C string would end
    // at the first of them.
    return QByteArray(reinterpret_cast<const char *>(h), 44) + payload;
}

// Collects the fetcher's pictures on the test's thread.
class Pictures : public QObject {
public:
    explicit Pictures(ImageLoader *loader)
    {
        // The queued lambda runs only while this thread processes events, so got needs no lock,
        // but it stays empty until a QTRY wait or processEvents() runs.
        connect(loader, &ImageLoader::imageLoadSuccess, this, [this](QByteArray p) { got.append(p); },
                Qt::QueuedConnection);
    }
    QList<QByteArray> got;
};

} // namespace

// Qt Test calls initTestCase() first and each _data() slot before the case it feeds. The four
// fetcher cases share the one fake receiver and make a ScreenshotSide of their own on it; the
// other cases use neither.
class TestScreenCap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void requestBytes();
    void reassembly_data();
    void reassembly();
    void collectingIsBounded();
    void decoding_data();
    void decoding();
    void fittingToTheWindow();
    void fetcherPacesItsRequests();
    void fetcherDeliversWholePicturesOnly();
    void fetcherIgnoresOtherSenders();
    void fetcherWaitsForALateReceiver();

private:
    LogCapture m_log;
    fake::FakeReceiver *m_rx = nullptr;
};

void TestScreenCap::initTestCase() { m_rx = new fake::FakeReceiver; }

void TestScreenCap::requestBytes()
{
    // 20 bytes of header, the 12 characters of the name and 18 zeros make the 50 bytes checked
    // below.
    const QByteArray expected = QByteArray::fromHex("0000001a"
                                                    "0000000000000000"
                                                    "0000000c"
                                                    "00000000")
                                + "getScreenCap" + QByteArray(18, '\0');
    QCOMPARE(screencap::requestDatagram(), expected);
    QCOMPARE(expected.size(), 50);
}

void TestScreenCap::reassembly_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    // The pictures that must come out, in order; an empty list means the datagrams must yield
    // none.
    QTest::addColumn<QList<QByteArray>>("pictures");
    const QByteArray a = "AAAA", b = "BBB", c = "CC";
    const QByteArray abc = a + b + c;
    // 4 + 3 + 2 = 9 bytes, the total that each fragment of the good picture announces.
    const quint32 n = quint32(abc.size());
    const QList<QByteArray> whole = {fragment(n, 0, 2, a), fragment(n, 1, 2, b), fragment(n, 2, 2, c)};

    QTest::newRow("in order, the very first picture") << whole << QList<QByteArray>{abc};
    QTest::newRow("one fragment") << QList<QByteArray>{fragment(3, 0, 0, "xyz")} << QList<QByteArray>{"xyz"};
    QTest::newRow("two fragments") << QList<QByteArray>{fragment(5, 0, 1, "xy"), fragment(5, 1, 1, "zzz")}
                                   << QList<QByteArray>{"xyzzz"};
    // The gap costs only the damaged picture: the fragment 0 that opens the whole one starts the
    // collecting again.
    QTest::newRow("fragment 1 missing, then a whole one")
        << (QList<QByteArray>{fragment(n, 0, 2, a), fragment(n, 2, 2, c)} + whole) << QList<QByteArray>{abc};
    // All nine bytes do arrive here, yet the repeat spoils the picture. A sequence is accepted
    // only when each number follows the one before.
    QTest::newRow("fragment 1 repeated")
        << QList<QByteArray>{fragment(n, 0, 2, a), fragment(n, 1, 2, b), fragment(n, 1, 2, b), fragment(n, 2, 2, c)}
        << QList<QByteArray>{};
    QTest::newRow("reordered")
        << QList<QByteArray>{fragment(n, 0, 2, a), fragment(n, 2, 2, c), fragment(n, 1, 2, b)} << QList<QByteArray>{};
    // Announces 10 bytes and brings 9. The last fragment alone does not complete a picture; the
    // sum has to match too. The next row is the opposite case, 8 announced and 9 brought.
    QTest::newRow("one byte short of the total")
        << QList<QByteArray>{fragment(n + 1, 0, 2, a), fragment(n + 1, 1, 2, b), fragment(n + 1, 2, 2, c)}
        << QList<QByteArray>{};
    QTest::newRow("one byte beyond the total")
        << QList<QByteArray>{fragment(n - 1, 0, 2, a), fragment(n - 1, 1, 2, b), fragment(n - 1, 2, 2, c)}
        << QList<QByteArray>{};
    // The stray datagram is numbered 0 of 0, so if its kind were not looked at first it would
    // throw away the two fragments already collected.
    QTest::newRow("another kind in the middle is ignored")
        << QList<QByteArray>{whole[0], whole[1], fragment(n, 0, 0, "zz", 2), whole[2]} << QList<QByteArray>{abc};
    // The first stray is 43 bytes, one less than a header. The second is cut to 45 bytes: its
    // header promises two bytes of payload and only one is there. Neither may disturb the
    // collecting, since whole[2] still has to complete the picture.
    QTest::newRow("short and overlong datagrams in the middle are ignored")
        << QList<QByteArray>{whole[0], QByteArray(43, '\1'), whole[1],
                             fragment(n, 2, 2, c).left(44 + c.size() - 1), whole[2]}
        << QList<QByteArray>{abc};
    QTest::newRow("the end of an earlier picture is not taken")
        << (QList<QByteArray>{fragment(n, 1, 2, b), fragment(n, 2, 2, c)} + whole) << QList<QByteArray>{abc};
    // Both pictures announce 9 bytes and a final number of 2, so only the fragment number 0 tells
    // that a new one has begun. The six old bytes must not be mixed in.
    QTest::newRow("a new fragment 0 gives up the half picture")
        << (QList<QByteArray>{fragment(9, 0, 2, "old"), fragment(9, 1, 2, "old")} + whole) << QList<QByteArray>{abc};
    QTest::newRow("empty picture") << QList<QByteArray>{fragment(0, 0, 0, QByteArray())} << QList<QByteArray>{};
    QTest::newRow("announced beyond the bound")
        << QList<QByteArray>{fragment(quint32(screencap::kMaxPictureBytes) + 1, 0, 1, a),
                             fragment(quint32(screencap::kMaxPictureBytes) + 1, 1, 1, b)}
        << QList<QByteArray>{};
    // The assembler has to be ready for a new fragment 0 straight after it has handed out a
    // picture.
    QTest::newRow("pictures one after the other") << (whole + whole) << QList<QByteArray>{abc, abc};
}

void TestScreenCap::reassembly()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QList<QByteArray>, pictures);
    // One assembler for the whole row, so that what an earlier datagram left behind acts on the
    // later ones; the next row starts with a new one.
    screencap::Assembler assembler;
    QList<QByteArray> got;
    for (const QByteArray &d : datagrams) {
        QByteArray picture;
        if (assembler.feed(d, &picture))
            got.append(picture);
    }
    QCOMPARE(got, pictures);
}

void TestScreenCap::collectingIsBounded()
{
    // A sender that never reaches its last fragment cannot make us collect without end.
    screencap::Assembler assembler;
    const QByteArray payload(1400, 'p');
    QByteArray picture;
    int peak = 0;
    // Nothing is being collected before the first fragment, hence the test for i == 0. The 7000
    // rounds, 9,800,000 bytes in all, only make sure that the loop ends if the assembler never
    // gives up; the check after it then fails.
    for (quint32 i = 0; i < 7000 && (i == 0 || assembler.collecting()); ++i) {
        // The announced total of 1000 is passed by the first payload already, and the final number
        // 100000 is never reached, so it is the size bound that has to end the collecting.
        QVERIFY(!assembler.feed(fragment(1000, i, 100000, payload), &picture));
        peak = qMax(peak, assembler.collected());
    }
    QVERIFY(!assembler.collecting());
    QVERIFY(peak <= screencap::kMaxPictureBytes);
    // Giving up too early is wrong as well: the peak has to come within one payload of the bound.
    QVERIFY(peak > screencap::kMaxPictureBytes - 1400);
}

void TestScreenCap::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid: refused
    const QImage img = shots::picture(64, 48, 1);
    QTest::newRow("jpeg") << shots::jpeg(1280, 720, 3) << QSize(1280, 720);
    QTest::newRow("png") << shots::encode(img, "PNG") << QSize(64, 48);
    // The limit itself is still allowed; the next row is one pixel wider and is refused.
    QTest::newRow("largest allowed") << shots::flatPng(screenshot::kMaxSide, 8, qRgb(1, 2, 3))
                                     << QSize(screenshot::kMaxSide, 8);
    QTest::newRow("too wide png") << shots::flatPng(screenshot::kMaxSide + 1, 8, qRgb(1, 2, 3)) << QSize();
    // Only 16 pixels wide, so the height alone must be enough for the refusal.
    QImage high(16, screenshot::kMaxSide + 1, QImage::Format_RGB32);
    high.fill(Qt::gray);
    QTest::newRow("too high jpeg") << shots::encode(high, "JPEG") << QSize();
    QTest::newRow("bmp") << shots::encode(img, "BMP") << QSize();
    // The length is given because the bytes contain zeros. The literal is split before the D,
    // which would otherwise be read as one more digit of the hex escape.
    QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
                                    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                                    43)
                         << QSize();
    QTest::newRow("ppm") << shots::encode(img, "PPM") << QSize();
    QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")
                         << QSize();
    // The right first bytes get past a look at the signature, so the failed decoding itself has to
    // end in a null image.
    QTest::newRow("jpeg magic, then rubbish") << (QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, '\x55'))
                                              << QSize();
    QTest::newRow("png magic, then rubbish") << (QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(300, '\x55'))
                                             << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void TestScreenCap::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    // Guards the table: a picture that could not be encoded would be empty, and its row would then
    // pass as refused for the wrong reason.
    QCOMPARE(bytes.isEmpty(), QByteArray(QTest::currentDataTag()) == "empty");
    const QImage decoded = screenshot::decode(bytes);
    QCOMPARE(decoded.isNull(), !size.isValid());
    if (size.isValid())
        QCOMPARE(decoded.size(), size);
}

void TestScreenCap::fittingToTheWindow()
{
    const QSize window(960, 540);
    QCOMPARE(screenshot::fitToWindow(shots::picture(1280, 720, 0), window).size(), window);
    // One pixel too wide is enough to be scaled, and to exactly the window's size: 961 x 900
    // becomes 960 x 540, without keeping its proportions.
    QCOMPARE(screenshot::fitToWindow(shots::picture(961, 900, 0), window).size(), window);
    QCOMPARE(screenshot::fitToWindow(shots::picture(800, 600, 0), window).size(), QSize(800, 600));
    // Only the width decides. A picture as wide as the window stays as it is, even though its 700
    // lines are more than the window's 540.
    QCOMPARE(screenshot::fitToWindow(shots::picture(960, 700, 0), window).size(), QSize(960, 700));
    // The window's size is not known yet: shown as it came.
    QCOMPARE(screenshot::fitToWindow(shots::picture(1280, 720, 0), QSize(-1, -1)).size(), QSize(1280, 720));
}

void TestScreenCap::fetcherPacesItsRequests()
{
    auto *side = m_rx->make<ScreenshotSide>(quint16(0));
    QVERIFY(side->bound());
    ImageLoader loader(m_rx->address(), side->port());
    // Arrival times carry each datagram's own delay, so two of them may come
    // closer than they were sent; but the i-th cannot arrive before i
    // intervals after the start.
    const qint64 started = m_rx->elapsedMs();
    loader.startWork();
    // Four requests span three intervals.
    QVERIFY(side->requests().waitForCount(4, 10000));
    loader.stopWork();
    const QList<fake::Record> requests = side->requests().all();
    // Only a lower limit is checked, so a slow machine cannot fail this. The request with i = 3
    // may come no earlier than three intervals, less 3 ms of rounding and 2 ms of slack.
    for (int i = 0; i < requests.size(); ++i) {
        QCOMPARE(requests[i].what, QStringLiteral("request"));
        QCOMPARE(requests[i].bytes, screencap::requestDatagram());
        QCOMPARE(requests[i].peer, fake::pcAddress());
        // Both clocks count whole milliseconds: up to one of rounding per interval.
        QVERIFY2(requests[i].atMs - started >= qint64(i) * (ImageLoader::kRequestIntervalMs - 1) - 2,
                 qPrintable(QString("request %1 at %2 ms").arg(i).arg(requests[i].atMs - started)));
    }
    // Nothing goes out once stopped.
    const int count = side->requests().count();
    // The wait is meant to run out: true would mean that another request came within the 500 ms.
    QVERIFY(!side->requests().waitForCount(count + 1, 500));
}

void TestScreenCap::fetcherDeliversWholePicturesOnly()
{
    auto *side = m_rx->make<ScreenshotSide>(quint16(0));
    const QByteArray first = shots::jpeg(1280, 720, 1);
    const QByteArray second = shots::jpeg(1280, 720, 2);
    const QByteArray small = shots::flatPng(800, 450, qRgb(10, 200, 30));
    // More than 20 fragments, so that fragment 5, skipped below, lies well inside a picture.
    QVERIFY(first.size() > 20 * ScreenshotSide::kFragmentSize);
    QVERIFY(small.size() < ScreenshotSide::kFragmentSize);
    side->setPicture(first);
    ImageLoader loader(m_rx->address(), side->port());
    Pictures pictures(&loader);
    loader.startWork();
    // The very first picture is shown.
    QTRY_VERIFY_WITH_TIMEOUT(!pictures.got.isEmpty(), 10000);
    QCOMPARE(pictures.got.first(), first);

    // A picture that lost a fragment is dropped; the next whole one comes.
    side->skipFragment(5);
    side->setPicture(second);
    QTRY_VERIFY_WITH_TIMEOUT(pictures.got.contains(second), 10000);
    // A picture of one fragment.
    side->setPicture(small);
    QTRY_VERIFY_WITH_TIMEOUT(pictures.got.contains(small), 10000);
    loader.stopWork();
    // Hands over pictures still queued when the fetcher stopped, so that the checks below see them
    // too.
    QCoreApplication::processEvents();
    for (const QByteArray &p : pictures.got)
        QVERIFY(p == first || p == second || p == small);
    int secondSent = 0;
    for (const fake::Record &r : side->pictures().all())
        secondSent += r.bytes == second;
    // At least one sending of the second picture must not have come through, which shows that the
    // skipped fragment really cost a picture.
    QVERIFY(pictures.got.count(second) < secondSent);
}

void TestScreenCap::fetcherIgnoresOtherSenders()
{
    auto *side = m_rx->make<ScreenshotSide>(quint16(0));
    ImageLoader loader(m_rx->address(), side->port());
    Pictures pictures(&loader);
    loader.startWork();
    // The fetcher's port is known only from a request it has sent, so one has to arrive before
    // anything can be aimed at it.
    QVERIFY(side->requests().waitForCount(1, 10000));
    const quint16 fetcherPort = side->requests().all().first().peerPort;
    const QByteArray foreign = shots::jpeg(640, 360, 7);
    // A complete, well-formed picture, so nothing but its sender can be the reason for dropping
    // it.
    const QList<QByteArray> datagrams = ScreenshotSide::fragments(foreign);

    // Another host, and the receiver's own address from another port.
    QUdpSocket otherHost;
    QVERIFY(otherHost.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    for (const QByteArray &d : datagrams)
        QVERIFY(otherHost.writeDatagram(d, QHostAddress(fake::pcAddress()), fetcherPort) == d.size());
    // Same address as the expected side but a different port: comparing the host alone would let
    // these fragments in.
    auto *otherPort = m_rx->make<ScreenshotSide>(quint16(0));
    otherPort->sendTo(datagrams, fake::pcAddress(), fetcherPort);

    // What the receiver's port sends afterwards still comes.
    const QByteArray own = shots::jpeg(640, 360, 8);
    side->setPicture(own);
    QTRY_VERIFY_WITH_TIMEOUT(!pictures.got.isEmpty(), 10000);
    loader.stopWork();
    QCoreApplication::processEvents();
    QVERIFY(!pictures.got.contains(foreign));
    // The foreign fragments were sent before this picture was set, so had they been taken, the
    // foreign picture could have come first.
    QCOMPARE(pictures.got.first(), own);
}

void TestScreenCap::fetcherWaitsForALateReceiver()
{
    // Nobody listens at first: the requests are refused by the system.
    QUdpSocket early;
    // Lets the system pick a free port, which the fetcher is given now and the real side takes
    // over later.
    QVERIFY(early.bind(QHostAddress(m_rx->address()), 0));
    const quint16 port = early.localPort();
    ImageLoader loader(m_rx->address(), port);
    Pictures pictures(&loader);
    loader.startWork();
    // Shows that the fetcher is already sending before the port is closed under it.
    QTRY_VERIFY_WITH_TIMEOUT(early.hasPendingDatagrams(), 10000);
    early.close();
    QTest::qWait(3 * ImageLoader::kRequestIntervalMs); // a few refused requests
    // It has to be the same port, as the fetcher was given its target once, when it was made.
    auto *side = m_rx->make<ScreenshotSide>(port);
    QVERIFY(side->bound());
    const QByteArray picture = shots::jpeg(320, 180, 4);
    side->setPicture(picture);
    QTRY_VERIFY_WITH_TIMEOUT(!pictures.got.isEmpty(), 10000);
    QCOMPARE(pictures.got.first(), picture);
    loader.stopWork();
}

// Starts a QCoreApplication only, so no display is needed; the timed waits and the queued pictures
// still get their event loop.
QTEST_GUILESS_MAIN(TestScreenCap)
#include "tst_screencap.moc"
