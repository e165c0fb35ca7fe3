// The older about box and the older password dialog on a real X screen, the
// password check against the fake receiver's command port at 192.0.2.2 (the
// PC at 192.0.2.1): sizes, flags, closing, the texts in the ten languages,
// acceptance with the exact bytes sent, refusals, the entry rule, a second
// opening, and a check that ends after its opening was closed. With
// NORTAVIA_SHOT_DIR set, both windows are saved there as pictures.
#include "app/settings.h"
#include "connection/MdnsDeviceInfo.h"
#include "dialogs/PassWorddialog.h"
#include "dialogs/messageBox.h"
#include "platform/paths.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"
#include "tests/support/widgettestutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

using fake::CommandPortSide;
using Reply = fake::CommandPortSide::Reply;

namespace {

using widgettest::child;
using widgettest::kCodes;

// Page 0 is the password entry, page 1 the "Verifying..." display. A new dialog stands on page 1
// until resetInputPage or an opening turns it to 0.
int page(PassWorddialog &d)
{
    return child<QStackedWidget>(&d, "stackedWidget")->currentIndex();
}
QLineEdit *entry(PassWorddialog &d)
{
    return child<QLineEdit>(&d, "lineEdit");
}

// Types text into the widget, also characters that have no key of their own.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        // keyClick needs a character that maps to a key, which holds for ASCII. Others, such as é,
        // are sent as a key press that carries only the text, and that is what a line edit reads.
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            // sendEvent delivers at once, so the event may live on the stack.
            QApplication::sendEvent(w, &press);
        }
    }
}

// A folder that is not set means no picture. A failed save is recorded as a test failure, but
// QVERIFY returns only from this helper, so the calling script goes on and can still close its
// dialog.
void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Runs open() (a showFor... call) with script queued inside its exec; a
// watchdog rejects the dialog so that a lost script cannot hang the test.
bool openWith(PassWorddialog &d, const std::function<bool()> &open, const std::function<void()> &script,
              bool *scriptRan = nullptr)
{
    bool ran = false;
    // A timer of 0 ms fires as soon as an event loop runs, which is the one that open() starts
    // inside the dialog. With d as its context it is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &d, [&] {
        if (!QTest::qWaitFor([&] { return d.isVisible(); }, hang::kBoundMs))
            qWarning("the dialog did not show");
        script();
        ran = true;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Rejecting ends the dialog's exec, so open() returns false after 20 seconds at the latest,
    // and the test then fails on its own checks.
    QObject::connect(&watchdog, &QTimer::timeout, &d, &QDialog::reject);
    watchdog.start(20000);
    const bool result = open();
    // Reached when open() came back before the script was done, for example because it never
    // started an event loop. The wait gives the timer its turn while the variables that the script
    // refers to still exist.
    if (!ran)
        ran = QTest::qWaitFor([&] { return ran; }, 20000);
    if (scriptRan)
        *scriptRan = ran;
    return result;
}

} // namespace

// Lets a Reply travel as a column of test data. It has to stand before the first addColumn<Reply>.
Q_DECLARE_METATYPE(Reply)

