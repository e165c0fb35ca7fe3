// Pixel work of the duplication path on small synthetic pictures: rotated
// copies, the three pointer shape types, clipping, scaling, output selection.
#include "mirror/capture/duplicationmanager.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {

using Pixels = std::vector<quint32>;

// Copies each pixel in the machine's own byte order, so on a little-endian machine 0xAARRGGBB lies
// in memory as B, G, R, A. memcpy avoids reading quint32 storage through a pointer of another
// type.
std::vector<unsigned char> bytesOf(const Pixels &p)
{
    std::vector<unsigned char> b(p.size() * 4);
    std::memcpy(b.data(), p.data(), b.size());
    return b;
}

Pixels pixelsOf(const std::vector<unsigned char> &b)
{
    // Expects a byte count that is a multiple of four: the division rounds down, while the copy
    // below takes b.size() bytes.
    Pixels p(b.size() / 4);
    std::memcpy(p.data(), b.data(), b.size());
    return p;
}

} // namespace

// Lets the data tables carry a pixel vector as a column, which addColumn and QFETCH pass through
// QVariant.
Q_DECLARE_METATYPE(Pixels)

class TestCapturePixels : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // row; the _data slots are not tests themselves.
    void rotatedCopy_data();
    void rotatedCopy();
    void monochromePointer();
    void maskedColorPointer();
    void colorPointerBlend_data();
    void colorPointerBlend();
    void pointerClipping_data();
    void pointerClipping();
    void shortShapeBufferIsNotPainted();
    void scaling_data();
    void scaling();
    void outputSelection_data();
    void outputSelection();
};

// The upright 4 x 2 picture is 1 2 3 4 / 5 6 7 8; each source is how a
// turned output stores it. The result lands at (1, 1) of a 6 x 3 frame.
void TestCapturePixels::rotatedCopy_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<Pixels>("source");
    // Pixels, not bytes, from one source row to the next: 2 for the quarter turns, whose sources
    // are 2 wide and 4 high, and 4 for the rest.
    QTest::addColumn<int>("sourceRow");
    QTest::addColumn<bool>("copies");
    QTest::newRow("identity") << 1 << Pixels{1, 2, 3, 4, 5, 6, 7, 8} << 4 << true;
    // Source row r holds upright column 3 - r from top to bottom: row 0 is 4 8, the last column.
    // Upright (x, y) is therefore source[(3 - x) * 2 + y], and (0, 0) reads source[6], which is 1.
    QTest::newRow("90") << 2 << Pixels{4, 8, 3, 7, 2, 6, 1, 5} << 2 << true;
    QTest::newRow("180") << 3 << Pixels{8, 7, 6, 5, 4, 3, 2, 1} << 4 << true;
    // The opposite quarter turn: source row r holds upright column r from bottom to top, so (0, 0)
    // reads source[1], which is 1.
    QTest::newRow("270") << 4 << Pixels{5, 1, 6, 2, 7, 3, 8, 4} << 2 << true;
    // Rotation values outside 1 to 4 must leave the frame untouched, even though the source itself
    // would fit.
    QTest::newRow("unspecified") << 0 << Pixels{1, 2, 3, 4, 5, 6, 7, 8} << 4 << false;
    QTest::newRow("out of range") << 5 << Pixels{1, 2, 3, 4, 5, 6, 7, 8} << 4 << false;
}

void TestCapturePixels::rotatedCopy()
{
    QFETCH(int, rotation);
    QFETCH(Pixels, source);
    QFETCH(int, sourceRow);
    QFETCH(bool, copies);
    // No source pixel has this value, so a write outside the target rectangle shows in the
    // comparison of the whole frame.
    const quint32 bg = 0xEEEEEEEE;
    std::vector<unsigned char> frame = bytesOf(Pixels(6 * 3, bg));
    const std::vector<unsigned char> src = bytesOf(source);
    copyRotatedOutput(frame.data(), 6, 1, 1, src.data(), sourceRow, 4, 2, rotation);
    Pixels want(6 * 3, bg);
    if (copies) {
        // Row 1, column 2 of the picture goes to index 2 * 6 + 1 + 2 = 15 and holds 1 * 4 + 2 + 1
        // = 7.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                want[size_t((1 + i) * 6 + 1 + j)] = quint32(i * 4 + j + 1);
    }
    QCOMPARE(pixelsOf(frame), want);
}

