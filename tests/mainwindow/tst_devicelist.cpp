// The device list: merging discovery batches, sorting, pruning, lookups
// from another thread and the row's connect button. Every view shows the
// process-wide device directory, emptied before each case.
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {
// Builds a receiver record. The defaults let a case name just the fields it varies; the address is
// always spelled out because the list tells receivers apart by it.
MdnsDeviceInfo dev(const QString &name, const QString &ip, const QString &feature = QStringLiteral("0x40"),
                   int r1 = 0)
{
    MdnsDeviceInfo d;
    d.name = name;
    d.ip = ip;
    d.feature = feature;
    d.reserved1 = r1;
    return d;
}

// Reads the view's records, not its row widgets, so cases pair it with count() or rowWidget() to
// show that both sides agree.
QStringList names(const VimblyDeviceListView &v)
{
    QStringList out;
    for (const MdnsDeviceInfo &d : v.entries())
        out << d.name;
    return out;
}

// The cast gives null when the row has no widget of this type. Callers use the result at once, so
// the row must already exist.
VimblyDeviceItemWidget *rowWidget(VimblyDeviceListView &v, int row)
{
    return qobject_cast<VimblyDeviceItemWidget *>(v.itemWidget(v.item(row)));
}

// Records the wheel events the drag produces.
class WheelRecorder : public VimblyDeviceListView {
public:
    QList<int> deltas;

protected:
    // The base class is not called, so a recorded event scrolls nothing and the drag's own output
    // is all that is measured.
    void wheelEvent(QWheelEvent *e) override { deltas << e->angleDelta().y(); }
};
} // namespace

// Qt Test runs init() before each case and each data row. The views share one directory, so
// without that clearing, the receivers of one case would turn up in the counts of the next.
class TestDeviceList : public QObject {
    Q_OBJECT
private slots:
    void init() { DeviceDirectory::instance()->clear(); }

    // A view made after discovery has listed receivers shows them at once,
    // and follows the directory when it is fed without the view.
    void viewShowsTheDirectory()
    {
        DeviceDirectory *directory = DeviceDirectory::instance();
        // B is given before A, so finding A in row 0 below shows sorting and not arrival order.
        directory->merge({dev("B", "192.0.2.11"), dev("A", "192.0.2.10")});
        VimblyDeviceListView v;
        QCOMPARE(v.count(), 2);
        QCOMPARE(rowWidget(v, 0)->device().name, QStringLiteral("A"));
        QCOMPARE(rowWidget(v, 1)->device().name, QStringLiteral("B"));
        // C comes with A's address, so it takes A's place: the count stays 2, and by name it now
        // sorts below B.
        directory->takeBatch(new MdnsDeviceList{dev("C", "192.0.2.10")});
        QCOMPARE(v.count(), 2);
        QCOMPARE(rowWidget(v, 0)->device().name, QStringLiteral("B"));
        QCOMPARE(rowWidget(v, 1)->device().name, QStringLiteral("C"));
        directory->clear();
        QCOMPARE(v.count(), 0);
    }

