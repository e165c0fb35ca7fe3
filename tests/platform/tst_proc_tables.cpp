// Reading a socket table of /proc/net piece by piece: rows cut where a piece
// ends are read whole, a last row without its line end too, rows on other
// ports are passed over, and a reader that has had enough stops the reading.
#include "platform/linux/proctables.h"

#include <QTemporaryFile>
#include <QtTest>

namespace {

const char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// A row as the kernel prints it: 127.0.0.1 (little-endian words) on port, to 127.0.0.1:8080.
QByteArray row(int n, quint16 port, int uid, quint64 inode)
{
    return QStringLiteral("%1: 0100007F:%2 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 %3 0 %4 1 "
                          "0000000000000000 20 4 30 10 -1")
        .arg(n, 4)
        .arg(port, 4, 16, QLatin1Char('0'))
        .arg(uid, 5)
        .arg(inode)
        .toUpper()
        .toLatin1();
}

} // namespace

class TestProcTables : public QObject {
    Q_OBJECT
private slots:
    // A table several pieces long: every row on the asked ports comes, in order, once.
    void rowsAcrossPieces_data()
    {
        QTest::addColumn<bool>("lastLineEnded");
        QTest::newRow("ends with a line end") << true;
        QTest::newRow("last row without one") << false;
    }
    void rowsAcrossPieces()
    {
        QFETCH(bool, lastLineEnded);
        QTemporaryFile f;
        QVERIFY(f.open());
        QByteArray text = kHeading;
        const int rows = 3000; // about 450 KB: several pieces, rows cut between them
        for (int i = 0; i < rows; ++i)
            text += row(i, quint16(i % 3 == 0 ? 40000 + i : 30000 + i), 1000 + i, 50000 + quint64(i)) + '\n';
        if (!lastLineEnded)
            text.chop(1);
        QCOMPARE(f.write(text), qint64(text.size()));
        f.flush();
        QSet<quint16> ports;
        for (int i = 0; i < rows; i += 3)
            ports << quint16(40000 + i);
        ports << quint16(30000 + rows - 1); // the last row
        QVector<int> seen;
        const bool whole = platform::readProcSocketTable(f.fileName(), ports, [&](const platform::ProcSocketRow &r) {
            const int i = int(r.inode - 50000);
            seen << i;
            return r.uid == 1000 + i && r.local.port == (i % 3 == 0 ? 40000 + i : 30000 + i)
                && r.remote.port == 8080;
        });
        QVERIFY(whole);
        QVector<int> expected;
        for (int i = 0; i < rows; i += 3)
            expected << i;
        expected << rows - 1;
        QCOMPARE(seen, expected);
    }

    // Stopped by its reader: no row after that one, and the answer says so.
    void readerStops()
    {
        QTemporaryFile f;
        QVERIFY(f.open());
        QByteArray text = kHeading;
        for (int i = 0; i < 2000; ++i)
            text += row(i, 40000, 1000, quint64(i + 1)) + '\n';
        f.write(text);
        f.flush();
        int calls = 0;
        const bool whole = platform::readProcSocketTable(f.fileName(), {40000}, [&](const platform::ProcSocketRow &r) {
            ++calls;
            return r.inode < 700;
        });
        QVERIFY(!whole);
        QCOMPARE(calls, 700);
    }
};

QTEST_GUILESS_MAIN(TestProcTables)
#include "tst_proc_tables.moc"
