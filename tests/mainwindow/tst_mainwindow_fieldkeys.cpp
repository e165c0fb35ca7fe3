// The address field takes the user's typing after every road that ends a
// session or an attempt, clicked and typed into as a user does (XTest),
// against the demo receiver. Run under a window manager (openbox) and
// without one.
// - Connected by an address typed in the field and Enter, by a six-digit and
//   an eight-letter PIN code typed there, or from the list, then Disconnect;
//   or a session the receiver's loss ended: one click on the field gives it
//   the keyboard focus (its focus signal fires) and typed text appears.
// - A wrong PIN's error page closed with its button, and the password dialog
//   of a typed address cancelled: the field has the focus (or takes it at one
//   click) and typed text appears. The password dialog of a list entry
//   cancelled leaves the focus where it was; one click gives it to the field.
// - A connect that no receiver answers, its loading dialog cancelled: typed
//   in the field, the field has the keys at the Cancel, while the attempt
//   still waits, and typed text appears; from a list row, the focus stays
//   where it was. Without a window manager, with another program holding the
//   keys at the Cancel (pressed without a click, which would give the dialog
//   the keys), they stay with it and what is typed reaches it.
// - A typed address whose receiver never answers: after "Connection
//   timeout!" and its OK (Return), typed text appears at once in the field,
//   after the text it kept. With another program holding the keys at the
//   time-out (the OK pressed without a click), they stay with it.
// - The connect-history popup opens only for typing in the field: not at the
//   prune tick that empties the list after such a time-out. A popup open as
//   the connected page comes is hidden, and a click where it stood, over a
//   running cast, ends nothing.
// - After every hide of a dialog, whenever the X focus is on the window and
//   no modal dialog is shown, the toolkit counts the window active.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/IPConnectHistoryWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/devicepages.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/demo_receiver.h"
#include "tests/support/droppingaddress.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/hangbound.h"
#include "widgets/MyLineEdit.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

// Every X header before the support headers take Xlib's clashing names away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/mainwindow/keysrig.h"
#include "tests/support/xmouse.h"
#include "tests/support/x11undef.h"

#include <memory>

namespace {

enum Road { TypedAddress, SixDigits, EightLetters, FromTheList, ReceiverLost };
enum Attempt {
    WrongPin,
    TypedAddressCancelled,
    ListEntryCancelled,
    // The loading dialog's Cancel, of a connect nobody answers.
    TypedCodeConnectCancelled,
    ListRowConnectCancelled,
    TypedCodeCancelledElsewhere, // another program has the keys at the Cancel
};

using keystest::clickOnce;
using keystest::typeText;

// A receiver listed at an address where every packet is lost: its JSON
// session is connected to without a question first, and times out (9 s).
MdnsDeviceInfo goneRoom(const QString &address)
{
    MdnsDeviceInfo row;
    row.name = QStringLiteral("Gone Room");
    row.ip = address;
    row.feature = QStringLiteral("0x100000");
    return row;
}


} // namespace

Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(Attempt)

class TstMainWindowFieldKeys : public QObject {
    Q_OBJECT
private:
    Display *dpy = nullptr;
    std::unique_ptr<fake::DemoReceiver> demo;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<keystest::ActiveWatch> active;
    std::unique_ptr<TestKeyboard> keys;
    std::unique_ptr<QTimer> relist;
    QStringList breaches;