// A 32 x 32 monochrome pointer arrives 64 rows high: AND mask, then XOR mask.
void TestCapturePixels::monochromePointer()
{
    PointerState p;
    p.type = PointerMonochrome;
    p.width = 32;
    p.height = 64;
    // One bit per pixel: 32 columns take 4 bytes, so the two masks together fill 256 bytes and the
    // XOR mask starts at byte 128.
    p.pitch = 4;
    p.shape.assign(size_t(p.pitch * p.height), 0);
    for (int r = 0; r < 32; ++r) {
        // AND: left 16 columns keep the screen, right 16 clear it.
        p.shape[size_t(r * 4)] = 0xFF;
        // Bytes 2 and 3 of the row keep the zero from assign, which gives the right half its
        // cleared AND bits.
        p.shape[size_t(r * 4 + 1)] = 0xFF;
        // XOR: every even row inverts.
        if (r % 2 == 0)
            std::memset(&p.shape[size_t((32 + r) * 4)], 0xFF, 4);
    }
    // The top byte is neither 0 nor 0xFF, so the checks below can tell that painting leaves it
    // alone.
    const quint32 screen = 0x11223344;
    std::vector<unsigned char> frame = bytesOf(Pixels(48 * 48, screen));
    paintPointerShape(frame.data(), 48, 48, p, 4, 4);
    const Pixels got = pixelsOf(frame);
    auto at = [&](int x, int y) { return got[size_t(y * 48 + x)]; };
    QCOMPARE(at(4 + 3, 4 + 1), screen);                  // transparent
    QCOMPARE(at(4 + 3, 4 + 0), screen ^ 0x00FFFFFFu);   // inverted
    QCOMPARE(at(4 + 20, 4 + 1), 0x11000000u);           // black
    QCOMPARE(at(4 + 20, 4 + 2), 0x11FFFFFFu);           // white
    QCOMPARE(at(4 + 31, 4 + 31), 0x11000000u);          // last painted pixel
    // Painted 32 rows high, not 64.
    QCOMPARE(at(4 + 20, 4 + 32), screen);
    // The pointer covers columns and rows 4 to 35. This is the first column to its right; the next
    // check is the last one to its left.
    QCOMPARE(at(4 + 32, 4 + 0), screen);
    QCOMPARE(at(3, 4), screen);
}

void TestCapturePixels::maskedColorPointer()
{
    PointerState p;
    p.type = PointerMaskedColor;
    p.width = 2;
    p.height = 1;
    p.pitch = 8;
    // The top byte is the mask: 0x00 replaces the screen pixel, 0xFF XORs the colour with it.
    p.shape = bytesOf(Pixels{0x00ABCDEF, 0xFF0000FF});
    const quint32 screen = 0x40302010;
    std::vector<unsigned char> frame = bytesOf(Pixels(4, screen));
    paintPointerShape(frame.data(), 4, 1, p, 1, 0);
    // The replaced pixel takes the shape's zero top byte as well. The XORed one comes to
    // 0xFF3020EF: a plain XOR would leave 0xBF on top, so the OR states that 0xFF is expected
    // there. The outer two pixels lie beside the pointer.
    QCOMPARE(pixelsOf(frame), (Pixels{screen, 0x00ABCDEF, (0xFF0000FFu ^ screen) | 0xFF000000u, screen}));
}