class TestOlderDialogs : public QObject {
    Q_OBJECT

private:
    // A member, since the application keeps using an installed translator but does not own it.
    QTranslator english;
    // The fake receiver, made anew in init for each test and each data row. A test may also drop
    // it early to have nothing listening.
    std::unique_ptr<fake::FakeReceiver> rx;
    // Belongs to rx and is not deleted here. It is set to null before rx goes, so that it does not
    // point at a destroyed object.
    CommandPortSide *port = nullptr;
    QString receiver;

private slots:
    void initTestCase()
    {
        // The tests need the two-host network with the fake receiver in it. A failure in this slot
        // keeps the test slots from running, instead of letting each fail by itself.
        QVERIFY(fake::inTwoHostNetwork());
        receiver = fake::receiverAddress();
        QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&english);
        QFile sheet(QStringLiteral(":/res/blue.css"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        // Set for the whole application before a window is made, because aboutBoxText checks
        // colours that come from this sheet.
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }

    // A new receiver starts with no events, requests or bytes, so the tests can compare totals
    // such as requests.count() == 1 without subtracting earlier ones.
    void init()
    {
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<CommandPortSide>();
    }

    void cleanup()
    {
        port = nullptr;
        rx.reset();
        // aboutBoxText writes a maker name and web site here; left in place, they would reach the
        // tests after it.
        QFile::remove(platform::settingsIniPath());
    }

    // The box takes a quarter of the screen's width, cut to whole pixels, but at least 400, and
    // 0.325 of that as its height. 1603 / 4 is 400.75, so 400 x 130; 1920 gives 480, and 480 *
    // 0.325 is 156.
    void aboutBoxSize_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<QSize>("size");
        QTest::newRow("800") << 800 << QSize(400, 130);
        QTest::newRow("1366") << 1366 << QSize(400, 130);
        QTest::newRow("1600") << 1600 << QSize(400, 130);
        QTest::newRow("1603") << 1603 << QSize(400, 130);
        QTest::newRow("1920") << 1920 << QSize(480, 156);
        QTest::newRow("2560") << 2560 << QSize(640, 208);
        QTest::newRow("3840") << 3840 << QSize(960, 312);
    }
    void aboutBoxSize()
    {
        QFETCH(int, screenWidth);
        QFETCH(QSize, size);
        QCOMPARE(messageBox::sizeForScreenWidth(screenWidth), size);
    }

