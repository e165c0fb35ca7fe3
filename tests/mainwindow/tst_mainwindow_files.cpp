// Files between the PC and the receiver, and the receiver's reports, against
// the fake receiver in its own namespace: an offered file accepted in the
// incoming-file dialog is saved byte for byte and the status sent; offered
// names are reduced to a plain base name; offers from anywhere but the
// receiver's own web address are refused; a pushed file is announced with the
// exact lines and fetched by the receiver alone, on the next port when the
// first is busy; bad reports each log one line and change nothing.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "connection/commandport.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogSaveFile.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/filepush.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_httpfetch.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/mainwindow/windowrig.h"
#include "update/DownloadManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <vector>

using windowtest::keepScreenshot;
using windowtest::kProRoom;
using windowtest::linesWith;
using windowtest::someBytes;

// Drives a real client window against a scripted receiver, with init building fresh fakes for each
// test and cleanup taking them down. A connected test calls connectWith, which opens the window
// and starts the session, then sends offers or reports over the JSON side and polls the lines that
// come back. The save dialog runs its own event loop, so the tests that use it through the window
// press its buttons from a timer started before the offer. The last tests call the type lookup and
// the command builder directly, without a window. Static hooks for the file chooser and the free
// space replace what a user or a disk would answer, and have to be put back afterwards.
class TstMainWindowFiles : public QObject {
    Q_OBJECT
private:
    // Source of the fakes: json, port and web below come from its make calls and are not deleted
    // here. They are valid only until the next reset of rx, and init assigns them anew.
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::JsonSessionSide *json = nullptr;
    fake::CommandPortSide *port = nullptr;
    fake::HttpSide *web = nullptr;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    // One folder for the whole run, not per test. Each test uses its own file names in it, so a
    // check that a file does not exist is not upset by what an earlier test saved.
    QTemporaryDir dir;
    // Paths the stubbed file chooser was called with, in order. Empty means that the chooser was
    // not asked at all, which the refusal test relies on.
    QStringList proposed;

    QList<int> seenStates() const { return windowtest::seenStates(*states); }
    // Looks through all lines recorded so far and does not wait, so callers poll it. An earlier
    // line with the same value satisfies it too; where a reply is expected more than once,
    // jsonCount is the one to use.
    bool jsonSaw(const QString &key, int value) { return linesWith(json->lines.all(), key, value) > 0; }
    int jsonCount(const QString &key, int value) { return linesWith(json->lines.all(), key, value); }
    // Must run before seenStates, because openWindow receives the states pointer that seenStates
    // dereferences. The cast mode decides how pushes behave: with "2" the push test has to be
    // granted by the receiver first.
    void connectWith(const QByteArray &castMode)
    {
        windowtest::openWindow(w, states, false);
        windowtest::connectListed(*w, *states, json, castMode);
    }
    // The receiver offers a file at url.
    void offer(const QByteArray &url)
    {
        // The url goes into the JSON text unescaped, so it must hold no quote or backslash; the
        // tests write a backslash as %5C. The newline ends the report.
        json->sendRaw(QByteArray("{\"requestShareFile\":\"") + url + "\"}\n");
    }

    // Clicks Save once the incoming-file dialog shows (it runs its own loop);
    // a picture of it is kept first when named.
    void clickSaveWhenShown(QTimer &clicker, const QString &picture = QString())
    {
        // The timer belongs to the caller and stops with it, so one clicker cannot reach into the
        // next test. While it runs it presses Save on every showing of the dialog, so a test that
        // wants another answer has to stop it first.
        connect(&clicker, &QTimer::timeout, this, [this, picture] {
            if (!w->saveFileDialog()->isVisible())
                return;
            if (!picture.isEmpty())
                keepScreenshot(w->saveFileDialog(), picture);
            w->saveFileDialog()->findChild<QPushButton *>("btn_save")->click();
        });
        clicker.start(50);
    }

private slots:
    void initTestCase()
    {
        // The receiver and the PC need addresses of their own: several tests turn on which of the
        // two hosts a connection or an offer comes from.
        QVERIFY(fake::inTwoHostNetwork());
        QVERIFY(dir.isValid());
        saveClientName(QStringLiteral("Test PC"));
    }
    void init()
    {
        proposed.clear();
        windowtest::forgetReceivers();
        // The constructor runs before the old object would be deleted, but cleanup has already
        // emptied rx, so two receivers do not exist side by side.
        rx.reset(new fake::FakeReceiver());
        auto *disc = rx->make<fake::FakeDiscovery>(kProRoom);
        QVERIFY(disc->bound());
        json = rx->make<fake::JsonSessionSide>(quint16(57395));
        auto *hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        // Stands in for each heartbeat a test has not scripted, so that the session stays up while
        // the file exchange is tested.
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        port = rx->make<fake::CommandPortSide>();
        web = rx->make<fake::HttpSide>();
    }
    void cleanup()
    {
        // The chooser is static and the lambdas capture locals of the finished test by reference,
        // so a leftover one would dangle in the next test.
        DialogSaveFile::setSaveFileChooser(nullptr);
        // Spy, window, receiver: the reverse of how they were set up. The window goes while its
        // receiver still exists, so it does not see the connection drop during teardown.
        states.reset();
        w.reset();
        rx.reset();
    }

