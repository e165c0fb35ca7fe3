/*
 * Checks how ChangedRows gathers bands of rows and that I420Converter, given such bands, updates
 * only what it must. A band runs from its top row up to, but not including, its bottom row. The
 * merging tests compare the band list itself, the crowded case checks coverage, and the last test
 * compares a partial conversion with libyuv's conversion of the whole frame, byte for byte.
 */
#include "encoder/core/ChangedRows.h"
#include "encoder/core/I420Converter.h"

#include <QtTest>

#include <libyuv/convert.h>

#include <vector>

using Bands = QList<QPair<int, int>>;
// Lets QVariant carry the type through the test data columns. The alias is needed because the
// comma in QPair<int, int> would split the macro's argument.
Q_DECLARE_METATYPE(Bands)

namespace {
Bands bandsOf(const ChangedRows &rows)
{
    Bands b;
    for (int i = 0; i < rows.count(); ++i)
        b.append(qMakePair(rows.top(i), rows.bottom(i)));
    return b;
}
} // namespace

class TestChangedRows : public QObject {
    Q_OBJECT
private slots:
    void merging_data();
    void merging();
    void tooManyBandsStillCoverEveryRow();
    void convertsLikeTheWholeFrame_data();
    void convertsLikeTheWholeFrame();
};

void TestChangedRows::merging_data()
{
    QTest::addColumn<Bands>("added");
    QTest::addColumn<Bands>("expected");
    QTest::newRow("nothing") << Bands{} << Bands{};
    // The second band runs backwards, from 9 to 3, and counts as empty too.
    QTest::newRow("empty band ignored") << Bands{{5, 5}, {9, 3}} << Bands{};
    QTest::newRow("kept sorted") << Bands{{50, 60}, {10, 20}} << Bands{{10, 20}, {50, 60}};
    QTest::newRow("overlap merges") << Bands{{10, 30}, {20, 40}} << Bands{{10, 40}};
    QTest::newRow("touching merges") << Bands{{10, 20}, {20, 30}} << Bands{{10, 30}};
    // 4 to 11 overlaps both earlier bands, so all three collapse into 0 to 15.
    QTest::newRow("one bridges two") << Bands{{0, 5}, {10, 15}, {4, 11}} << Bands{{0, 15}};
    QTest::newRow("inside adds nothing") << Bands{{0, 100}, {30, 40}} << Bands{{0, 100}};
}

void TestChangedRows::merging()
{
    QFETCH(Bands, added);
    QFETCH(Bands, expected);
    ChangedRows rows;
    // A new ChangedRows means every row, so clear() has to come before adding single bands.
    QVERIFY(rows.all());
    rows.clear();
    QVERIFY(rows.none());
    for (const auto &b : added)
        rows.add(b.first, b.second);
    QCOMPARE(bandsOf(rows), expected);
    QCOMPARE(rows.none(), expected.isEmpty());

    // Adding to "every row" keeps it every row; adding "every row" makes it so.
    ChangedRows all;
    all.add(3, 4);
    QVERIFY(all.all());
    rows.add(all);
    QVERIFY(rows.all());
}

void TestChangedRows::tooManyBandsStillCoverEveryRow()
{
    ChangedRows rows;
    rows.clear();
    std::vector<bool> wanted(2000, false);
    // 37 and 50 share no factor, so i * 37 % 50 takes each value from 0 to 49 once: i = 1 gives
    // top 37 * 39 + 1 = 1444. Neighbouring bands stay at least 35 rows apart, so none of those
    // added touch.
    for (int i = 0; i < 50; ++i) {
        // Uneven gaps, added out of order.
        const int top = (i * 37) % 50 * 39 + (i % 3);
        rows.add(top, top + 2);
        wanted[size_t(top)] = wanted[size_t(top + 1)] = true;
    }
    QVERIFY(rows.count() <= ChangedRows::kMaxBands);
    // Strictly greater, since touching bands should have been merged.
    for (int i = 1; i < rows.count(); ++i)
        QVERIFY(rows.top(i) > rows.bottom(i - 1));
    // Only missing rows fail; the bands may cover more than was added.
    for (int y = 0; y < 2000; ++y) {
        if (!wanted[size_t(y)])
            continue;
        bool covered = false;
        for (int i = 0; i < rows.count(); ++i)
            covered = covered || (y >= rows.top(i) && y < rows.bottom(i));
        QVERIFY2(covered, qPrintable(QString::number(y)));
    }
}