    // On this 1920-pixel-wide screen: 480 x 156, frameless and on top; the
    // close box closes it once and the closed box deletes itself.
    void aboutBoxClose_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("close box") << "btn_close";
        QTest::newRow("OK") << "btn_ok";
    }
    void aboutBoxClose()
    {
        QFETCH(QString, button);
        // The box deletes itself once closed. QPointer turns null at that moment, so the test can
        // wait for it without touching freed memory.
        QPointer<messageBox> box = new messageBox;
        QCOMPARE(box->size(), QSize(480, 156));
        // Equal limits mean that the user cannot resize the box.
        QCOMPARE(box->minimumSize(), box->maximumSize());
        QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!box->isModal());
        QCOMPARE(child<QLabel>(box, "label_title")->text(), QStringLiteral("Nortavia"));
        QCOMPARE(child<QPushButton>(box, "btn_ok")->text(), QStringLiteral("OK"));
        // The constructor leaves the information lines empty; initText fills them, as aboutBoxText
        // shows.
        QVERIFY(child<QLabel>(box, "label_top")->text().isEmpty());
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box, hang::kBoundMs));
        // Both spies are connected before the click, since finished is expected to have been sent
        // by the time the click returns.
        QSignalSpy finished(box.data(), &QDialog::finished);
        QSignalSpy destroyed(box.data(), &QObject::destroyed);
        QTest::mouseClick(child<QPushButton>(box, button.toLatin1()), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        // The deletion is left to the event loop, so it comes after finished, and the check has to
        // keep events running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), hang::kBoundMs);
        QCOMPARE(destroyed.count(), 1);
    }

    void aboutBoxText()
    {
        // Written before initText, which reads it. The address holds &, < and >, the characters
        // that would change the label's markup if they were put in as they are.
        QVERIFY(writeIniValue(platform::settingsIniPath(), QStringLiteral("maker_website"),
                              QStringLiteral("https://example.com/?a=1&b=<2>")));
        QPointer<messageBox> box = new messageBox;
        box->initText();
        QCOMPARE(child<QLabel>(box, "label_top")->text(), QStringLiteral("Version: 7.6.0807"));
        // No maker_name has been written so far, so the built-in name is shown.
        QCOMPARE(child<QLabel>(box, "label_middle")->text(), QStringLiteral("Copyright © Nortavia. All rights reserved."));
        auto *bottom = child<QLabel>(box, "label_bottom");
        QVERIFY(bottom->openExternalLinks());
        // The address from the settings is shown as text and linked, never taken as markup.
        QCOMPARE(bottom->text(), QStringLiteral("Website: <a href=\"https://example.com/?a=1&amp;b=&lt;2&gt;\">"
                                                "https://example.com/?a=1&amp;b=&lt;2&gt;</a>"));
        box->setMiddleText(QStringLiteral("Another notice"));
        QCOMPARE(child<QLabel>(box, "label_middle")->text(), QStringLiteral("Another notice"));
        box->move(100, 100);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box, hang::kBoundMs));
        // The application style sheet paints the strip blue and the border.
        const QImage shot = box->grab().toImage();
        // Three pixels below the top edge lies the title strip. It is tested for being clearly
        // blue, not for one exact shade, while the border below must match exactly.
        const QColor strip = shot.pixelColor(box->width() / 2, 3);
        QVERIFY2(strip.blue() > 150 && strip.red() < 60, qPrintable(strip.name()));
        QCOMPARE(shot.pixelColor(0, box->height() / 2), QColor(0x5C, 0xAC, 0xEE));
        saveShot(box, QStringLiteral("older_about"));
        // Closing is enough to free the box, because it has WA_DeleteOnClose set.
        box->close();
        QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), hang::kBoundMs);

        // Without a web site, no link.
        QFile::remove(platform::settingsIniPath());
        QVERIFY(writeIniValue(platform::settingsIniPath(), QStringLiteral("maker_name"), QStringLiteral("Room & Co")));
        messageBox *plain = new messageBox;
        plain->initText();
        QCOMPARE(child<QLabel>(plain, "label_bottom")->text(), QStringLiteral("Website: "));
        // The ampersand stays a plain & here, unlike in the web site line, where it is written as
        // &amp; inside markup.
        QCOMPARE(child<QLabel>(plain, "label_middle")->text(), QStringLiteral("Copyright © Room & Co. All rights reserved."));
        // This box was never shown or closed, so nothing else deletes it.
        delete plain;
    }

    // The width is 3/16 of the screen's, cut to whole pixels, but at least 300, and the height is
    // half of it. 1920 gives 360 x 180; 3841 gives 720.19, so 720 x 360; 1366 would give 256 and
    // is raised to 300.
    void passwordSize_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<QSize>("size");
        QTest::newRow("800") << 800 << QSize(300, 150);
        QTest::newRow("1366") << 1366 << QSize(300, 150);
        QTest::newRow("1920") << 1920 << QSize(360, 180);
        QTest::newRow("2560") << 2560 << QSize(480, 240);
        QTest::newRow("3841") << 3841 << QSize(720, 360);
    }
    void passwordSize()
    {
        QFETCH(int, screenWidth);
        QFETCH(QSize, size);
        QCOMPARE(PassWorddialog::sizeForScreenWidth(screenWidth), size);
    }

    void passwordForm()
    {
        PassWorddialog d;
        QCOMPARE(d.size(), QSize(360, 180));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QCOMPARE(page(d), 1);
        const Qt::WindowFlags flags = d.windowFlags();
        // Qt::Tool shares its bits with other window types, so a simple & would also be true for
        // an ordinary dialog. The mask takes out the whole type for an exact comparison.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(!d.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(d.windowTitle(), QStringLiteral("Vimbly"));
        QCOMPARE(child<QLabel>(&d, "label_title")->text(), QStringLiteral("Nortavia"));
        QCOMPARE(child<QLabel>(&d, "label_progress")->text(), QStringLiteral("Verifying..."));
        // With NoFocus neither Tab nor a click moves the keyboard from the password entry to the
        // close box.
        QCOMPARE(child<QPushButton>(&d, "btn_close")->focusPolicy(), Qt::NoFocus);
        QCOMPARE(entry(d)->maxLength(), 6);
    }

    // The password flag is bit 0x40 of a hexadecimal number: 0x3043ff has it, 0x3043bf does not.
    // Text that is no number within the signed 32-bit range means no password, so 0xffffffff gives
    // false although its bit is set. -0x40 does fit, and as ...ffc0 it has the bit.
    void featureText_data()
    {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<bool>("password");
        QTest::newRow("bit set") << "0x3043ff" << true;
        QTest::newRow("bit set, no prefix") << "40" << true;
        QTest::newRow("bit clear") << "0x3043bf" << false;
        QTest::newRow("not hexadecimal") << "zz" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("does not fit 32 bits") << "1ffffffff" << false;
        QTest::newRow("above the signed range") << "0xffffffff" << false;
        QTest::newRow("negative") << "-0x40" << true;
    }
    void featureText()
    {
        QFETCH(QString, feature);
        QFETCH(bool, password);
        QCOMPARE(PassWorddialog::isHavePassword(feature), password);
    }

    // No password needed: true at once, nothing shown, nothing sent.
    void deviceWithoutPassword()
    {
        PassWorddialog d;
        MdnsDeviceInfo device{QStringLiteral("Room"), receiver, QStringLiteral("0x3043bf")};
        bool shown = false;
        // Would run inside the dialog's event loop if showForDevice started one, and would then
        // note the dialog as visible.
        QTimer::singleShot(0, &d, [&] { shown = d.isVisible(); });
        QVERIFY(d.showForDevice(&device));
        QVERIFY(!d.isVisible());
        // Lets the timer fire now in case no event loop has run so far; otherwise shown would be
        // false simply because nobody looked.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
        // The dialog was built on page 1, so the call has turned it to the entry page even though
        // nothing was shown.
        QCOMPARE(page(d), 0);
        QCOMPARE(port->events.count(), 0);
    }

    // A listed receiver: the typed password goes out as typed, the receiver's
    // success closes the dialog accepted. The record may go away meanwhile.
    void deviceAccepted()
    {
        // The answer comes in two pieces 50 ms apart. Neither piece says "success" alone, so the
        // dialog has to join them before it judges.
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::split({"succ", "ess\r\n"}, 50));
        PassWorddialog d;
        auto device = std::make_unique<MdnsDeviceInfo>(MdnsDeviceInfo{QStringLiteral("Room"), receiver,
                                                                      QStringLiteral("0x3043ff")});
        QString prompt;
        QString promptStyle;
        bool focused = false;
        int checkingPage = -1;
        // What the script sees is stored in variables and checked after openWith. A failed QVERIFY
        // inside the script would leave only the script, with the dialog still open.
        const bool accepted = openWith(d, [&] { return d.showForDevice(device.get()); }, [&] {
            prompt = child<QLabel>(&d, "label")->text();
            promptStyle = child<QLabel>(&d, "label")->styleSheet();
            focused = QTest::qWaitFor([&] { return entry(d)->hasFocus(); }, hang::kBoundMs);
            // The record is freed while the dialog is up, before the check starts, so the check
            // must not depend on the pointer given to showForDevice.
            device.reset();
            QTest::keyClicks(entry(d), QStringLiteral("ab12Cd"));
            saveShot(&d, QStringLiteral("older_password_input"));
            QTest::mouseClick(child<QPushButton>(&d, "btn_OK"), Qt::LeftButton);
            // Read straight after the click, while the second half of the answer is still at least
            // 50 ms away, so the dialog must be on the checking page.
            checkingPage = page(d);
            saveShot(&d, QStringLiteral("older_password_verifying"));
        });
        QVERIFY(accepted);
        QCOMPARE(prompt, QStringLiteral("Input Password"));
        QCOMPARE(promptStyle, QStringLiteral("color: black;"));
        QVERIFY(focused);
        QCOMPARE(checkingPage, 1);
        // The command, the password and an empty line, each ended by CR LF. The mixed case of the
        // password has to arrive unchanged.
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nab12Cd\r\n\r\n"));
        QVERIFY(!d.isVisible());
        QVERIFY(entry(d)->text().isEmpty()); // not kept once closed
    }

    // Refused, silent-then-closed or unreachable: the entry page in red, the
    // dialog still open for another try, which then succeeds.
    void refusedThenAccepted_data()
    {
        QTest::addColumn<int>("kind"); // 0 reply, 1 nothing listens
        QTest::addColumn<Reply>("reply");
        QTest::newRow("refusal") << 0 << Reply::of("fail\r\n\r\n");
        QTest::newRow("refusal in pieces") << 0 << Reply::split({"wrong pass", "word\r\n\r\n"}, 80);
        QTest::newRow("closed without answer") << 0 << Reply::close();
        // Only lower-case "success" counts, so this answer is a refusal like the others.
        QTest::newRow("SUCCESS in capitals") << 0 << Reply::of("SUCCESS\r\n\r\n");
        QTest::newRow("nothing listens") << 1 << Reply();
    }
    void refusedThenAccepted()
    {
        QFETCH(int, kind);
        QFETCH(Reply, reply);
        if (kind == 0) {
            // The queued reply serves the first check only; the one set below it answers the
            // second try.
            port->queueReply(QStringLiteral("CHECKPASSWORD"), reply);
            port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("success\r\n\r\n"));
        } else {
            // From here on port must not be used, which is why the later byte comparison is made
            // for kind 0 only. cleanup copes with both pointers already being null.
            port = nullptr;
            rx.reset(); // connections to 192.0.2.2:8121 are refused at once
        }
        PassWorddialog d;
        bool errorShown = false;
        QString errorText;
        QString errorStyle;
        bool stillOpen = false;
        const bool accepted = openWith(d, [&] { return d.showForAddress(receiver); }, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("Pass12"));
            // Return in the entry starts the check just as btn_OK does; the second try below uses
            // the button.
            QTest::keyClick(entry(d), Qt::Key_Return);
            // The page alone would not prove a refusal, as the dialog also starts on page 0. The
            // prompt is black at first, so red marks the answer as handled.
            errorShown = QTest::qWaitFor([&] {
                return page(d) == 0 && child<QLabel>(&d, "label")->styleSheet() == QLatin1String("color: red;");
            }, hang::kBoundMs);
            errorText = child<QLabel>(&d, "label")->text();
            errorStyle = child<QLabel>(&d, "label")->styleSheet();
            // (Without a window manager the dialog's activation may come after the answer.)
            stillOpen = d.isVisible() && QTest::qWaitFor([&] { return entry(d)->hasFocus(); }, hang::kBoundMs);
            saveShot(&d, QStringLiteral("older_password_error"));
            if (kind == 0) {
                // Starts the second try from an empty entry, whatever the refusal left there. With
                // the six characters of "Pass12" still in it, the length limit could turn the new
                // ones away.
                entry(d)->clear();
                QTest::keyClicks(entry(d), QStringLiteral("good1"));
                QTest::mouseClick(child<QPushButton>(&d, "btn_OK"), Qt::LeftButton);
            } else {
                // With nothing listening a second try could not succeed either, so the script
                // cancels and the opening returns false.
                QTest::mouseClick(child<QPushButton>(&d, "btn_Cancel"), Qt::LeftButton);
            }
        });
        QVERIFY(errorShown);
        QCOMPARE(errorText, QStringLiteral("Password error!"));
        QVERIFY(stillOpen);
        if (kind == 0) {
            QVERIFY(accepted);
            // Both tries in the order sent. The second carries only "good1", with nothing left
            // over from the first password.
            QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nPass12\r\n\r\nCHECKPASSWORD\r\ngood1\r\n\r\n"));
        } else {
            QVERIFY(!accepted);
        }
    }

    // The entry keeps ASCII letters and digits, six at most. A character that is not allowed is
    // dropped by itself and typing goes on: "ab-c d" leaves "abcd", and of "1234567" the 7 is
    // lost.
    void entryRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("seven characters") << "1234567" << "123456";
        QTest::newRow("hyphen and space") << "ab-c d" << "abcd";
        QTest::newRow("letters outside ASCII") << "aéb©c" << "abc";
        QTest::newRow("mixed case") << "AbCdEf" << "AbCdEf";
    }
    void entryRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        PassWorddialog d;
        // show() does not choose a page, and a new dialog stands on the checking page, so the
        // entry is brought up first. No event loop of the dialog's own is needed for typing.
        d.resetInputPage();
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d, hang::kBoundMs));
        typeText(entry(d), typed);
        QCOMPARE(entry(d)->text(), kept);
        d.reject();
        QCOMPARE(port->events.count(), 0);
    }

    // A second opening while the dialog is up returns false and leaves the
    // address and the page shown as they were; Escape then refuses.
    void secondOpening()
    {
        port->setReply(QStringLiteral("CHECKPASSWORD"), Reply::of("fail\r\n\r\n"));
        PassWorddialog d;
        // The results start with values that the checks below refuse, so a script that never ran
        // cannot pass.
        bool second = true;
        int pageAfter = -1;
        bool deviceSecond = true;
        bool refused = false;
        const bool accepted = openWith(d, [&] { return d.showForAddress(receiver); }, [&] {
            // The feature text has the password bit set. Without it a true result would only mean
            // that this device needs no password.
            MdnsDeviceInfo other{QStringLiteral("Other"), QStringLiteral("192.0.2.9"), QStringLiteral("0x40")};
            deviceSecond = d.showForDevice(&other);
            second = d.showForAddress(QStringLiteral("192.0.2.9"));
            pageAfter = page(d);
            QTest::keyClicks(entry(d), QStringLiteral("abc"));
            QTest::mouseClick(child<QPushButton>(&d, "btn_OK"), Qt::LeftButton);
            // Both conditions are needed: the page is 0 before the click too, and only together
            // with a received request does it mean that the refusal has come back.
            refused = QTest::qWaitFor([&] { return port->requests.count() == 1 && page(d) == 0; }, hang::kBoundMs);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QVERIFY(!accepted);
        QVERIFY(!second);
        QVERIFY(!deviceSecond);
        QVERIFY(refused);
        QCOMPARE(pageAfter, 0);
        // The check still went to the first address.
        QCOMPARE(port->requests.count(), 1);
    }

    // A check that succeeds after its opening was cancelled does not accept
    // the next opening.
    void lateSuccessIgnored()
    {
        // The empty first piece and the 1200 ms pause hold the success back until the first
        // opening has been closed and the second one is up.
        port->queueReply(QStringLiteral("CHECKPASSWORD"), Reply::split({"", "success\r\n\r\n"}, 1200));
        PassWorddialog d;
        // The answer reaches the dialog as a queued call from the check's
        // thread. A queued call to the same thread made after the dialog's own
        // runs after it, so when this count moves the dialog has acted.
        int delivered = 0;
        QObject receipt;
        connect(&d, &PassWorddialog::checkFinished, &receipt, [&] { ++delivered; }, Qt::QueuedConnection);
        bool sent = false;
        const bool first = openWith(d, [&] { return d.showForAddress(receiver); }, [&] {
            QTest::keyClicks(entry(d), QStringLiteral("late1"));
            QTest::mouseClick(child<QPushButton>(&d, "btn_OK"), Qt::LeftButton);
            // The check must have reached the receiver before the dialog is closed; otherwise
            // there might be no late answer to ignore.
            sent = QTest::qWaitFor([&] { return port->requests.count() == 1; }, hang::kBoundMs);
            QTest::mouseClick(child<QPushButton>(&d, "btn_close"), Qt::LeftButton);
        });
        QVERIFY(!first);
        QVERIFY(sent);
        bool answered = false;
        bool openedLong = false;
        int pageSeen = -1;
        const bool second = openWith(d, [&] { return d.showForAddress(receiver); }, [&] {
            // The late answer arrives while this opening is up.
            answered = QTest::qWaitFor([&] { return delivered == 1; }, 10000);
            // Had the late success been taken for this opening, the dialog would already be
            // hidden, and accepted.
            openedLong = d.isVisible();
            pageSeen = page(d);
            d.reject();
        });
        // The false comes from the script's own reject(), after the late answer has been seen to
        // change nothing.
        QVERIFY(!second);
        QVERIFY(answered);
        QVERIFY(openedLong);
        QCOMPARE(pageSeen, 0);
    }

    void textsInEveryLanguage()
    {
        struct Message {
            const char *context;
            const char *source;
            // False for texts that may be the same in other languages, such as OK. For those only
            // a non-empty translation is asked for.
            bool translated; // reads differently from English
        };
        const Message messages[] = {
            {"messageBox", "Vimbly", false},
            {"messageBox", "str_version", true},
            {"messageBox", "str_copyright", true},
            {"messageBox", "str_company_website", true},
            {"messageBox", "str_ok", false},
            {"PassWorddialog", "Dialog", false},
            {"PassWorddialog", "Vimbly", false},
            {"PassWorddialog", "OK", false},
            {"PassWorddialog", "Cancel", true},
            {"PassWorddialog", "str_loard...", true},
            {"PassWorddialog", "str_input_password", true},
            {"PassWorddialog", "str_password_erro", true},
        };
        // Serves as the reference for comparison and is not installed, so it cannot fill gaps in
        // the other languages.
        QTranslator en;
        QVERIFY(en.load(QStringLiteral(":/lang/en.qm")));
        for (const char *code : kCodes) {
            QTranslator t;
            QVERIFY2(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))), code);
            for (const Message &m : messages) {
                // Asks the translator directly. It gives an empty text for an unknown message,
                // whereas tr() in a window would fall back to the source text and hide the gap.
                const QString text = t.translate(m.context, m.source);
                const QString where = QStringLiteral("%1 %2 %3").arg(QLatin1String(code), QLatin1String(m.context),
                                                                     QLatin1String(m.source));
                QVERIFY2(!text.isEmpty(), qPrintable(where));
                if (m.translated && qstrcmp(code, "en") != 0)
                    QVERIFY2(text != en.translate(m.context, m.source), qPrintable(where));
            }
            QVERIFY2(t.translate("messageBox", "str_copyright").contains(QLatin1String("%1")), code);
        }
    }

    // Both windows in Russian: the texts fit, and the pictures to look at.
    void russianLook()
    {
        QTranslator ru;
        QVERIFY(ru.load(QStringLiteral(":/lang/ru.qm")));
        // The translator installed last is searched first, so Russian wins while English stays
        // installed beneath it.
        QCoreApplication::installTranslator(&ru);
        {
            messageBox *box = new messageBox;
            box->initText();
            box->show();
            QVERIFY(QTest::qWaitForWindowExposed(box, hang::kBoundMs));
            QCOMPARE(child<QLabel>(box, "label_top")->text(), QStringLiteral("Версия: 7.6.0807"));
            for (const char *name : {"label_top", "label_middle", "label_title"}) {
                auto *label = child<QLabel>(box, name);
                // Compares the width of the drawn text with the room inside the label, so a
                // translation that would be cut off fails and names its label.
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
            }
            saveShot(box, QStringLiteral("older_about_ru"));
            // Also frees the box, which deletes itself on closing; a plain pointer is enough
            // because it is not used afterwards.
            box->close();
        }
        {
            PassWorddialog d;
            d.resetInputPage();
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d, hang::kBoundMs));
            auto *label = child<QLabel>(&d, "label");
            QCOMPARE(label->text(), QStringLiteral("Введите пароль"));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
            for (const char *name : {"btn_OK", "btn_Cancel"}) {
                auto *b = child<QPushButton>(&d, name);
                // Measured against the whole button and strictly smaller, since the text must not
                // reach from edge to edge.
                QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(), name);
            }
            saveShot(&d, QStringLiteral("older_password_ru"));
            d.reject();
        }
        // The password dialog is gone by now, as its block has ended. English, installed earlier,
        // takes over again.
        QCoreApplication::removeTranslator(&ru);
    }
};

// Supplies main() with a QApplication, which the style sheet, the translators and the windows need
// before initTestCase runs.
QTEST_MAIN(TestOlderDialogs)
#include "tst_older_dialogs.moc"
