// The message, loading, reconnect, change-name and about dialogs: pages,
// signals and their order, the delayed close after OK, counting, the stored
// client name, the version shown.
#include "app/settings.h"
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogChangeName.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/Rotate_Widget.h"
#include "platform/paths.h"
#include "tests/support/hangbound.h"
#include "tests/support/widgettestutil.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTranslator>

namespace {

using widgettest::child;

// Operates the dialogs as a user would, with clicks, keys and the clipboard, and checks the page,
// visibility, result code and signals that follow. Where order matters, a handler notes whether
// the dialog was still visible when its signal came, which tells closing first from signalling
// first. The change-name tests share one ini file: the helpers here read and write it apart from
// the dialog, and cleanup deletes it so that each test starts without a stored name. The expected
// texts are English, so an English translator stays installed for the whole run.
int pageOf(QWidget *w)
{
    return child<QStackedWidget>(w, "stackedWidget")->currentIndex();
}

// Opens the file anew on each call instead of asking the dialog, so it reports what was really
// stored. A missing key comes back as an empty string; use nameStored() to tell that from an empty
// name.
QString storedName()
{
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    return ini.value(QStringLiteral("client_name")).toString();
}

bool nameStored()
{
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    return ini.contains(QStringLiteral("client_name"));
}

// The settings object goes out of scope at once, which writes the name out before a dialog reads
// it.
void storeName(const QString &name)
{
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("client_name"), name);
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private:
    // A member because installing a translator does not take ownership: it has to outlive every
    // dialog of the run.
    QTranslator english;

private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase()
    {
        // The keys of these dialogs read as English only through the English file.
        QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&english);
    }

    // Qt Test calls this after each test and each data row, also after a failed one. Removing a
    // file that was never created just returns false.
    void cleanup()
    {
        QFile::remove(platform::nortaviaIniPath());
    }

    // ---- message dialog ----------------------------------------------------

    void publicPages_data()
    {
        // The number picks the show method: 0 for the invitation, 1 for the request, 2 for the
        // message. Page indexes in the dialog follow the same numbers.
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("label");
        QTest::newRow("invitation") << 0 << 0 << "label_msg";
        QTest::newRow("request") << 1 << 1 << "label_request_msg";
        QTest::newRow("message") << 2 << 2 << "label_msg_msg";
    }
    void publicPages()
    {
        QFETCH(int, op);
        QFETCH(int, page);
        QFETCH(QString, label);
        DialogPublic dialog;
        QSignalSpy cancel(&dialog, &DialogPublic::cancelRequestSignal);
        QSignalSpy allow(&dialog, &DialogPublic::allowInviteCastSignal);
        QSignalSpy deny(&dialog, &DialogPublic::denyInviteCastSignal);
        // Another page first: replacing it emits nothing.
        dialog.showMessage(QStringLiteral("title"), QStringLiteral("before"));
        // Contains a tag and an ampersand on purpose. Text from a receiver has to appear
        // literally; a label left to detect the format itself would take this for rich text and
        // show a bold 7.
        const QString text = QStringLiteral("Room <b>7</b> & co");
        switch (op) {
        case 0: dialog.showReceivedInvite(QStringLiteral("the title"), text); break;
        case 1: dialog.showCastRequest(QStringLiteral("the title"), text); break;
        default: dialog.showMessage(QStringLiteral("the title"), text); break;
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isModal());
        QCOMPARE(pageOf(&dialog), page);
        auto *l = child<QLabel>(&dialog, qPrintable(label));
        QCOMPARE(l->text(), text);
        QCOMPARE(l->textFormat(), Qt::PlainText);
        // The title argument must not turn up in a label, so all of them are searched and not only
        // the one on the current page.
        for (QLabel *any : dialog.findChildren<QLabel *>())
            QVERIFY(!any->text().contains(QLatin1String("the title")));
        QCOMPARE(cancel.count() + allow.count() + deny.count(), 0);
        // Escape closes any page without a signal.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        // Still zero after Escape: dismissing an invitation is not the same as Deny, and
        // dismissing a request does not cancel it. Code that waits for one of these signals gets
        // none in that case.
        QCOMPARE(cancel.count() + allow.count() + deny.count(), 0);
    }

    // Each button closes the dialog before its signal, which comes once.
    void publicButtons_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("signal"); // 0 cancel request, 1 allow, 2 deny
        QTest::addColumn<int>("result");
        // Accept is the one button here that ends with Accepted; the other two close the dialog as
        // a rejection and differ only in the signal.
        QTest::newRow("Accept") << 0 << "btn_ok" << 1 << int(QDialog::Accepted);
        QTest::newRow("Deny") << 0 << "btn_cancel" << 2 << int(QDialog::Rejected);
        QTest::newRow("Cancel request") << 1 << "btn_cancel_request" << 0 << int(QDialog::Rejected);
    }
    void publicButtons()
    {
        QFETCH(int, op);
        QFETCH(QString, button);
        QFETCH(int, signal);
        QFETCH(int, result);
        DialogPublic dialog;
        // Each handler appends its signal's number, as used in the data table, together with the
        // visibility at that moment.
        QList<int> emitted;
        QList<bool> visibleAtSignal;
        connect(&dialog, &DialogPublic::cancelRequestSignal, this, [&] { emitted << 0; visibleAtSignal << dialog.isVisible(); });
        connect(&dialog, &DialogPublic::allowInviteCastSignal, this, [&] { emitted << 1; visibleAtSignal << dialog.isVisible(); });
        connect(&dialog, &DialogPublic::denyInviteCastSignal, this, [&] { emitted << 2; visibleAtSignal << dialog.isVisible(); });
        if (op == 0)
            dialog.showReceivedInvite(QString(), QStringLiteral("Room is inviting you"));
        else
            dialog.showCastRequest(QString(), QStringLiteral("Waiting"));
        QTest::mouseClick(child<QPushButton>(&dialog, qPrintable(button)), Qt::LeftButton);
        // Comparing whole lists checks three things at once: the right signal came, it came once,
        // and no other came with it.
        QCOMPARE(emitted, QList<int>{signal});
        // The dialog must be hidden by the time the signal goes out, so that a handler can open
        // another window without this one still in front.
        QCOMPARE(visibleAtSignal, QList<bool>{false});
        QCOMPARE(dialog.result(), result);
    }

    // OK empties the text at once and closes 100 ms later.
    void messageOkClosesAfterDelay()
    {
        DialogPublic dialog;
        dialog.showMessage(QString(), QStringLiteral("Receiver has disabled this feature!"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QElapsedTimer clock;
        // Started before the click, so the measured time cannot come out shorter than the real
        // delay.
        clock.start();
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_OK_msg"), Qt::LeftButton);
        QVERIFY(child<QLabel>(&dialog, "label_msg_msg")->text().isEmpty());
        // Checked before the event loop runs again: the text is gone, but the window has to stay
        // until the timer fires.
        QVERIFY(dialog.isVisible());
        QVERIFY(finished.wait(hang::kBoundMs));
        // Qt's default timers may fire up to 5 percent early, which is 5 ms of the 100. A close
        // after 96 ms passes, one after 90 ms does not.
        QVERIFY2(clock.elapsed() >= DialogPublic::kCloseDelayMs - 5, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // A message shown within that delay stays up: the earlier close is dropped.
    void messageShownWithinDelayStays_data()
    {
        // The numbers are those of the show methods and also of their pages, so the last check can
        // compare the page with op directly.
        QTest::addColumn<int>("op");
        QTest::newRow("message") << 2;
        QTest::newRow("request") << 1;
        QTest::newRow("invitation") << 0;
    }
    void messageShownWithinDelayStays()
    {
        QFETCH(int, op);
        DialogPublic dialog;
        dialog.showMessage(QString(), QStringLiteral("first"));
        // Starts the delayed close. The next show call follows without the event loop running in
        // between, so it surely falls within the delay.
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_OK_msg"), Qt::LeftButton);
        if (op == 2)
            dialog.showMessage(QString(), QStringLiteral("second"));
        else if (op == 1)
            dialog.showCastRequest(QString(), QStringLiteral("second"));
        else
            dialog.showReceivedInvite(QString(), QStringLiteral("second"));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // Waits four times the delay, 400 ms, and expects nothing to arrive. A close left over
        // from the first message would come after about 100 ms and hide the new one.
        QVERIFY(!accepted.wait(4 * DialogPublic::kCloseDelayMs));
        QVERIFY(dialog.isVisible());
        QCOMPARE(pageOf(&dialog), op);
    }

    // ---- loading dialog ----------------------------------------------------

    void loadingPagesAndCancel()
    {
        DialogLoading dialog;
        // Modal from construction on, before anything is shown.
        QVERIFY(dialog.isModal());
        QSignalSpy cancel(&dialog, &DialogLoading::cancelConnectSignal);
        dialog.showLoading(true);
        QVERIFY(dialog.isVisible());
        QCOMPARE(pageOf(&dialog), 0);
        // The English file turns the key Connectting into this text.
        QCOMPARE(child<QLabel>(&dialog, "label_loading")->text(), QStringLiteral("Connecting..."));
        dialog.showLoading(false); // switches the page of the dialog that shows
        QVERIFY(dialog.isVisible());
        QCOMPARE(pageOf(&dialog), 1);
        QCOMPARE(child<QLabel>(&dialog, "label_loading_2")->text(), QStringLiteral("Checking for update..."));
        // The update-check page has no button.
        for (QPushButton *b : child<QWidget>(&dialog, "page_loading")->findChildren<QPushButton *>())
            QVERIFY(!b->isVisible());

        // Escape only hides the dialog. The connection attempt is not cancelled by it, since no
        // signal is sent.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        QCOMPARE(cancel.count(), 0);

        // Starts as true, so the check below fails if the handler never runs, as well as if the
        // dialog is still up when it does.
        bool visibleAtSignal = true;
        connect(&dialog, &DialogLoading::cancelConnectSignal, this, [&] { visibleAtSignal = dialog.isVisible(); });
        // Also shows that the dialog can be used again after Escape.
        dialog.showLoading(true);
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel_request"), Qt::LeftButton);
        QCOMPARE(cancel.count(), 1);
        QVERIFY(!visibleAtSignal);
        QVERIFY(dialog.isHidden());
    }

    void spinner()
    {
        Rotate_Widget spin;
        spin.resize(100, 60);
        spin.show();
        // The picture is square and one pixel smaller than the shorter side: 100 by 60 gives 59 by
        // 59. It is polled because the size settles only once the shown widget has been through
        // the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(spin.scaledPixmap().size(), QSize(59, 59), hang::kBoundMs);

        // Each paint turns 10 degrees; the 36th draws at 360 and wraps to 0.
        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        // The angle is static, shared by every spinner in the program, so it is reset to give the
        // run below a known start.
        Rotate_Widget::rotationAngle = 0;
        QList<int> angles;
        // render() paints at once and the loop never returns to the event loop, so the spinner's
        // own timer cannot slip in extra turns.
        for (int i = 0; i < 37; ++i) {
            spin.render(&image);
            angles << Rotate_Widget::rotationAngle;
        }
        // After the first paint the angle is 10, after the 35th it is 350. The 36th adds 10 to
        // reach 360 and stores 0, and the 37th starts over at 10.
        QCOMPARE(angles.at(0), 10);
        QCOMPARE(angles.at(34), 350);
        QCOMPARE(angles.at(35), 0);
        QCOMPARE(angles.at(36), 10);

        // The timer keeps asking for paints.
        const int before = Rotate_Widget::rotationAngle;
        // Here the event loop does run, so a changed angle can only come from the spinner's own
        // repaints.
        QTRY_VERIFY_WITH_TIMEOUT(Rotate_Widget::rotationAngle != before, hang::kBoundMs);
    }

    // ---- reconnect dialog ------------------------------------------------------

    void reconnectRun()
    {
        DialogReconnect dialog;
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.limit(), 10);
        // Arms a run without showing anything; the window appears with the first count.
        dialog.setReconnecting(true);
        QVERIFY(dialog.isHidden());
        auto *label = child<QLabel>(&dialog, "label_request_msg");
        QPoint where;
        // Each call stands for one attempt and raises the number by one, up to the limit of 10.
        for (int i = 1; i <= 10; ++i) {
            dialog.showReconnectCount();
            QVERIFY(dialog.isVisible());
            QVERIFY(dialog.isModal());
            QCOMPARE(label->text(), QStringLiteral("Network error! Reconnecting: %1 (Total : 10)").arg(i));
            // Stands in for a user dragging the window away after the first attempt; the later
            // counts must leave it there and not centre it again.
            if (i == 1) {
                dialog.move(123, 45);
                where = dialog.pos();
            }
            QCOMPARE(dialog.pos(), where); // a count does not move it
            QVERIFY(dialog.isReconnecting());
        }
        // The eleventh call goes past the limit and ends the run: the dialog hides and the counter
        // returns to 0. The label is not rewritten, so it still holds the text of attempt 10.
        dialog.showReconnectCount();
        QVERIFY(dialog.isHidden());
        QVERIFY(!dialog.isReconnecting());
        QCOMPARE(dialog.attempt(), 0);
        QCOMPARE(label->text(), QStringLiteral("Network error! Reconnecting: 10 (Total : 10)"));
    }

    void reconnectRestartCancelEscape()
    {
        DialogReconnect dialog;
        QSignalSpy cancelled(&dialog, &DialogReconnect::reconnectCancelSignal);
        auto *label = child<QLabel>(&dialog, "label_request_msg");
        dialog.setReconnecting(true);
        // Brings the run to 3, so that a restart can be told from a continuation, which would show
        // 4 next.
        for (int i = 0; i < 3; ++i)
            dialog.showReconnectCount();
        // A new loss of the stream in the middle of a run starts again at 1.
        dialog.setReconnecting(true);
        // The restart resets the counter only; a window that is up stays up.
        QVERIFY(dialog.isVisible());
        dialog.showReconnectCount();
        QCOMPARE(label->text(), QStringLiteral("Network error! Reconnecting: 1 (Total : 10)"));

        // Escape hides it, but the run goes on and the next count shows it again.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        QVERIFY(dialog.isReconnecting());
        QCOMPARE(cancelled.count(), 0);
        // One count came before Escape and three follow, so the attempt is 4: hiding the window
        // neither stopped nor reset the run.
        dialog.showReconnectCount();
        dialog.showReconnectCount();
        dialog.showReconnectCount();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.attempt(), 4);

        bool visibleAtSignal = true;
        connect(&dialog, &DialogReconnect::reconnectCancelSignal, this, [&] { visibleAtSignal = dialog.isVisible(); });
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel_request"), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        // As with the other dialogs, the window is gone before the signal goes out; the run is
        // over and its counter is back at 0.
        QVERIFY(!visibleAtSignal);
        QVERIFY(dialog.isHidden());
        QVERIFY(!dialog.isReconnecting());
        QCOMPARE(dialog.attempt(), 0);

        // stopReconnect: hidden, idle, no signal.
        dialog.setReconnecting(true);
        dialog.showReconnectCount();
        // Ends a run from the program's side. The signal count stays at the 1 from the button, so
        // listeners can tell a user's cancel from this.
        dialog.stopReconnect();
        QVERIFY(dialog.isHidden());
        QVERIFY(!dialog.isReconnecting());
        QCOMPARE(cancelled.count(), 1);
    }

    // ---- about dialog ----------------------------------------------------------

    void aboutShowsVersionAndHidesTheLinks()
    {
        DialogAbout dialog;
        dialog.setModal(true);
        dialog.show();
        // The text is the Ver:%1 pattern filled with the program's version, so it has to change
        // along with the version.
        QCOMPARE(child<QLabel>(&dialog, "label_ver")->text(), QStringLiteral("v7.6.0807"));
        QCOMPARE(child<QLabel>(&dialog, "label_vimbly")->text(), QStringLiteral("Nortavia"));
        QCOMPARE(child<QLabel>(&dialog, "label_title")->text(), QStringLiteral("About"));
        QCOMPARE(child<QPushButton>(&dialog, "btn_update")->text(), QStringLiteral("Check Update"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Nortavia"));
        // isHidden() is true only for a widget that was itself hidden, so these are really
        // switched off and not just out of sight with their parent.
        for (const char *name : {"btn_policy", "btn_protocol", "label_line"})
            QVERIFY2(child<QWidget>(&dialog, name)->isHidden(), name);
        QVERIFY(child<QWidget>(&dialog, "btn_update")->isVisible());
        for (const char *name : {"label_bottom", "label_bottom_2"})
            QVERIFY2(child<QLabel>(&dialog, name)->text().isEmpty(), name);
    }

    // Check Update only asks; close and Escape hide the box as a rejection.
    void aboutButtons_data()
    {
        // Doubles as the object name of the button to click, except for escape, which is sent as a
        // key to the dialog.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("stays");
        QTest::newRow("check update") << "btn_update" << 1 << true;
        QTest::newRow("close box") << "btn_close" << 0 << false;
        QTest::newRow("escape") << "escape" << 0 << false;
    }
    void aboutButtons()
    {
        QFETCH(QString, action);
        QFETCH(int, asks);
        QFETCH(bool, stays);
        DialogAbout dialog;
        QSignalSpy asked(&dialog, &DialogAbout::updtateClickSignal);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.setModal(true);
        dialog.show();
        // The box must be on the screen before the click or key is sent.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, hang::kBoundMs));
        if (action == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(&dialog, qPrintable(action)), Qt::LeftButton);
        QCOMPARE(asked.count(), asks);
        QCOMPARE(dialog.isVisible(), stays);
        // Asking for an update keeps the box open and gives no rejection; the two ways of closing
        // give exactly one.
        QCOMPARE(rejected.count(), stays ? 0 : 1);
    }

    // ---- change-name dialog ----------------------------------------------------

    void changeNameStoresTrimmed()
    {
        DialogChangeName dialog;
        QSignalSpy changed(&dialog, &DialogChangeName::signalNameChange);
        // Fills the edit field from the ini file. None exists at this point, so the field starts
        // empty.
        dialog.readClientName();
        dialog.show();
        auto *edit = child<QLineEdit>(&dialog, "lineEdit");
        // Seven characters are typed and three are stored, because the blanks on both sides are
        // trimmed off.
        QTest::keyClicks(edit, QStringLiteral("  Bob  "));
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        QCOMPARE(storedName(), QStringLiteral("Bob"));
        // The program's own reader must agree with the raw value in the file.
        QCOMPARE(readClientName(), QStringLiteral("Bob"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void changeNameRefusesBlank()
    {
        // A stored name is needed to show that a refused input does not overwrite it.
        storeName(QStringLiteral("Kept"));
        DialogChangeName dialog;
        QSignalSpy changed(&dialog, &DialogChangeName::signalNameChange);
        dialog.readClientName();
        dialog.show();
        auto *edit = child<QLineEdit>(&dialog, "lineEdit");
        auto *hint = child<QLabel>(&dialog, "label_empty");
        QCOMPARE(edit->text(), QStringLiteral("Kept"));
        QVERIFY(!hint->isVisible());
        edit->clear();
        // Three blanks trim down to nothing, so they count as empty even though the field holds
        // text.
        QTest::keyClicks(edit, QStringLiteral("   "));
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("Input cannot be empty!"));
        // A refusal keeps the dialog open, leaves the file as it was and sends no change signal.
        QVERIFY(dialog.isVisible());
        QCOMPARE(storedName(), QStringLiteral("Kept"));
        QCOMPARE(changed.count(), 0);
        // Any character, a space too, hides the hint again.
        QTest::keyClick(edit, Qt::Key_Space);
        QVERIFY(!hint->isVisible());
    }

    // At most 13 characters, typed or pasted; line breaks never get in.
    void changeNameLength()
    {
        DialogChangeName dialog;
        dialog.readClientName();
        dialog.show();
        auto *edit = child<QLineEdit>(&dialog, "lineEdit");
        // Fourteen letters are typed; the last one, n, is dropped.
        QTest::keyClicks(edit, QStringLiteral("abcdefghijklmn"));
        QCOMPARE(edit->text(), QStringLiteral("abcdefghijklm"));
        edit->clear();
        QApplication::clipboard()->setText(QStringLiteral("12345678901234"));
        edit->paste();
        // A paste of 14 characters is refused as a whole. A plain line edit with a maximum length
        // would have kept the first 13, so this behaviour is the dialog's own.
        QVERIFY(edit->text().isEmpty());
        QApplication::clipboard()->setText(QStringLiteral("Meeting room 1"));
        edit->paste();
        // Also 14 characters, counting the two spaces: blanks use up the limit like letters.
        QVERIFY(edit->text().isEmpty());
        QApplication::clipboard()->setText(QStringLiteral("Room 1"));
        edit->paste();
        QCOMPARE(edit->text(), QStringLiteral("Room 1"));
        edit->clear();
        QApplication::clipboard()->setText(QStringLiteral("a\nb"));
        edit->paste();
        // Only the absence of the line break is checked, not what becomes of the letters around
        // it.
        QVERIFY(!edit->text().contains(QLatin1Char('\n')));
        // Enter acts as OK.
        edit->setText(QStringLiteral("Thirteen char"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(storedName(), QStringLiteral("Thirteen char"));
        QVERIFY(dialog.isHidden());
    }

    // Cancel, the close button and Escape store nothing; reopening shows the
    // stored name, not what was typed before.
    void changeNameCancel_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("close button") << 1;
        QTest::newRow("Escape") << 2;
    }
    void changeNameCancel()
    {
        QFETCH(int, how);
        storeName(QStringLiteral("Stored"));
        DialogChangeName dialog;
        QSignalSpy changed(&dialog, &DialogChangeName::signalNameChange);
        dialog.readClientName();
        dialog.show();
        auto *edit = child<QLineEdit>(&dialog, "lineEdit");
        // The field is changed first, so a way of closing that stored its content would be caught.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("Typed"));
        if (how == 0)
            QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel"), Qt::LeftButton);
        else if (how == 1)
            QTest::mouseClick(child<QPushButton>(&dialog, "btn_close"), Qt::LeftButton);
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(storedName(), QStringLiteral("Stored"));
        QCOMPARE(changed.count(), 0);
        // Reads the file again into the same dialog, which is how a reused dialog drops the
        // abandoned input. Show it without this call and the old text is not replaced by this
        // step.
        dialog.readClientName();
        QCOMPARE(edit->text(), QStringLiteral("Stored"));
    }

    // A name with line breaks written into the file by hand is shown without them.
    void changeNameStoredLineBreaks()
    {
        // Both characters of the break are removed and nothing is put in their place, so the two
        // halves join into Room.
        storeName(QStringLiteral("Ro\r\nom"));
        DialogChangeName dialog;
        dialog.readClientName();
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit")->text(), QStringLiteral("Room"));
    }

    void firstStartNamesFromHost()
    {
        DialogChangeName dialog;
        // The host name is used only when the key is missing, so the test depends on the clean
        // file left by cleanup.
        QVERIFY(!nameStored());
        // The name is cut to the same 13 characters the field allows: "workstation" has 11, then
        // come the hyphen and the first 0. The rest of the number and the domain are lost.
        initClientName(&dialog, QStringLiteral("workstation-0042.example"));
        // Stored before the user has answered, so there is a name to fall back on whatever happens
        // to the dialog.
        QCOMPARE(storedName(), QStringLiteral("workstation-0"));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isModal());
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit")->text(), QStringLiteral("workstation-0"));
        // Cancel keeps the host name.
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel"), Qt::LeftButton);
        QCOMPARE(storedName(), QStringLiteral("workstation-0"));

        // With a name stored, nothing happens.
        DialogChangeName again;
        // The stored name wins over the host name given here, and the dialog stays hidden.
        initClientName(&again, QStringLiteral("other"));
        QVERIFY(again.isHidden());
        QCOMPARE(storedName(), QStringLiteral("workstation-0"));
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
