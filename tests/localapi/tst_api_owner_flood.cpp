// The local API's owner check under a flood from another account (see
// ownerflood.h): the listener's thread never stalls for half the flood's
// length, and every request of this user made during the flood is answered
// while the flood still goes on; with the kernel's socket diagnostics and
// with the /proc tables they stand in for. How fast those answers come is a
// figure of the benchmark (bench/ownerflood), not a bound of this test: on a
// loaded machine the flood fills the listen queue whenever the check waits
// for a core, and the kernel resends a dropped connect only a second later.
#include "tests/localapi/ownerflood.h"
#include "tests/support/logcapture.h"

#include <QtTest>

#include <unistd.h>

class TestApiOwnerFlood : public QObject {
    Q_OBJECT

    LogCapture log;

private slots:
    void floodOfAnotherAccount_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(ownerflood::kRows.size()); ++i)
            QTest::newRow(ownerflood::kRows[size_t(i)].name) << i;
    }
    void floodOfAnotherAccount()
    {
        QFETCH(int, row);
        if (::getuid() != 0)
            QSKIP("switching to another user needs root");
        const ownerflood::Figures f = ownerflood::run(ownerflood::kRows[size_t(row)]);
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        qInfo("%s: %d connections of the other account in %lld ms, longest gap of the listener's thread %lld ms, "
              "this user's %d requests answered in at most %d ms (%d unanswered, %d answered only after the flood); "
              "TCP table rows %d before, %d after; %lld connections dropped for a full listen queue; requests %s",
              QTest::currentDataTag(), f.connects, static_cast<long long>(f.floodMs),
              static_cast<long long>(f.longestGapMs), f.requests, f.slowestMs(), f.failures, f.answeredAfterFlood,
              f.rowsBefore, f.rowsAfter, static_cast<long long>(f.overflows), qPrintable(f.requestTimes));
        QCOMPARE(f.flooderExit, 0);
        QCOMPARE(f.requesterExit, 0);
        // The check on this thread holds it for the whole flood (10 s and
        // more); a loaded machine has held it for over a second without.
        QVERIFY2(f.longestGapMs < ownerflood::kFloodSeconds * 1000 / 2, qPrintable(QString::number(f.longestGapMs)));
        QVERIFY2(f.failures == 0, qPrintable(f.requestTimes));
        QVERIFY(f.requests >= ownerflood::kLeastRequests);
        // A listener held by the flood answers only once it is over, however
        // long it lasts; one that is not answers while it goes on.
        QVERIFY2(f.answeredAfterFlood == 0, qPrintable(f.requestTimes));
        QVERIFY2(f.connects > 1000, qPrintable(QString::number(f.connects)));
    }
};

QTEST_GUILESS_MAIN(TestApiOwnerFlood)
#include "tst_api_owner_flood.moc"