void TestCapturePixels::colorPointerBlend_data()
{
    QTest::addColumn<quint32>("shape");
    QTest::addColumn<quint32>("screen");
    QTest::addColumn<quint32>("expected");
    // Premultiplied ARGB; the frame's fourth byte stays.
    QTest::newRow("opaque") << 0xFF102030u << 0x7F808080u << 0x7F102030u;
    QTest::newRow("transparent") << 0x00000000u << 0x7F808080u << 0x7F808080u;
    // Premultiplied, so half-transparent white is already stored as 0x80 per channel: 0x80 + 0 *
    // 127 / 255 = 0x80.
    QTest::newRow("half white over black") << 0x80808080u << 0x00000000u << 0x00808080u;
    // 0x40 + 0xFF * 127 / 255 = 0x40 + 127 = 0xBF
    QTest::newRow("half red over white") << 0x80400000u << 0xFFFFFFFFu << 0xFFBF7F7Fu;
}

void TestCapturePixels::colorPointerBlend()
{
    QFETCH(quint32, shape);
    QFETCH(quint32, screen);
    QFETCH(quint32, expected);
    PointerState p;
    p.type = PointerColor;
    p.width = 1;
    p.height = 1;
    p.pitch = 4;
    p.shape = bytesOf(Pixels{shape});
    std::vector<unsigned char> frame = bytesOf(Pixels{screen});
    paintPointerShape(frame.data(), 1, 1, p, 0, 0);
    QCOMPARE(pixelsOf(frame)[0], expected);
}

void TestCapturePixels::pointerClipping_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QRect>("painted");
    QTest::newRow("inside") << 3 << 3 << QRect(3, 3, 4, 4);
    // Columns -2 to 1 and rows -3 to 0 leave two columns and one row inside the frame.
    QTest::newRow("over top-left") << -2 << -3 << QRect(0, 0, 2, 1);
    QTest::newRow("over bottom-right") << 8 << 9 << QRect(8, 9, 2, 1);
    // Columns -4 to -1 miss the frame by exactly one pixel, as column 10 does on the right. An
    // empty QRect contains no point, so the whole frame must stay as it was.
    QTest::newRow("left outside") << -4 << 2 << QRect();
    QTest::newRow("right outside") << 10 << 2 << QRect();
    QTest::newRow("below") << 2 << 10 << QRect();
}

void TestCapturePixels::pointerClipping()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QRect, painted);
    for (int type : {int(PointerColor), int(PointerMaskedColor), int(PointerMonochrome)}) {
        PointerState p;
        p.type = type;
        p.width = 4;
        if (type == PointerMonochrome) {
            // Twice the painted height, for the two masks. Four columns fit in one byte per row,
            // using its high bits, hence 0xF0.
            p.height = 8;
            p.pitch = 1;
            // AND 0 and XOR 1 everywhere: white.
            p.shape = {0, 0, 0, 0, 0xF0, 0xF0, 0xF0, 0xF0};
        } else {
            p.height = 4;
            p.pitch = 16;
            // Opaque white colour; masked colour with a clear mask byte replaces.
            p.shape = bytesOf(Pixels(16, type == PointerColor ? 0xFFFFFFFFu : 0x00FFFFFFu));
        }
        std::vector<unsigned char> frame = bytesOf(Pixels(10 * 10, 0xAA000000));
        paintPointerShape(frame.data(), 10, 10, p, x, y);
        const Pixels got = pixelsOf(frame);
        for (int fy = 0; fy < 10; ++fy)
            for (int fx = 0; fx < 10; ++fx) {
                // Colour and monochrome shapes keep the frame's 0xAA top byte, while a replacing
                // masked pixel brings its own zero.
                const quint32 want = painted.contains(fx, fy) ? (type == PointerColor ? 0xAAFFFFFFu
                                                              : type == PointerMaskedColor ? 0x00FFFFFFu
                                                                                            : 0xAAFFFFFFu)
                                                              : 0xAA000000u;
                QVERIFY2(got[size_t(fy * 10 + fx)] == want,
                         qPrintable(QStringLiteral("type %1 at %2,%3").arg(type).arg(fx).arg(fy)));
            }
    }
}

void TestCapturePixels::shortShapeBufferIsNotPainted()
{
    PointerState p;
    p.type = PointerColor;
    p.width = 8;
    p.height = 8;
    p.pitch = 32;
    // Holds four pixels where 8 rows of 32 bytes need 256. Not even those four may be painted:
    // they are 0xFF on a zero frame, so any of them would show.
    p.shape.assign(16, 0xFF);  // far less than 8 rows
    std::vector<unsigned char> frame = bytesOf(Pixels(16 * 16, 0));
    paintPointerShape(frame.data(), 16, 16, p, 0, 0);
    QCOMPARE(pixelsOf(frame), Pixels(16 * 16, 0));
}

