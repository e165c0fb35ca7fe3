// The fake receiver's own behaviour where the demo relies on it: its decoder
// takes pictures of any size the client sends.
#include "tests/support/h264_tools.h"

#include <QTest>

class TestFakeReceiver : public QObject {
    Q_OBJECT
private slots:
    void decoderTakesAnySize_data()
    {
        QTest::addColumn<QSize>("size");
        // Window casts: widths and heights that are not multiples of 16.
        QTest::newRow("482x282") << QSize(482, 282);
        QTest::newRow("300x200") << QSize(300, 200);
        QTest::newRow("300x300") << QSize(300, 300);
        QTest::newRow("narrow 34x18") << QSize(34, 18);
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("multiple of 16") << QSize(320, 176);
    }
    void decoderTakesAnySize()
    {
        QFETCH(QSize, size);
        fake::PatternEncoder encoder(size.width(), size.height());
        QVERIFY(encoder.isValid());
        fake::H264Decoder decoder;
        QVERIFY(decoder.decode(encoder.config()));
        QList<QImage> pictures;
        for (int n = 0; n < 6; ++n) {
            QVERIFY(decoder.decode(encoder.frame(n)));
            pictures += decoder.takePictures();
        }
        decoder.flush();
        pictures += decoder.takePictures();
        QCOMPARE(decoder.errors(), 0);
        QCOMPARE(pictures.size(), 6);
        for (int n = 0; n < pictures.size(); ++n) {
            const QImage &got = pictures.at(n);
            QCOMPARE(got.size(), size);
            const double db = fake::psnr(got, fake::PatternEncoder::pattern(size.width(), size.height(), n));
            QVERIFY2(db >= 30.0, qPrintable(QStringLiteral("frame %1: %2 dB").arg(n).arg(db)));
        }
    }
};

QTEST_GUILESS_MAIN(TestFakeReceiver)
#include "tst_fakereceiver.moc"