    void offeredFileIsSavedByteForByte()
    {
        const QByteArray bytes = someBytes(300 * 1024);
        web->setResource(QStringLiteral("/share/a%20b.txt"), fake::HttpSide::Resource::of(bytes, "text/plain"));
        connectWith("1");
        // Differs on purpose from the proposed "a b.txt": the file has to land where the chooser
        // says, not under the proposed name.
        const QString target = dir.filePath(QStringLiteral("saved a b.txt"));
        DialogSaveFile::setSaveFileChooser([&](const QString &p) {
            proposed << p;
            return target;
        });
        QTimer clicker;
        clickSaveWhenShown(clicker, QStringLiteral("incoming-file.png"));
        // Without this folder the dialog proposes the home folder instead, and the comparison of
        // the proposed path below would fail.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
        offer(web->url(QStringLiteral("/share/a%20b.txt")).toEncoded());
        // In replyShareFile 1 accepts and 2 refuses; shareFileStatus comes later and tells the
        // outcome, 1 for saved and 0 for failed.
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("replyShareFile", 1), 15000);
        QCOMPARE(proposed, QStringList{QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                       + QStringLiteral("/a b.txt")});
        QVERIFY(w->saveFileDialog()->messageText().contains(QStringLiteral("a b.txt")));
        QVERIFY(w->saveFileDialog()->messageText().contains(QStringLiteral("Room 5")));
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("shareFileStatus", 1), 20000);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));

        // Cancel refuses with 2; nothing is fetched.
        clicker.stop();
        // Counted before the second offer, since the first download has already made requests. The
        // file is still on offer, so only the Cancel click keeps the count unchanged.
        const int gets = web->requests.count();
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (w->saveFileDialog()->isVisible())
                w->saveFileDialog()->findChild<QPushButton *>("btn_cancel")->click();
        });
        canceller.start(50);
        offer(web->url(QStringLiteral("/share/a%20b.txt")).toEncoded());
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("replyShareFile", 2), 15000);
        // That something does not happen cannot be polled for, so a late request gets 300 ms to
        // show up before the count is compared.
        QTest::qWait(300);
        QCOMPARE(web->requests.count(), gets);
    }

    // An offered file whose probe is answered with header lines without end,
    // Save clicked: the probe fails at its bound and closes its connection
    // at once, and the file is saved byte for byte all the same.
    void offerWhoseProbeHeaderNeverEnds()
    {
        const QByteArray bytes = someBytes(200 * 1024);
        fake::HttpSide::Resource endless = fake::HttpSide::Resource::of(bytes);
        endless.endlessHead = fake::HttpSide::EndlessHead::Lines;
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(bytes);
        // Only the probe gets the endless header; the fetch that follows is answered by r itself,
        // with the 200 KiB of ordinary content.
        r.headAs = std::make_shared<const fake::HttpSide::Resource>(endless);
        web->setResource(QStringLiteral("/share/endless.bin"), r);
        connectWith("1");
        const QString target = dir.filePath(QStringLiteral("endless.bin"));
        DialogSaveFile::setSaveFileChooser([&](const QString &) { return target; });
        QTimer clicker;
        clickSaveWhenShown(clicker);
        offer(web->url(QStringLiteral("/share/endless.bin")).toEncoded());
        // Waits for either outcome, so that a failed download is reported by the next line at once
        // instead of after the full 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("shareFileStatus", 1) || jsonSaw("shareFileStatus", 0), 20000);
        QVERIFY(jsonSaw("shareFileStatus", 1));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);

        // Returns a description of the problem, or an empty string when the probe's connection was
        // closed in time; the text becomes the failure message.
        const QString leftOpen = web->probeLeftOpenAfterGet(QStringLiteral("/share/endless.bin"));
        QVERIFY2(leftOpen.isEmpty(), qPrintable(leftOpen));
    }

    void offerLargerThanTheDiskSaysSo()
    {
        web->setResource(QStringLiteral("/share/big.iso"), fake::HttpSide::Resource::of(someBytes(5000)));
        connectWith("1");
        // Reports 100 bytes free for any path, against a file of 5000 bytes, so the download has
        // to fail for lack of room whatever the real disk holds.
        DownloadManagerHTTP::setFreeSpaceProbe([](const QString &) { return qint64(100); });
        // A failing QVERIFY returns from the test at once; the guard clears the static probe on
        // that path too, or later downloads would also see 100 bytes.
        const auto restore = qScopeGuard([] { DownloadManagerHTTP::setFreeSpaceProbe(nullptr); });
        const QString target = dir.filePath(QStringLiteral("big.iso"));
        DialogSaveFile::setSaveFileChooser([&](const QString &) { return target; });
        QTimer clicker;
        clickSaveWhenShown(clicker);
        offer(web->url(QStringLiteral("/share/big.iso")).toEncoded());
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("shareFileStatus", 0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->messageDialog()->isVisible(), hang::kBoundMs);
        bool said = false;
        // Only visible labels count, so a text sitting in a hidden label of the dialog does not
        // pass for a message the user can read.
        for (QLabel *l : w->messageDialog()->findChildren<QLabel *>())
            said = said || (l->isVisible() && l->text() == QStringLiteral("No room for the file!"));
        QVERIFY(said);
        keepScreenshot(w->messageDialog(), QStringLiteral("no-room.png"));
        QVERIFY(!QFile::exists(target));
    }

    void missingDownloadFolderProposesHome()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // Removes the folder together with everything in it; the guard brings back only an empty
        // one, for the tests that expect it to exist.
        QDir(downloads).removeRecursively();
        const auto restore = qScopeGuard([&] { QDir().mkpath(downloads); });
        // Used without a window or receiver. Since show() does not start a loop of its own, the
        // button can be clicked directly and no timer is needed.
        DialogSaveFile dialog;
        DialogSaveFile::setSaveFileChooser([&](const QString &p) {
            proposed << p;
            return QString();
        });
        dialog.showMessage(QStringLiteral("Room 5"), QStringLiteral("big.iso"));
        dialog.show();
        dialog.findChild<QPushButton *>("btn_save")->click();
        QCOMPARE(proposed, QStringList{QDir::homePath() + QStringLiteral("/big.iso")});
    }

    void offeredNamesAreBaseNames_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("name");
        // The escapes are decoded before the name is cut: "..%2F..%2Fevil.txt" becomes
        // "../../evil.txt", and what follows the last slash is "evil.txt". Cutting first would
        // leave the slashes inside the name.
        QTest::newRow("dot-dot slash") << QByteArray("/x/..%2F..%2Fevil.txt") << "evil.txt";
        QTest::newRow("plain dot-dot") << QByteArray("/a/b/../../c.txt") << "c.txt";
        // %5C is a backslash, which counts as a separator here as well, so "..\..\win.txt" gives
        // "win.txt" on every platform.
        QTest::newRow("backslashes") << QByteArray("/x/..%5C..%5Cwin.txt") << "win.txt";
        // Nothing usable remains of "..", so a fixed name takes its place and the proposed path
        // still ends in a file name.
        QTest::newRow("only dot-dot") << QByteArray("/x/..") << "received_file";
        // %0D%0A is a line break and %E2%80%AE is U+202E, which makes the text after it display
        // right to left: "txt.exe" would read as "exe.txt". Both are dropped and the remaining
        // letters join up.
        QTest::newRow("control and direction marks") << QByteArray("/x/ab%0D%0Ac%E2%80%AEtxt.exe") << "abctxt.exe";
        QTest::newRow("markup") << QByteArray("/x/%3Cb%3Ebig.txt") << "<b>big.txt";
    }
    void offeredNamesAreBaseNames()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, name);
        connectWith("1");
        DialogSaveFile::setSaveFileChooser([&](const QString &p) {
            proposed << p;
            return QString(); // closed without a path
        });
        QTimer clicker;
        clickSaveWhenShown(clicker);
        // Joined as raw bytes, so the path goes out just as the row spells it. No resource is set
        // for it: the chooser returns no path, which is answered with 2 like Cancel.
        offer(QByteArray("http://") + fake::receiverAddress().toLatin1() + ':' + QByteArray::number(web->port()) + path);
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("replyShareFile", 2), 15000);
        QCOMPARE(proposed.size(), 1);
        const QString download = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QCOMPARE(proposed.first(), download + QLatin1Char('/') + name);
        QCOMPARE(w->saveFileDialog()->fileName(), name);
        // The name is shown as text: markup in it stays visible.
        QVERIFY(!w->saveFileDialog()->messageText().contains(QStringLiteral("<b>")));
    }

    void offersFromElsewhereAreRefused()
    {
        LogCapture log;
        connectWith("1");
        DialogSaveFile::setSaveFileChooser([&](const QString &p) {
            proposed << p;
            return dir.filePath(QStringLiteral("never"));
        });
        // Two have a wrong scheme, the second of them with the receiver's own host; the third is
        // http from another host; the last has the right scheme and host but a path of 5000
        // letters. No clicker runs, so each refusal has to come without the dialog.
        const QByteArray offers[] = {
            "file:///etc/passwd",
            "ftp://" + fake::receiverAddress().toLatin1() + "/x.txt",
            "http://127.0.0.9:" + QByteArray::number(web->port()) + "/x.txt",
            "http://" + fake::receiverAddress().toLatin1() + "/" + QByteArray(5000, 'a'),
        };
        // One at a time: the session folds equal lines that wait to be sent.
        int answered = 0;
        for (const QByteArray &o : offers) {
            offer(o);
            ++answered;
            QTRY_COMPARE_WITH_TIMEOUT(jsonCount("replyShareFile", 2), answered, 15000);
        }
        QVERIFY(proposed.isEmpty());
        QVERIFY(!w->saveFileDialog()->isVisible());
        QCOMPARE(log.text().count(QStringLiteral("refused an offer")), 4);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("never"))));
    }

    void secondOfferWhileOpenIsRefused()
    {
        const QByteArray first = someBytes(1000);
        web->setResource(QStringLiteral("/first.bin"), fake::HttpSide::Resource::of(first));
        web->setResource(QStringLiteral("/second.bin"), fake::HttpSide::Resource::of(someBytes(50)));
        connectWith("1");
        const QString target = dir.filePath(QStringLiteral("first.bin"));
        DialogSaveFile::setSaveFileChooser([&](const QString &p) {
            proposed << p;
            return target;
        });
        // The dialog runs its own loop: the steps run from a timer inside it.
        bool sentSecond = false, clicked = false, stillFirst = false;
        QTimer steps;
        // Works in steps, one per tick: send the second offer, wait for its refusal, then note the
        // name and click Save. The sentSecond flag keeps later ticks from sending the offer again.
        connect(&steps, &QTimer::timeout, this, [&] {
            if (!w->saveFileDialog()->isVisible() || clicked)
                return;
            if (!sentSecond) {
                sentSecond = true;
                offer(web->url(QStringLiteral("/second.bin")).toEncoded());
                return;
            }
            if (!jsonSaw("replyShareFile", 2))
                return;
            // Only stored here and checked after the loop, because a QVERIFY inside the lambda
            // would return from the lambda and let the test run on.
            stillFirst = w->saveFileDialog()->fileName() == QLatin1String("first.bin");
            clicked = true;
            w->saveFileDialog()->findChild<QPushButton *>("btn_save")->click();
        });
        steps.start(50);
        offer(web->url(QStringLiteral("/first.bin")).toEncoded());
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 15000);
        QVERIFY(stillFirst);
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("shareFileStatus", 1), 20000);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), first);
        QCOMPARE(jsonCount("replyShareFile", 1), 1);
        QCOMPARE(jsonCount("replyShareFile", 2), 1);
    }

    void badReportsLogOneLineAndChangeNothing()
    {
        connectWith("1");
        LogCapture log;
        // Drops the states recorded while connecting, so that the later isEmpty checks speak only
        // about the bad reports.
        states->clear();
        const ReceiverSessionInfo before = w->sessionInfo();
        json->sendRaw(QByteArray("{\"castMode\":\n"));                                 // malformed
        json->sendRaw(QByteArray("{\"inviteCast\":\"") + QByteArray(5000, 'n') + "\"}\n"); // over-long name
        json->sendRaw(QByteArray("{\"frobnicate\":1}\n"));                             // unknown to the session
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("invite cast name is the server name")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("QJsonParseError")), 10000);
        // Calls each of the three overloads once with an unknown number; each has to log its own
        // line, which makes the 3 counted below.
        w->dealCMD(short(99));
        w->dealCMD(short(99), short(1));
        w->dealCMD(short(99), QStringLiteral("x"));
        QCOMPARE(log.text().count(QStringLiteral("dealCMD: no such report")), 3);
        QCOMPARE(log.text().count(QStringLiteral("invite cast name is the server name")), 1);
        QVERIFY(seenStates().isEmpty());
        QCOMPARE(w->sessionInfo().name, before.name);
        QCOMPARE(w->sessionInfo().castMode, before.castMode);
        QCOMPARE(w->session().current(), int(STATUS_CAST_MODE));
        // Reports that change nothing by their nature.
        json->sendRaw(QByteArray("{\"replyCastRequest\":3}\n{\"replyExitFullscreen\":1}\n"));
        QTest::qWait(500);
        QVERIFY(seenStates().isEmpty());
    }

    void pushedFileIsAnnouncedAndFetchedByTheReceiverOnly()
    {
        // The first port is taken by someone else: the next one is announced.
        QTcpServer squatter;
        // Held until the test returns, so the server cannot take its first port and has to move on
        // to kFirstPort + 1.
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, quint16(filepush::kFirstPort)));
        // Its suffix in capitals: lowered before the type is looked up.
        const QString file = dir.filePath(QStringLiteral("Quarterly report.PDF"));
        const QByteArray bytes = someBytes(200 * 1024);
        {
            // The inner scope closes the file, so all its bytes are on disk before the window
            // opens it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        connectWith("2");
        w->setOpenFileChooser([&] { return QUrl::fromLocalFile(file); });
        // A receiver that asks first: the push waits for its answer.
        w->findChild<QPushButton *>("btn_doc")->click();
        QCOMPARE(w->requestKind(), 3);
        QVERIFY(w->requestDialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("requestCast", 7), 10000);
        // Nothing may reach the command port before the receiver has agreed; the reply sent next
        // releases the push.
        QVERIFY(port->allBytes().isEmpty());
        json->sendRaw(QByteArray("{\"replyCastRequest\":1}\n"));
        const int served = filepush::kFirstPort + 1;
        // Slashes are encoded as well, so the whole local path travels as one segment after the
        // leading "/" and the receiver asks for it in exactly this form.
        const QByteArray encoded = QUrl::toPercentEncoding(file);
        const QByteArray expected = "auth\r\ntest " + QByteArray::number(served) + " Vimbly \r\n\r\n"
                                    + "Openfile\r\nOpen /" + encoded + " application/pdf \r\n";
        // Compares everything the port has received, so a repeated or additional command fails the
        // test as well as a wrong one.
        QTRY_COMPARE_WITH_TIMEOUT(port->allBytes(), expected, 15000);
        QVERIFY(encoded.startsWith("%2F"));
        QVERIFY(encoded.contains("Quarterly%20report.PDF"));
        QCOMPARE(w->webServerPort(), served);

        // The receiver fetches exactly these bytes; another path is not found.
        auto *fetch = rx->make<fake::HttpFetch>();
        fetch->get(fake::pcAddress(), quint16(served), "/" + encoded);
        fetch->get(fake::pcAddress(), quint16(served), "/" + QUrl::toPercentEncoding(dir.filePath("other.pdf")));
        fetch->get(fake::pcAddress(), quint16(served), "/" + encoded, "HEAD");
        QTRY_VERIFY_WITH_TIMEOUT(fetch->answers.count() == 3, 20000);
        QByteArray got, missing, head;
        // The answers may arrive in any order, so they are told apart by content: the path asked
        // for, then an empty body for HEAD. Should the GET come back empty, got stays empty and
        // the status check fails.
        for (const fake::Record &r : fetch->answers.all()) {
            if (r.what.contains(QLatin1String("other")))
                missing = r.bytes;
            else if (fake::HttpFetch::body(r.bytes).isEmpty())
                head = r.bytes;
            else
                got = r.bytes;
        }
        QCOMPARE(fake::HttpFetch::status(got), 200);
        QCOMPARE(fake::HttpFetch::body(got), bytes);
        QVERIFY(got.contains("application/pdf"));
        QCOMPARE(fake::HttpFetch::status(missing), 404);
        QCOMPARE(fake::HttpFetch::status(head), 200);

        // Anyone else (here the PC's own address) is closed at accept, without an answer.
        LogCapture log;
        QTcpSocket other;
        // Connects from the PC itself, so the peer address is not the receiver's. The connection
        // does succeed; the server closes it afterwards, which is why the test waits for the
        // unconnected state.
        other.connectToHost(fake::pcAddress(), quint16(served));
        QVERIFY(other.waitForConnected(hang::kBoundMs));
        other.write("GET /" + encoded + " HTTP/1.1\r\nHost: pc\r\nConnection: close\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(other.state() == QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(other.readAll().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("refused a connection from")), hang::kBoundMs);
        // The server listens on the address that reaches the receiver only.
        QTcpSocket loopback;
        loopback.connectToHost(QHostAddress::LocalHost, quint16(served));
        QTRY_VERIFY_WITH_TIMEOUT(loopback.error() == QAbstractSocket::ConnectionRefusedError, 10000);

        // Many idle strangers do not keep the receiver from its file.
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        // The connects are only started, not awaited, and the vector keeps all 800 sockets alive
        // so that they press on the server while the receiver fetches.
        for (int i = 0; i < 800; ++i) {
            strangers.push_back(std::make_unique<QTcpSocket>());
            strangers.back()->connectToHost(fake::pcAddress(), quint16(served));
        }
        // Forgets the earlier answers, so that a count of 1 means the new fetch has been answered.
        fetch->answers.clear();
        fetch->get(fake::pcAddress(), quint16(served), "/" + encoded);
        QTRY_VERIFY_WITH_TIMEOUT(fetch->answers.count() == 1, 30000);
        QCOMPARE(fake::HttpFetch::body(fetch->answers.all().first().bytes), bytes);
        // Each is closed by the server (a connect the full backlog made wait comes in later).
        for (auto &s : strangers)
            QTRY_VERIFY_WITH_TIMEOUT(s->state() == QAbstractSocket::UnconnectedState, 120000);
        strangers.clear();

        // The session ends: the file is no longer served.
        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        fetch->answers.clear();
        fetch->get(fake::pcAddress(), quint16(served), "/" + encoded);
        QTRY_VERIFY_WITH_TIMEOUT(fetch->answers.count() == 1, 20000);
        // Any outcome other than 200 passes, since it does not matter here whether the server is
        // gone or merely refuses the path.
        QVERIFY(fake::HttpFetch::status(fetch->answers.all().first().bytes) != 200);
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("type");
        QTest::newRow("ts") << "ts" << "video/mp2ts";
        QTest::newRow("c") << "c" << "text/plain";
        QTest::newRow("mkv") << "mkv" << "video/*";
        QTest::newRow("pdf") << "pdf" << "application/pdf";
        QTest::newRow("ogg") << "ogg" << "audio/x-mpeg";
        QTest::newRow("mp2") << "mp2" << "audio/cedara";
        // An unknown suffix gives an empty string, not a general type; the command builder then
        // leaves the type's place empty.
        QTest::newRow("unknown") << "xyz" << "";
        QTest::newRow("empty") << "" << "";
    }
    void mimeTypes()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, type);
        QCOMPARE(filepush::getMimeType(suffix), type);
    }

    void commandsForOddFiles()
    {
        // The path keeps its capitals; no known suffix: two spaces before the end.
        QCOMPARE(commandport::openFileRequest(QStringLiteral("/m/Film.MKV"), filepush::getMimeType(QStringLiteral("mkv"))),
                 QByteArray("Openfile\r\nOpen /%2Fm%2FFilm.MKV video/* \r\n"));
        // The line is path, space, type, space. With an empty type the two spaces meet, and both
        // have to stay.
        QCOMPARE(commandport::openFileRequest(QStringLiteral("/m/notes"), QString()),
                 QByteArray("Openfile\r\nOpen /%2Fm%2Fnotes  \r\n"));
        // Letters outside ASCII are encoded as UTF-8, so Ä becomes %C3%84, while ~ - . _ stay as
        // they are. The line break in the name becomes %0D%0A; left raw it would end the command
        // line early.
        QCOMPARE(commandport::encodedFilePath(QStringLiteral("/u/Ä~-._\r\n")), QByteArray("%2Fu%2F%C3%84~-._%0D%0A"));
    }
};

QTEST_MAIN(TstMainWindowFiles)
#include "tst_mainwindow_files.moc"