void TestCapturePixels::scaling_data()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("destW");
    QTest::addColumn<int>("destH");
    QTest::addColumn<QSize>("scaled");
    // The width limits the size: 4 to 2 halves the picture, so the height goes from 2 to 1 and the
    // second destination row stays unpainted.
    QTest::newRow("wide") << 4 << 2 << 2 << 2 << QSize(2, 1);
    QTest::newRow("portrait") << 2 << 4 << 4 << 4 << QSize(2, 4);
    QTest::newRow("same") << 4 << 4 << 4 << 4 << QSize(4, 4);
    // A destination flatter than the source: cut at the frame, never beyond.
    QTest::newRow("flat destination") << 4 << 2 << 8 << 2 << QSize(8, 2);
}

void TestCapturePixels::scaling()
{
    QFETCH(int, srcW);
    QFETCH(int, srcH);
    QFETCH(int, destW);
    QFETCH(int, destH);
    QFETCH(QSize, scaled);
    QCOMPARE(scaledPictureSize(srcW, srcH, destW, destH), scaled);
    Pixels src(size_t(srcW * srcH));
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = quint32(i + 1);
    const std::vector<unsigned char> srcBytes = bytesOf(src);
    // Source pixels are numbered from 1 and reach 16 at most, so 0xEE marks places that were not
    // written.
    std::vector<unsigned char> dst = bytesOf(Pixels(size_t(destW * destH), 0xEE));
    // The last argument is the destination's row length in bytes. It comes from the full frame
    // width, since the scaled picture may be narrower, as in the portrait row.
    scaleNearest(srcBytes.data(), srcW, srcH, dst.data(), scaled.width(), scaled.height(), destW * 4);
    const Pixels got = pixelsOf(dst);
    for (int y = 0; y < destH; ++y)
        for (int x = 0; x < destW; ++x) {
            quint32 want = 0xEE;
            if (x < scaled.width() && y < scaled.height()) {
                // Integer division rounds down to the source pixel. In the wide case x = 1 gives 1
                // * 4 / 2 = 2, so the painted row is 1, 3.
                const int sx = x * srcW / scaled.width();
                const int sy = y * srcH / scaled.height();
                want = src[size_t(sy * srcW + sx)];
            }
            QCOMPARE(got[size_t(y * destW + x)], want);
        }
}

void TestCapturePixels::outputSelection_data()
{
    QTest::addColumn<QList<bool>>("primaries");
    QTest::addColumn<int>("selection");
    // Indexes into the output list, in list order.
    QTest::addColumn<QList<int>>("picked");
    QTest::newRow("primary of one") << QList<bool>{true} << 1 << QList<int>{0};
    QTest::newRow("extended of one") << QList<bool>{true} << 2 << QList<int>{};
    QTest::newRow("primary second") << QList<bool>{false, true} << 1 << QList<int>{1};
    // Selection 2 takes just the first output that is not primary, though two qualify here.
    QTest::newRow("extended first other") << QList<bool>{true, false, false} << 2 << QList<int>{1};
    QTest::newRow("all") << QList<bool>{true, false} << 3 << QList<int>{0, 1};
    QTest::newRow("unknown selects nothing") << QList<bool>{true, false} << 0 << QList<int>{};
}

void TestCapturePixels::outputSelection()
{
    QFETCH(QList<bool>, primaries);
    QFETCH(int, selection);
    QFETCH(QList<int>, picked);
    QList<OutputDuplication> outputs;
    for (bool p : primaries) {
        OutputDuplication o;
        // Only the primary flag differs between the outputs; the remaining members keep their
        // defaults.
        o.output.primary = p;
        outputs.append(o);
    }
    QCOMPARE(selectDuplicationOutputs(outputs, selection), picked);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCapturePixels)
#include "tst_capture_pixels.moc"