    bool saw(int s) const { return windowtest::saw(*states, s); }
    // The screen kept for a look (NORTAVIA_SCREENSHOT_DIR), once what changed is painted.
    static void lookAt(const QString &name)
    {
        if (qEnvironmentVariableIsEmpty("NORTAVIA_SCREENSHOT_DIR"))
            return;
        QTest::qWait(300);
        keystest::keepScreen(name);
    }
    // The field of the page shown, on the device list or the no-receiver page.
    MyLineEdit *field() const
    {
        QWidget *page = w->currentPage() == devicepages::PageNotFound ? static_cast<QWidget *>(w->notFoundWidget())
                                                                       : static_cast<QWidget *>(w->devicesWidget());
        return page->findChild<MyLineEdit *>("lineEdit_pincode");
    }
    void openWindow()
    {
        windowtest::openWindow(w, states, true);
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        keystest::giveKeysTo(dpy, w.get());
        QTRY_COMPARE_WITH_TIMEOUT(w->devicesWidget()->listView()->count(), 1, 15000);
    }
    // Clicks the field and types text and Enter into it.
    void typeIntoField(const QString &text)
    {
        MyLineEdit *f = field();
        QVERIFY(f);
        clickOnce(f);
        QTRY_VERIFY_WITH_TIMEOUT(f->hasFocus(), 10000);
        typeText(*keys, text);
        QTRY_COMPARE_WITH_TIMEOUT(f->text(), text.toUpper(), 10000);
        keys->type(QStringLiteral("Return"));
    }
    // The window shown with the keys and nothing listed but a receiver whose
    // packets are all lost; its address.
    // keepListed: reported again every 3 s, as by a receiver that still
    // answers discovery, so that no prune tick drops it.
    QString openWindowWithGoneRoom(bool keepListed)
    {
        const QString dropping = fake::droppingAddress();
        if (dropping.isEmpty())
            return QString();
        windowtest::openWindow(w, states, true);
        if (!QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs))
            return QString();
        keystest::giveKeysTo(dpy, w.get());
        // The prune tick counts from here: the row stays through the first.
        w->devicesWidget()->refreshDevices();
        w->deviceAvailibleList(new MdnsDeviceList{goneRoom(dropping)});
        relist.reset(new QTimer());
        if (keepListed) {
            QObject::connect(relist.get(), &QTimer::timeout, w.get(), [this, dropping] {
                w->deviceAvailibleList(new MdnsDeviceList{goneRoom(dropping)});
            });
            relist->start(3000);
        }
        return dropping;
    }
    // Types address into the field and Enter, and waits for the time-out's message.
    void connectUntilTheTimeOut(const QString &address, keystest::OtherProgram *other)
    {
        QTRY_COMPARE_WITH_TIMEOUT(w->currentPage(), int(devicepages::PageDevices), 10000);
        states->clear();
        typeIntoField(address);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTING), 10000);
        QCOMPARE(w->currentPage(), int(devicepages::PageLoading));
        // The user goes to another program while it connects.
        if (other)
            QVERIFY2(other->takeFocus(), "the other program did not get the keys");
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECT_TIMEOUT), 9000 + hang::kBoundMs);
        QVERIFY(w->messageDialog()->isVisible());
        QVERIFY(saw(STATUS_DISCONNECT) || w->currentPage() != devicepages::PageLoading);
    }
    // The message's OK: Return where the dialog has the keys, else pressed
    // without a click (a click would give it them).
    void pressMessageOk(bool withTheKeys)
    {
        DialogPublic *message = w->messageDialog();
        QVERIFY(QTest::qWaitForWindowExposed(message, hang::kBoundMs));
        if (withTheKeys) {
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(message->winId()), hang::kBoundMs);
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == message, hang::kBoundMs);
            keys->type(QStringLiteral("Return"));
        } else {
            message->findChild<QPushButton *>("btn_OK_msg")->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), hang::kBoundMs);
    }

    // The connect button of the row of ip (empty: of the only row).
    void clickListConnect(const QString &ip = QString())
    {
        VimblyDeviceListView *list = w->devicesWidget()->listView();
        VimblyDeviceItemWidget *item = nullptr;
        if (ip.isEmpty()) {
            item = list->findChild<VimblyDeviceItemWidget *>();
        } else {
            for (int i = 0; i < list->count() && !item; ++i) {
                auto *row = qobject_cast<VimblyDeviceItemWidget *>(list->itemWidget(list->item(i)));
                if (row && row->device().ip == ip) {
                    item = row;
                    // A row just added stands where the list puts it once laid out.
                    QListWidgetItem *at = list->item(i);
                    QTRY_VERIFY_WITH_TIMEOUT(row->isVisible() && list->visualItemRect(at).contains(row->geometry()),
                                             10000);
                }
            }
        }
        QVERIFY(item);
        auto *button = item->findChild<QPushButton *>("btnConnect");
        QVERIFY(button && button->isVisible());
        clickOnce(button);
    }
    // One click on the field gives it the focus, and what is typed appears.
    void expectFieldTakesTyping(bool clickFirst, const QString &text = QStringLiteral("1234"))
    {
        MyLineEdit *f = field();
        QVERIFY(f && f->isVisible());
        QSignalSpy focused(f, &MyLineEdit::focusChangeSignal);
        if (clickFirst) {
            f->clear();
            clickOnce(f);
            QTRY_VERIFY2_WITH_TIMEOUT(!focused.isEmpty() && focused.last().at(0).toBool(),
                                      qPrintable(QStringLiteral("no focus at the click; active %1")
                                                     .arg(QApplication::activeWindow()
                                                              ? QApplication::activeWindow()->metaObject()->className()
                                                              : "none")),
                                      10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(f->hasFocus(), 10000);
        // And the server's focus, which a window manager moves back to the
        // window a moment after a dialog that had it goes.
        QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(w->winId()), hang::kBoundMs);
        const QString before = f->text();
        typeText(*keys, text);
        QTRY_COMPARE_WITH_TIMEOUT(f->text(), before + text, 10000);
    }

private slots:
    void initTestCase()
    {
        keystest::openTestDisplay(dpy);
        keys.reset(new TestKeyboard());
        QVERIFY(keys->ok());
    }
    void cleanupTestCase()
    {
        keys.reset();
        if (dpy)
            XCloseDisplay(dpy);
    }
    void init()
    {
        saveClientName(QStringLiteral("Test PC"));
        windowtest::forgetReceivers();
        active.reset(new keystest::ActiveWatch(dpy, [this] { return static_cast<QWidget *>(w.get()); }));
    }
    void cleanup()
    {
        if (active)
            breaches += active->breaches();
        active.reset();
        relist.reset();
        states.reset();
        w.reset();
        demo.reset();
        keystest::verifyNoBreaches(breaches);
    }

    void fieldTakesTypingAfterASession_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("address typed in the field") << TypedAddress;
        QTest::newRow("six-digit PIN typed in the field") << SixDigits;
        QTest::newRow("eight-letter PIN typed in the field") << EightLetters;
        QTest::newRow("from the list") << FromTheList;
        QTest::newRow("a session the receiver's loss ended") << ReceiverLost;
    }
    void fieldTakesTypingAfterASession()
    {
        QFETCH(Road, road);
        const int n = keystest::rounds(road == ReceiverLost ? 1 : 3);
        demo.reset(new fake::DemoReceiver({}));
        openWindow();
        for (int round = 1; round <= n; ++round) {
            // After a loss, the receiver is started again and found again.
            if (!demo)
                demo.reset(new fake::DemoReceiver({}));
            QTRY_COMPARE_WITH_TIMEOUT(w->devicesWidget()->listView()->count(), 1, 15000);
            states->clear();
            switch (road) {
            case TypedAddress:
                typeIntoField(demo->address());
                break;
            case SixDigits:
                typeIntoField(fake::DemoReceiver::sixDigitCode(demo->address()));
                break;
            case EightLetters:
                typeIntoField(fake::DemoReceiver::eightLetterCode(demo->address()));
                break;
            case FromTheList:
            case ReceiverLost:
                clickListConnect();
                break;
            }
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 20000);
            QCOMPARE(w->currentPage(), int(devicepages::PageConnected));
            if (road == ReceiverLost) {
                // The user casts and works elsewhere; the receiver goes away and
                // the session ends after the attempts. Share acts once the
                // receiver's share policy has come, just after the connect.
                QTRY_VERIFY_WITH_TIMEOUT(w->sessionInfo().castMode >= 0, hang::kBoundMs);
                w->findChild<QPushButton *>("btn_screen_share")->click();
                QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
                demo.reset();
                QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_RECONNECT), 30000);
                QTRY_VERIFY_WITH_TIMEOUT(w->currentPage() != devicepages::PageConnected, 60000);
            } else {
                // The user's Disconnect.
                auto *disconnect = w->findChild<QPushButton *>("btn_disconnect_device");
                QTRY_VERIFY_WITH_TIMEOUT(disconnect->isVisible(), 10000);
                clickOnce(disconnect);
                QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_DISCONNECT), 10000);
            }
            QTRY_VERIFY_WITH_TIMEOUT(w->currentPage() != devicepages::PageConnected, 10000);
            expectFieldTakesTyping(true);
            if (QTest::currentTestFailed())
                return;
            field()->clear();
        }
    }

    void fieldAfterAFailedAttempt_data()
    {
        QTest::addColumn<Attempt>("attempt");
        QTest::newRow("a wrong PIN's error page closed") << WrongPin;
        QTest::newRow("the password dialog of a typed address cancelled") << TypedAddressCancelled;
        QTest::newRow("the password dialog of a list entry cancelled") << ListEntryCancelled;
        QTest::newRow("the connect of a code typed in the field cancelled") << TypedCodeConnectCancelled;
        QTest::newRow("the connect of a list row cancelled") << ListRowConnectCancelled;
        // Without a window manager nothing but this program moves the keys
        // back after the dialog: it must leave another program's alone.
        if (!wmframe::running(dpy))
            QTest::newRow("the connect of a typed code cancelled while another program has the keys")
                << TypedCodeCancelledElsewhere;
    }
    void fieldAfterAFailedAttempt()
    {
        QFETCH(Attempt, attempt);
        const bool loading = attempt == TypedCodeConnectCancelled || attempt == ListRowConnectCancelled
            || attempt == TypedCodeCancelledElsewhere;
        const bool elsewhere = attempt == TypedCodeCancelledElsewhere;
        demo.reset(new fake::DemoReceiver({attempt == WrongPin || loading ? QString() : QStringLiteral("Seminar7")}));
        // A connect nobody answers, seconds long: a six-digit code's first
        // address drops every packet (3 s to connect), its second is the PC's
        // own, where a port takes the connection and never answers (3 s for the
        // code's check). A list row there asks the port first (2 s twice).
        std::unique_ptr<fake::CommandPortSide> silent;
        QString code;
        MdnsDeviceInfo quietRow;
        if (loading) {
            const QString dropping = fake::droppingAddress();
            QVERIFY2(!dropping.isEmpty(), "no address that drops every packet");
            const QString pc = qEnvironmentVariable("NORTAVIA_PC_ADDR");
            QVERIFY(!pc.isEmpty());
            silent.reset(new fake::CommandPortSide(nullptr, 8121, pc));
            code = fake::DemoReceiver::sixDigitCode(dropping);
            quietRow.name = QStringLiteral("Quiet Room");
            quietRow.ip = pc;
            quietRow.feature = QStringLiteral("0x10100000"); // its ports asked for: the row is queried
        }
        std::unique_ptr<keystest::OtherProgram> other;
        if (elsewhere)
            other.reset(new keystest::OtherProgram());
        openWindow();
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        QDialog *dialog = loading ? static_cast<QDialog *>(w->loadingDialog()) : w->passwordDialog();
        const char *buttonName = attempt == WrongPin ? "btn_reinput" : loading ? "btn_cancel_request" : "btn_cancel";
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            // Failed attempts are counted: without this, the fifth would reach the limit.
            helper->resetConnectFailedCount();
            states->clear();
            if (elsewhere)
                keystest::giveKeysTo(dpy, w.get());
            if (attempt == ListRowConnectCancelled) {
                // Listed anew each round: a row no batch reports is pruned.
                w->deviceAvailibleList(new MdnsDeviceList{quietRow});
                QTRY_COMPARE_WITH_TIMEOUT(w->devicesWidget()->listView()->count(), 2, 10000);
            }
            // The dialog may run its own loop, which may start inside the click
            // that asks for it: its button is clicked from inside it.
            bool closed = false, otherHadKeys = true, busyAtCancel = false;
            QPointer<QWidget> focusBefore, focusAtCancel;
            QTimer steps;
            connect(&steps, &QTimer::timeout, this, [&] {
                if (closed || !dialog->isVisible() || !dialog->windowHandle()->isExposed())
                    return;
                auto *button = dialog->findChild<QPushButton *>(buttonName);
                if (!button || !button->isVisible())
                    return;
                closed = true;
                focusBefore = w->focusWidget();
                if (elsewhere) {
                    otherHadKeys = other->takeFocus();
                    // Pressed without a click: a click gives the dialog the
                    // keys (the toolkit asks for them at the press once it
                    // knows it has none).
                    button->click();
                } else {
                    clickOnce(button);
                }
                // What the Cancel did, before the attempt's waits run out.
                busyAtCancel = helper->isBusy();
                focusAtCancel = w->focusWidget();
            });
            steps.start(50);
            if (attempt == ListEntryCancelled)
                clickListConnect();
            else if (attempt == ListRowConnectCancelled)
                clickListConnect(quietRow.ip);
            else
                typeIntoField(attempt == WrongPin ? QStringLiteral("111111") : loading ? code : demo->address());
            QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
            steps.stop();
            if (loading) {
                QVERIFY2(otherHadKeys, "the other program did not get the keys");
                QVERIFY2(busyAtCancel, "the attempt had ended before its Cancel");
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_DISCONNECT), 10000);
            }
            if (elsewhere) {
                // The keys stay with the other program, and what is typed reaches it.
                QVERIFY(focusAtCancel.data() != field());
                QDeadlineTimer steady(500);
                while (!steady.hasExpired()) {
                    QCOMPARE(wmframe::inputFocus(dpy), other->window());
                    QTest::qWait(20);
                }
                const int before = other->keysReceived();
                const QString shown = field()->text();
                const QString text = QStringLiteral("1234");
                typeText(*keys, text);
                QTRY_COMPARE_WITH_TIMEOUT(other->keysReceived(), before + text.size(), 10000);
                QTest::qWait(100);
                QCOMPARE(field()->text(), shown);
            } else if (attempt == TypedCodeConnectCancelled) {
                // Typed text appears, without a click: the field had the focus
                // at the Cancel, while the attempt still waited.
                expectFieldTakesTyping(false);
                if (QTest::currentTestFailed())
                    return;
                QCOMPARE(focusAtCancel.data(), static_cast<QWidget *>(field()));
            } else if (attempt == ListEntryCancelled || attempt == ListRowConnectCancelled) {
                // Not moved to the field; one click gives it there.
                if (attempt == ListRowConnectCancelled) {
                    QVERIFY(focusAtCancel.data() != field());
                    QCOMPARE(focusAtCancel.data(), focusBefore.data());
                }
                QTest::qWait(300);
                QVERIFY(!field()->hasFocus());
                expectFieldTakesTyping(true);
            } else {
                // Given to the field, or taken at one click.
                QDeadlineTimer given(3000);
                while (!field()->hasFocus() && !given.hasExpired())
                    QTest::qWait(20);
                expectFieldTakesTyping(!field()->hasFocus());
            }
            if (loading) {
                // The cancelled attempt ends without a word: no error page.
                QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), 30000);
                QTest::qWait(100);
                QVERIFY(!w->passwordDialog()->isVisible());
                QVERIFY(!saw(STATUS_DISCONNECT));
            }
            if (QTest::currentTestFailed())
                return;
            field()->clear();
        }
    }

    void fieldAfterTheConnectTimeOut_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("this program has the keys") << false;
        QTest::newRow("another program has the keys") << true;
    }
    void fieldAfterTheConnectTimeOut()
    {
        QFETCH(bool, elsewhere);
        std::unique_ptr<keystest::OtherProgram> other;
        if (elsewhere)
            other.reset(new keystest::OtherProgram());
        const QString address = openWindowWithGoneRoom(true);
        QVERIFY2(!address.isEmpty(), "no address that drops every packet, or no window");
        connectUntilTheTimeOut(address, other.get());
        if (QTest::currentTestFailed())
            return;
        pressMessageOk(!elsewhere);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w->currentPage(), int(devicepages::PageDevices));
        MyLineEdit *f = field();
        QCOMPARE(f->text(), address.toUpper());
        const QString text = QStringLiteral("12");
        if (elsewhere) {
            QDeadlineTimer steady(500);
            while (!steady.hasExpired()) {
                QCOMPARE(wmframe::inputFocus(dpy), other->window());
                QTest::qWait(20);
            }
            const int before = other->keysReceived();
            typeText(*keys, text);
            QTRY_COMPARE_WITH_TIMEOUT(other->keysReceived(), before + text.size(), 10000);
            QTest::qWait(100);
            QCOMPARE(f->text(), address.toUpper());
            QVERIFY(!f->hasFocus());
            return;
        }
        // Typed as soon as the server's focus is back on the window (a window
        // manager moves it there a moment after the dialog goes): the field
        // has the keys already, its text kept and the caret at its end.
        QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(w->winId()), hang::kBoundMs);
        typeText(*keys, text);
        auto focusName = [] {
            const QWidget *focus = QApplication::focusWidget();
            return focus ? QStringLiteral("%1 %2").arg(QLatin1String(focus->metaObject()->className()), focus->objectName())
                         : QStringLiteral("none");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(f->text() == address.toUpper() + text,
                                  qPrintable(QStringLiteral("the field shows \"%1\"; the focus on %2")
                                                 .arg(f->text(), focusName())),
                                  hang::kBoundMs);
        QVERIFY(f->hasFocus());
        QCOMPARE(f->cursorPosition(), f->text().size());
        lookAt(QStringLiteral("timeout-field.png"));
    }

    // After the time-out of a typed address, the prune tick drops its row:
    // the field is emptied, and no popup opens, the user having typed nothing.
    void noHistoryPopupAtThePruneTick()
    {
        const QString address = openWindowWithGoneRoom(false);
        QVERIFY2(!address.isEmpty(), "no address that drops every packet, or no window");
        connectUntilTheTimeOut(address, nullptr);
        if (QTest::currentTestFailed())
            return;
        pressMessageOk(true);
        if (QTest::currentTestFailed())
            return;
        IPConnectHistoryWidget *popup = w->ipHistoryWidget();
        QVERIFY(!IPConnectDataHelper::instance()->getList().isEmpty());
        // The row was listed once: the second tick after the refresh drops it.
        QTRY_COMPARE_WITH_TIMEOUT(w->currentPage(), int(devicepages::PageNotFound), 20000 + hang::kBoundMs);
        QVERIFY(w->devicesWidget()->listView()->count() == 0);
        QVERIFY(field()->text().isEmpty());
        QDeadlineTimer steady(500);
        while (!steady.hasExpired()) {
            QVERIFY2(!popup->isVisible(), "the history popup opened without typing");
            QTest::qWait(20);
        }
        lookAt(QStringLiteral("prune-no-popup.png"));
        // Typing in the field opens it still.
        MyLineEdit *f = field();
        clickOnce(f);
        QTRY_VERIFY_WITH_TIMEOUT(f->hasFocus(), 10000);
        typeText(*keys, QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        lookAt(QStringLiteral("prune-typed.png"));
    }

    // A popup open as the connected page comes (whoever asked for it) is
    // hidden; a click where it stood, while casting, starts no connect and
    // ends nothing.
    void historyPopupLeavesWithItsPage()
    {
        IPConnectDataHelper::instance()->add(QStringLiteral("192.0.2.77"), QStringLiteral("Old Room"));
        demo.reset(new fake::DemoReceiver({}));
        openWindow();
        IPConnectHistoryWidget *popup = w->ipHistoryWidget();
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        // Asked for while the field has no focus, as nothing of the user's does.
        if (field()->hasFocus())
            w->setFocus(Qt::OtherFocusReason);
        QVERIFY(!field()->hasFocus());
        helper->showIPConnectHistory(QString());
        QVERIFY(popup->isVisible());
        // Its first row, in window coordinates.
        QListWidget *rows = popup->findChild<QListWidget *>();
        QVERIFY(rows && rows->count() > 0);
        const QRect firstRow = rows->visualItemRect(rows->item(0));
        const QPoint where = popup->mapTo(w.get(), rows->viewport()->mapTo(popup, firstRow.center()));
        states->clear();
        clickListConnect();
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 20000);
        QCOMPARE(w->currentPage(), int(devicepages::PageConnected));
        QStringList faults;
        if (popup->isVisible())
            faults << QStringLiteral("the history popup stayed over the connected page");

        // A cast; the window brought back over it, as from the task bar.
        QTRY_VERIFY_WITH_TIMEOUT(w->sessionInfo().castMode >= 0, hang::kBoundMs);
        clickOnce(w->findChild<QPushButton *>("btn_screen_share"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->isMinimized() || !w->isVisible(), hang::kBoundMs);
        w->showNormal();
        w->raise();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        keystest::giveKeysTo(dpy, w.get());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMinimized() && w->isActiveWindow(), hang::kBoundMs);
        lookAt(QStringLiteral("casting-page.png"));
        states->clear();
        QWidget *under = w->childAt(where);
        QVERIFY(under);
        xmouse::EventCounter released(under, QEvent::MouseButtonRelease);
        xmouse::click(w->mapToGlobal(where));
        QTRY_VERIFY_WITH_TIMEOUT(released.count > 0, 10000);
        // A connect the click started would show at once (state 33); its
        // failure, which ends the session, a few seconds later.
        QTest::qWait(300);
        if (saw(STATUS_CONNECTING_DIALOG) || helper->isBusy())
            faults << QStringLiteral("the click started a connect");
        QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), 30000);
        QTest::qWait(300);
        if (!w->isMirroring() || w->currentPage() != devicepages::PageConnected)
            faults << QStringLiteral("the cast ended");
        QStringList after;
        for (int s : windowtest::seenStates(*states))
            after << QString::number(s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QStringLiteral("; states after the click: ")
                                              + after.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TstMainWindowFieldKeys)
#include "tst_mainwindow_fieldkeys.moc"