    void unchangedBatchKeepsRows()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> batch{dev("A", "192.0.2.10"), dev("B", "192.0.2.11")};
        v.updateDevices(&batch);
        // The widget pointers are kept because a rebuilt row would show the same text; comparing
        // pointers tells a kept row from a new one.
        QWidget *w0 = v.itemWidget(v.item(0));
        QWidget *w1 = v.itemWidget(v.item(1));
        v.updateDevices(&batch);
        QCOMPARE(v.count(), 2);
        QCOMPARE(v.itemWidget(v.item(0)), w0);
        QCOMPARE(v.itemWidget(v.item(1)), w1);
    }

    void sortedByCollator()
    {
        QCollator c(QLocale(QLocale::Chinese, QLocale::AnyCountry));
        // The expected order is worked out with a collator instead of being written down, since
        // how "a" and "A" compare depends on the collation rules in use.
        QStringList expected{"B", "a", "A"};
        std::sort(expected.begin(), expected.end(), [&](const QString &x, const QString &y) { return c.compare(x, y) < 0; });
        const QList<QStringList> orders{{"B", "a", "A"}, {"A", "B", "a"}, {"a", "A", "B"}};
        for (const QStringList &order : orders) {
            VimblyDeviceListView v;
            for (int i = 0; i < order.size(); ++i) {
                QList<MdnsDeviceInfo> one{dev(order.at(i), QStringLiteral("192.0.2.%1").arg(i + 1))};
                v.updateDevices(&one);
            }
            QCOMPARE(names(v), expected);
            // Compares addresses to show that row i and entry i are the same receiver after the
            // inserts have moved rows about.
            for (int i = 0; i < v.count(); ++i)
                QCOMPARE(rowWidget(v, i)->device().ip, v.entries().at(i).ip);
        }
    }

    void equalNameInsertedAbove()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> first{dev("Room", "192.0.2.1")};
        // Same name, other address: a second receiver, not an update, so both stay and the
        // newcomer goes on top.
        QList<MdnsDeviceInfo> second{dev("Room", "192.0.2.2")};
        v.updateDevices(&first);
        v.updateDevices(&second);
        QCOMPARE(v.entries().at(0).ip, QStringLiteral("192.0.2.2"));
        QCOMPARE(v.entries().at(1).ip, QStringLiteral("192.0.2.1"));
    }

    void renameAndFeatureChangeReplaceRow()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> batch{dev("B", "192.0.2.1"), dev("C", "192.0.2.2")};
        v.updateDevices(&batch);
        // D has B's address and so replaces B. C is missing from this batch yet stays, because an
        // update does not remove what it leaves out.
        QList<MdnsDeviceInfo> renamed{dev("D", "192.0.2.1")};
        v.updateDevices(&renamed);
        QCOMPARE(names(v), (QStringList{"C", "D"}));
        QCOMPARE(v.count(), 2);

        // The rows are now C, D, so row 0 is the one whose feature changes next.
        QWidget *old = v.itemWidget(v.item(0));
        QList<MdnsDeviceInfo> feature{dev("C", "192.0.2.2", "0x100040")};
        v.updateDevices(&feature);
        QCOMPARE(v.count(), 2);
        QCOMPARE(rowWidget(v, 0)->device().feature, QStringLiteral("0x100040"));
        QVERIFY(v.itemWidget(v.item(0)) != old);
    }

    void sameAddressTwiceKeepsLater()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> batch{dev("One", "192.0.2.5"), dev("Two", "192.0.2.5")};
        v.updateDevices(&batch);
        QCOMPARE(names(v), QStringList{"Two"});
        QCOMPARE(v.count(), 1);
    }

    void integersAloneChangeNothing()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> a{dev("X", "192.0.2.7", "0x40", 1)};
        QList<MdnsDeviceInfo> b{dev("X", "192.0.2.7", "0x40", 2)};
        v.updateDevices(&a);
        v.updateDevices(&b);
        QCOMPARE(v.count(), 1);
        // Still 1, not 2: with name, address and feature equal, the second record is dropped whole
        // and the stored one is not refreshed.
        QCOMPARE(v.entries().first().reserved1, 1);
    }

    void pruneRemovesSilentOnes()
    {
        // A prune removes what no update has named since the prune before. D outlives the second
        // prune through its own update, but not the third, which has no update ahead of it.
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> all{dev("A", "192.0.2.1"), dev("B", "192.0.2.2"), dev("C", "192.0.2.3"),
                                  dev("D", "192.0.2.4")};
        v.updateDevices(&all);
        v.pruneDevices(); // all were seen: nothing goes
        QCOMPARE(v.count(), 4);
        // Only D answers in the next window: the adjacent A, B, C all go in one prune.
        QList<MdnsDeviceInfo> onlyD{dev("D", "192.0.2.4")};
        v.updateDevices(&onlyD);
        v.pruneDevices();
        QCOMPARE(names(v), QStringList{"D"});
        QCOMPARE(v.count(), 1);
        // Silent for a whole window: removed.
        v.pruneDevices();
        QCOMPARE(v.count(), 0);
        QVERIFY(v.entries().isEmpty());
    }

    void pruneAfterClearRemovesNothing()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> a{dev("A", "192.0.2.1")};
        v.updateDevices(&a);
        v.clearDevices();
        QCOMPARE(v.count(), 0);
        v.pruneDevices();
        QCOMPARE(v.count(), 0);
    }

    void findDeviceByIpFromAnotherThread()
    {
        VimblyDeviceListView v;
        QCOMPARE(VimblyDeviceListView::instance(), &v);
        QList<MdnsDeviceInfo> a{dev("A", "192.0.2.1", "0x40", 7)};
        v.updateDevices(&a);
        // Filled beforehand so that a hit must overwrite the record and a miss can be seen to
        // leave it alone.
        MdnsDeviceInfo found = dev("untouched", "0.0.0.0");
        MdnsDeviceInfo missing = dev("untouched", "0.0.0.0");
        // Each flag starts as the opposite of what is expected, so a lookup that never ran would
        // fail the case.
        bool ok1 = false, ok2 = true;
        std::thread t([&] {
            ok1 = VimblyDeviceListView::instance()->findDeviceByIp(QStringLiteral("192.0.2.1"), &found);
            ok2 = VimblyDeviceListView::instance()->findDeviceByIp(QStringLiteral("192.0.2.9"), &missing);
        });
        // The join comes before the results are read, so the threads do not race. This thread
        // handles no events while it waits, so a lookup that needed its event loop would hang
        // here.
        t.join();
        QVERIFY(ok1);
        QCOMPARE(found.name, QStringLiteral("A"));
        QCOMPARE(found.reserved1, 7);
        QVERIFY(!ok2);
        QCOMPARE(missing.name, QStringLiteral("untouched"));
    }

    void connectButtonEmitsOnce()
    {
        VimblyDeviceListView v;
        const QString longName(200, QLatin1Char('N'));
        QList<MdnsDeviceInfo> a{dev(longName, "192.0.2.1", "0x100040")};
        v.updateDevices(&a);
        QSignalSpy spy(&v, &VimblyDeviceListView::connect_device_signal);
        VimblyDeviceItemWidget *row = rowWidget(v, 0);
        // 200 letters do not fit the label, so its text ends in an ellipsis; the signal checked
        // below must still carry the full name.
        QVERIFY(row->findChild<QLabel *>(QStringLiteral("name"))->text().endsWith(QChar(0x2026)));
        row->findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("192.0.2.1"));
        QCOMPARE(spy.at(0).at(1).toString(), longName);
        QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("0x100040"));
        QCOMPARE(row->findChild<QPushButton *>(QStringLiteral("btnConnect"))->text(), QStringLiteral("connect"));
    }

    // A receiver may call itself anything: markup is shown as the characters it is.
    void markupInANameShownAsText()
    {
        VimblyDeviceListView v;
        QList<MdnsDeviceInfo> a{dev(QStringLiteral("<b>A</b>&amp;"), "192.0.2.1")};
        v.updateDevices(&a);
        auto *label = rowWidget(v, 0)->findChild<QLabel *>(QStringLiteral("name"));
        // The format check is the one that matters: text() returns the string as it was set even
        // if the label rendered it as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>A</b>&amp;"));
    }

    void autoConnectOnlyForSingleDotOne()
    {
        VimblyDeviceListView v;
        QSignalSpy spy(&v, &VimblyDeviceListView::connect_device_signal);
        QList<MdnsDeviceInfo> a{dev("A", "192.0.2.1")};
        v.updateDevices(&a);
        v.autoConnect();
        QCOMPARE(spy.count(), 1);
        QList<MdnsDeviceInfo> b{dev("B", "192.0.2.11")};
        v.updateDevices(&b);
        v.autoConnect(); // two entries: nothing
        // The spy's count adds up over the case, so a count still at 1 means the second call
        // emitted nothing.
        QCOMPARE(spy.count(), 1);
    }

    void dragScrolls_data()
    {
        // The buttons held during the move, which may differ from the button pressed.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("expectedEvents");
        QTest::newRow("left") << int(Qt::LeftButton) << 1;
        QTest::newRow("none") << int(Qt::NoButton) << 0;
        QTest::newRow("right") << int(Qt::RightButton) << 0;
    }

    void dragScrolls()
    {
        QFETCH(int, buttons);
        QFETCH(int, expectedEvents);
        WheelRecorder v;
        v.resize(300, 300);
        // The press is the left button in every row, so the rows differ only in what the move says
        // is still held.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Sent to the viewport, where a scroll area gets its mouse events. sendEvent returns after
        // delivery, so the deltas can be read without waiting.
        QApplication::sendEvent(v.viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 110), Qt::NoButton, Qt::MouseButtons(buttons),
                         Qt::NoModifier);
        QApplication::sendEvent(v.viewport(), &move);
        // A failed compare leaves the function, so first() below is not reached with an empty
        // list. Its 20 comes from the pointer going from y 100 to 110: 10 pixels down give a
        // positive delta of twice that.
        QCOMPARE(v.deltas.size(), expectedEvents);
        if (expectedEvents)
            QCOMPARE(v.deltas.first(), 20);
    }
};

QTEST_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
