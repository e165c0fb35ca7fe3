// The password dialog against the fake receiver's command port at 192.0.2.2,
// with the PC at 192.0.2.1: the exact bytes of the check, acceptance,
// refusals and their count, the failure limit, cancelling, unsafe presets,
// and checks whose answer comes after their showing has ended.
#include "connection/ConnectServerHelper.h"
#include "connection/MdnsDeviceInfo.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPassword.h"
#include "tests/dialogs/passwordtestutil.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/debugcapture.h"
#include "tests/support/hangbound.h"

#include "kits/logger.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using fake::CommandPortSide;
using Reply = fake::CommandPortSide::Reply;
using namespace passwordtest;

Q_DECLARE_METATYPE(Reply)

namespace {
using debugcapture::keepDebug;
using debugcapture::debugLines;
using debugcapture::clearDebug;

enum Page { PageInput = 0, PageLoading = 1, PageRetry = 3 };
} // namespace

class TestDialogPassword : public QObject {
    Q_OBJECT

private:
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    std::unique_ptr<fake::FakeReceiver> rx;
    CommandPortSide *port = nullptr;
    QString receiver;

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        receiver = fake::receiverAddress();
    }

    void init()
    {
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<CommandPortSide>();
        helper->resetConnectFailedCount();
    }

    void cleanup()
    {
        port = nullptr;
        rx.reset();
    }

    // The preset is checked at once: the receiver sees exactly the command,
    // the password in upper case, and the empty line.
    void autoSubmitAccepted()
    {
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("ok success\r\n\r\n"));
        DialogPassword dialog;
        QString title;
        const Run run = showWith(dialog, receiver, QStringLiteral("Room <b>5</b>"), QStringLiteral("abc123"), true,
                                 [&] { title = dialog.findChild<QLabel *>(QStringLiteral("label_title"))->text(); });
        QVERIFY(run.result);
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nABC123\r\n\r\n"));
        QCOMPARE(port->requests.count(), 1);
        QCOMPARE(dialog.getPassword(), QStringLiteral("ABC123"));
        QCOMPARE(dialog.getPassword(), QString()); // handed over once
        QCOMPARE(helper->getConnectFailedCount(), 0);
        QVERIFY(dialog.isHidden());
        QVERIFY(entry(dialog)->text().isEmpty());
        // The receiver's name is shown as it is, never as markup.
        QVERIFY(title.contains(QStringLiteral("Room <b>5</b>")));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_title"))->textFormat(), Qt::PlainText);
    }

    // A typed password: lower case and characters the entry refuses.
    void typedAccepted()
    {
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::split({"succ", "ess\r\n"}, 50));
        DialogPassword dialog;
        QString typed;
        const Run run = showWith(dialog, receiver, QString(), QString(), false, [&] {
            QTest::keyClicks(entry(dialog), QStringLiteral("ab-c 12345xyz"));
            typed = entry(dialog)->text();
            QTest::keyClick(entry(dialog), Qt::Key_Return); // Enter presses OK
        });
        QCOMPARE(typed, QStringLiteral("ABC12345"));
        QVERIFY(run.result);
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nABC12345\r\n\r\n"));
        QCOMPARE(dialog.getPassword(), QStringLiteral("ABC12345"));
    }

    void emptyEntrySendsNothing()
    {
        DialogPassword dialog;
        bool hintShown = false;
        int pageAfter = -1;
        const Run run = showWith(dialog, receiver, QString(), QString(), false, [&] {
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
            hintShown = dialog.findChild<QLabel *>(QStringLiteral("label_empty"))->isVisible();
            pageAfter = page(dialog);
            QTest::mouseClick(button(dialog, "btn_cancel"), Qt::LeftButton);
        });
        QVERIFY(!run.result);
        QVERIFY(hintShown);
        QCOMPARE(pageAfter, int(PageInput));
        QCOMPARE(connects(port), 0);
        QCOMPARE(helper->getConnectFailedCount(), 0);
    }

    // Refused, closed or unreachable: the error page, one failure counted.
    void refused_data()
    {
        QTest::addColumn<int>("kind"); // 0 reply, 1 no listener
        QTest::addColumn<Reply>("reply");
        QTest::newRow("refusal") << 0 << Reply::of("fail\r\n\r\n");
        QTest::newRow("refusal in pieces") << 0 << Reply::split({"wrong pass", "word\r\n\r\n"}, 80);
        QTest::newRow("closed without answer") << 0 << Reply::close();
        QTest::newRow("success after the empty line") << 0 << Reply::split({"fail\r\n\r\n", "success"}, 300);
        QTest::newRow("nothing listens") << 1 << Reply();
    }
    void refused()
    {
        QFETCH(int, kind);
        QFETCH(Reply, reply);
        if (kind == 1) {
            port = nullptr;
            rx.reset(); // a connection to 192.0.2.2:8121 is refused at once
        } else {
            port->setReply(QStringLiteral("CHECKPASSWORD"), reply);
        }
        DialogPassword dialog;
        int pageSeen = -1;
        bool checking = false;
        const Run run = showWith(dialog, receiver, QStringLiteral("Room"), QString(), false, [&] {
            QTest::keyClicks(entry(dialog), QStringLiteral("Pass12"));
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
            checking = page(dialog) == PageLoading;
            waitPage(dialog, PageRetry);
            pageSeen = page(dialog);
            // "Please enter again" leads back to an empty entry.
            QTest::mouseClick(button(dialog, "btn_reinput"), Qt::LeftButton);
            if (page(dialog) == PageInput && entry(dialog)->text().isEmpty() && dialog.isVisible())
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(checking);
        QCOMPARE(pageSeen, int(PageRetry));
        QVERIFY(!run.result);
        QCOMPARE(helper->getConnectFailedCount(), 1);
        QCOMPARE(dialog.getPassword(), QString());
        if (kind == 0)
            QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nPASS12\r\n\r\n"));
    }

    // A refused preset asks the user to type, without the error page; the
    // typed password is then checked and accepted.
    void autoSubmitRefusedThenTyped()
    {
        port->queueReply(QStringLiteral("CHECKPASSWORD"), Reply::of("fail\r\n\r\n"));
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("success\r\n\r\n"));
        DialogPassword dialog;
        bool sawRetryPage = false;
        bool backToInput = false;
        const Run run = showWith(dialog, receiver, QStringLiteral("Room"), QStringLiteral("old1"), true, [&] {
            backToInput = QTest::qWaitFor([&] {
                sawRetryPage = sawRetryPage || page(dialog) == PageRetry;
                return port->requests.count() == 1 && page(dialog) == PageInput && entry(dialog)->text().isEmpty();
            }, hang::kBoundMs);
            QTest::keyClicks(entry(dialog), QStringLiteral("new2"));
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
        });
        QVERIFY(backToInput);
        QVERIFY(!sawRetryPage);
        QVERIFY(run.result);
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nOLD1\r\n\r\nCHECKPASSWORD\r\nNEW2\r\n\r\n"));
        QCOMPARE(dialog.getPassword(), QStringLiteral("NEW2"));
        QCOMPARE(helper->getConnectFailedCount(), 1);
    }

    // At a count of 4, one more refusal closes the dialog refused.
    void limitClosesRefused()
    {
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("fail\r\n\r\n"));
        for (int i = 0; i < 4; ++i)
            helper->setConnectFailedCountAdd();
        DialogPassword dialog;
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        const Run run = showWith(dialog, receiver, QStringLiteral("Room"), QStringLiteral("abc"), true, [] {});
        QVERIFY(!run.result);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(helper->getConnectFailedCount(), 5);
        QCOMPARE(port->requests.count(), 1);
    }

    // Cancel before any check: nothing reaches the receiver, nothing counts.
    void cancelSendsNothing()
    {
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("success\r\n\r\n"));
        DialogPassword dialog;
        const Run run = showWith(dialog, receiver, QStringLiteral("Room"), QString(), false, [&] {
            QTest::keyClicks(entry(dialog), QStringLiteral("abc"));
            QTest::mouseClick(button(dialog, "btn_cancel"), Qt::LeftButton);
        });
        QVERIFY(!run.result);
        QCOMPARE(connects(port), 0);
        QVERIFY(entry(dialog)->text().isEmpty()); // what was typed is gone
        QCOMPARE(dialog.getPassword(), QString());
        QCOMPARE(helper->getConnectFailedCount(), 0);
    }

    // A preset that would add lines to the command is refused before any
    // connection; the user is asked to type instead.
    void unsafePresetRefused_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("CR LF") << QStringLiteral("AB\r\nGETSERVERINFO");
        QTest::newRow("LF") << QStringLiteral("AB\nC");
        QTest::newRow("NUL") << QString::fromUtf8("AB\0C", 4);
    }
    void unsafePresetRefused()
    {
        QFETCH(QString, preset);
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("success\r\n\r\n"));
        DialogPassword dialog;
        bool askedToType = false;
        const Run run = showWith(dialog, receiver, QStringLiteral("Room"), preset, true, [&] {
            askedToType = QTest::qWaitFor(
                [&] { return helper->getConnectFailedCount() == 1 && page(dialog) == PageInput; }, hang::kBoundMs);
            QTest::mouseClick(button(dialog, "btn_cancel"), Qt::LeftButton);
        });
        QVERIFY(askedToType);
        QVERIFY(!run.result);
        QCOMPARE(connects(port), 0);
        QVERIFY(port->allBytes().isEmpty());
    }

    // Escape during a check; the answer comes later. Without a new showing it
    // still lands (the page changes, a refusal counts). After the dialog was
    // opened again it no longer acts on it: no acceptance, no page change; a
    // refusal still counts.
    void lateAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("reopen");
        QTest::addColumn<int>("count");
        QTest::newRow("refusal, not reopened") << QByteArray("fail\r\n\r\n") << false << 1;
        QTest::newRow("refusal, reopened") << QByteArray("fail\r\n\r\n") << true << 1;
        QTest::newRow("success, reopened") << QByteArray("success\r\n\r\n") << true << 0;
    }
    void lateAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, reopen);
        QFETCH(int, count);
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::split({QByteArray(), answer}, 1500));
        DialogPassword dialog;
        bool sent = false;
        const Run first = showWith(dialog, receiver, QStringLiteral("Room"), QString(), false, [&] {
            QTest::keyClicks(entry(dialog), QStringLiteral("late1"));
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
            sent = QTest::qWaitFor([&] { return port->requests.count() == 1; }, hang::kBoundMs);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(sent);
        QVERIFY(!first.result);
        QCOMPARE(port->requests.count(), 1);

        // The result reaches the dialog as a queued call from the check's
        // thread. A queued call to the same thread made after the dialog's own
        // runs after it, so when this count moves the dialog has acted.
        int delivered = 0;
        QObject receipt;
        connect(&dialog, &DialogPassword::checkFinished, &receipt, [&] { ++delivered; }, Qt::QueuedConnection);
        auto answered = [&] {
            const bool gone = QTest::qWaitFor([&] { return disconnects(port) == 1; }, hang::kBoundMs);
            return QTest::qWaitFor([&] { return delivered == 1; }, hang::kBoundMs) && gone;
        };
        if (!reopen) {
            QVERIFY(answered());
            QCOMPARE(page(dialog), int(PageRetry));
            QCOMPARE(helper->getConnectFailedCount(), count);
            return;
        }
        bool gone = false;
        bool stillShown = false;
        int pageAfter = -1;
        const Run second = showWith(dialog, receiver, QStringLiteral("Room"), QString(), false, [&] {
            gone = answered();
            stillShown = dialog.isVisible();
            pageAfter = page(dialog);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(gone);
        QVERIFY(stillShown);
        QCOMPARE(pageAfter, int(PageInput));
        QVERIFY(!second.result);
        QCOMPARE(dialog.getPassword(), QString());
        QCOMPARE(helper->getConnectFailedCount(), count);
        QCOMPARE(port->requests.count(), 1);
    }

    // Neither the debug output nor the log file ever holds the password,
    // whether the receiver accepts it or not.
    void passwordNeverLogged()
    {
        QTemporaryDir dir;
        const QString logPath = dir.path() + QStringLiteral("/log.txt");
        nvlog::Logger::instance().setLevel(nvlog::TraceLevel);
        nvlog::Logger::instance().setLogFile(logPath);
        clearDebug();
        const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
        port->queueReply(QStringLiteral("CHECKPASSWORD"), Reply::of("fail\r\n\r\n"));
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("success\r\n\r\n"));
        DialogPassword dialog;
        const Run run = showWith(dialog, receiver, QStringLiteral("Room"), QStringLiteral("qzx9k7"), true, [&] {
            if (QTest::qWaitFor([&] { return page(dialog) == PageInput && port->requests.count() == 1; },
                                hang::kBoundMs)) {
                QTest::keyClicks(entry(dialog), QStringLiteral("wvu8t6"));
                QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
            }
        });
        qInstallMessageHandler(previous);
        nvlog::Logger::instance().closeLogFile();
        QVERIFY(run.result);
        QCOMPARE(port->requests.count(), 2);

        const QStringList debug = debugLines();
        QVERIFY(debug.contains(QStringLiteral("start send password...")));
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString written = debug.join(QLatin1Char('\n')) + QString::fromUtf8(log.readAll());
        QVERIFY(written.contains(QStringLiteral("setConnectFailedCountAdd")));
        QVERIFY(written.contains(QStringLiteral("fail")));
        QVERIFY(!written.contains(QStringLiteral("QZX9K7"), Qt::CaseInsensitive));
        QVERIFY(!written.contains(QStringLiteral("WVU8T6"), Qt::CaseInsensitive));
    }

    // The error page after a typed address led nowhere: shown at once,
    // nothing counted; "Please enter again" closes it.
    void errorPage()
    {
        DialogPassword dialog;
        dialog.showError();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isModal());
        QCOMPARE(page(dialog), int(PageRetry));
        QCOMPARE(helper->getConnectFailedCount(), 0);
        QTest::mouseClick(button(dialog, "btn_reinput"), Qt::LeftButton);
        QVERIFY(dialog.isHidden());
        QCOMPARE(page(dialog), int(PageInput));
        QCOMPARE(connects(port), 0);
    }

    // The older entry point, from a listed receiver's record: no dialog when
    // its feature word asks for no password; else the check goes to the
    // record's address, copied when the dialog opened.
    void fromListedReceiver()
    {
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("success\r\n\r\n"));
        DialogPassword dialog;
        MdnsDeviceInfo open{QStringLiteral("Open room"), receiver, QStringLiteral("0x3043bf")};
        QVERIFY(dialog.showDialog(&open));
        QVERIFY(dialog.isHidden());
        QCOMPARE(connects(port), 0);

        auto *locked = new MdnsDeviceInfo{QStringLiteral("Locked room"), receiver, QStringLiteral("0x3043ff")};
        bool result = false;
        QTimer::singleShot(0, &dialog, [&] {
            if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, hang::kBoundMs))
                return;
            delete locked; // the list may prune the record while the dialog is up
            locked = nullptr;
            QTest::keyClicks(entry(dialog), QStringLiteral("k3y"));
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
        });
        QTimer watchdog;
        connect(&watchdog, &QTimer::timeout, &dialog, &QDialog::reject);
        watchdog.start(15000);
        result = dialog.showDialog(locked);
        delete locked;
        QVERIFY(result);
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nK3Y\r\n\r\n"));
        QCOMPARE(dialog.getPassword(), QStringLiteral("K3Y"));
    }

    // Cancel on the loading dialog, wired as the main window wires it, ends
    // the connect attempt: the answer it was waiting for is its last
    // exchange, and it reports no receiver.
    void loadingCancelEndsAttempt()
    {
        port->setReply(QStringLiteral("GETPASSWORDCONFIG"), Reply::split({QByteArray(), "password\r\n\r\n"}, 1000));
        port->setReply(QStringLiteral("getServerInfo"), Reply::of(R"({"name":"Room","feature":"0x40"})"));
        DialogLoading loading;
        connect(&loading, &DialogLoading::cancelConnectSignal, helper, &ConnectServerHelper::cancelConnectEvent);
        QSignalSpy device(helper, &ConnectServerHelper::connect_device_signal);
        QSignalSpy infoError(helper, &ConnectServerHelper::signalGetServerInforError);
        QSignalSpy finished(helper, &ConnectServerHelper::connectFinishSignal);

        helper->on_btn_enter_clicked(receiver);
        loading.showLoading(true);
        QTRY_COMPARE_WITH_TIMEOUT(port->requests.count(), 1, hang::kBoundMs);
        QTest::mouseClick(loading.findChild<QPushButton *>(QStringLiteral("btn_cancel_request")), Qt::LeftButton);
        QVERIFY(loading.isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), hang::kBoundMs);
        QCOMPARE(device.count(), 0);
        QCOMPARE(infoError.count(), 0);
        QCOMPARE(port->allBytes(), QByteArray("GETPASSWORDCONFIG\r\nvimbly\r\n\r\n"));
    }

    void showingTwiceReturnsAtOnce()
    {
        DialogPassword dialog;
        dialog.showError();
        QVERIFY(!dialog.showDialog(receiver, QStringLiteral("Room"), QStringLiteral("abc"), true));
        QCOMPARE(page(dialog), int(PageRetry));
        QCOMPARE(connects(port), 0);
    }
};

QTEST_MAIN(TestDialogPassword)
#include "tst_dialog_password.moc"