void TestChangedRows::convertsLikeTheWholeFrame_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("height");
    QTest::addColumn<Bands>("changed");
    for (int threads : {1, 3}) {
        const QByteArray t = QByteArray::number(threads) + " thread(s), ";
        // A negative top is this table's mark for every row; the test turns it into setAll().
        QTest::newRow(t + "every row") << threads << 361 << Bands{{-1, -1}};
        QTest::newRow(t + "odd rows at both ends") << threads << 361 << Bands{{0, 1}, {360, 361}};
        // Row 3 shares its chroma row with the unchanged row 2, and 65 with 64, so chroma at these
        // edges needs a row from outside the band.
        QTest::newRow(t + "odd edges, many chunks") << threads << 361 << Bands{{3, 8}, {65, 300}};
        QTest::newRow(t + "none") << threads << 360 << Bands{};
    }
}

// Planes first filled with one frame, then the changed rows of a second
// converted over them: the same bytes as the second frame converted whole.
void TestChangedRows::convertsLikeTheWholeFrame()
{
    QFETCH(int, threads);
    QFETCH(int, height);
    QFETCH(Bands, changed);
    const int w = 322, h = height;
    // Rounded up for odd sizes: 361 rows give 181 chroma rows, the last made from a single picture
    // row.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<unsigned char> a(size_t(w) * h * 4), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uchar(i * 7 / 5);
        b[i] = a[i];
    }
    ChangedRows rows;
    rows.clear();
    for (const auto &band : changed) {
        if (band.first < 0) {
            rows.setAll();
            continue;
        }
        rows.add(band.first, band.second);
    }
    for (int y = 0; y < h; ++y) {
        // Asks the merged rows rather than the test's list, so the second frame differs from the
        // first only where the converter will be told to look.
        const bool inside = rows.all() || [&] {
            for (int i = 0; i < rows.count(); ++i)
                if (y >= rows.top(i) && y < rows.bottom(i))
                    return true;
            return false;
        }();
        if (inside) {
            for (int x = 0; x < w * 4; ++x)
                b[size_t(y) * w * 4 + x] = uchar(x * 13 + y * 29);
        }
    }
    // The pointers are taken after assign(), which may reallocate; the buffer must not be resized
    // afterwards. For 322 by 361 the planes take 116242, 29141 and 29141 bytes.
    auto planesOf = [&](std::vector<unsigned char> &buf, unsigned char *p[3], int s[3]) {
        buf.assign(size_t(w) * h + 2 * size_t(cw) * ch, 0);
        p[0] = buf.data();
        p[1] = p[0] + size_t(w) * h;
        p[2] = p[1] + size_t(cw) * ch;
        s[0] = w;
        s[1] = s[2] = cw;
    };
    std::vector<unsigned char> kept, whole;
    unsigned char *kp[3], *wp[3];
    int ks[3], ws[3];
    planesOf(kept, kp, ks);
    planesOf(whole, wp, ws);

    I420Converter converter(threads);
    QCOMPARE(converter.threads(), threads);
    ChangedRows every;
    converter.convert(a.data(), w * 4, w, h, kp, ks, every);
    // Rows left out keep the first frame's values, so a changed row that is missed shows up in the
    // comparison.
    converter.convert(b.data(), w * 4, w, h, kp, ks, rows);
    libyuv::ARGBToI420(b.data(), w * 4, wp[0], ws[0], wp[1], ws[1], wp[2], ws[2], w, h);
    QVERIFY(kept == whole);
}

QTEST_GUILESS_MAIN(TestChangedRows)
#include "tst_changedrows.moc"
