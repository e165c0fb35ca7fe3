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
// - After every hide of a dialog, whenever the X focus is on the window and
//   no modal dialog is shown, the toolkit counts the window active.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "dialogs/DialogPassword.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/devicepages.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/demo_receiver.h"
#include "tests/support/fake_jsonsession.h"
#include "widgets/MyLineEdit.h"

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
enum Attempt { WrongPin, TypedAddressCancelled, ListEntryCancelled };

// Types text as a hand does, a key at a time (letters in small case: the
// field takes them in capitals).
void typeText(TestKeyboard &keys, const QString &text)
{
    for (const QChar c : text)
        keys.type(c == QLatin1Char('.') ? QStringLiteral("period") : QString(c));
}

QPoint centreOf(const QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

// One click on the widget, never taken for the second of a double click
// with the last. Done once the widget has had the release: the keyboard
// types on a connection of its own, whose keys the server could otherwise
// take before the click.
void clickOnce(QWidget *widget)
{
    static QElapsedTimer sinceLast;
    const int apart = QApplication::doubleClickInterval() + 100;
    if (sinceLast.isValid() && sinceLast.elapsed() < apart)
        QTest::qWait(int(apart - sinceLast.elapsed()));
    xmouse::EventCounter released(widget, QEvent::MouseButtonRelease);
    xmouse::click(centreOf(widget));
    XSync(QX11Info::display(), False);
    sinceLast.start();
    QTRY_VERIFY_WITH_TIMEOUT(released.count > 0, 10000);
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
    QStringList breaches;

    bool saw(int s) const { return windowtest::saw(*states, s); }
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
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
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
    void clickListConnect()
    {
        auto *item = w->devicesWidget()->listView()->findChild<VimblyDeviceItemWidget *>();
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
                // the session ends after the attempts.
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
    }
    void fieldAfterAFailedAttempt()
    {
        QFETCH(Attempt, attempt);
        demo.reset(new fake::DemoReceiver({attempt == WrongPin ? QString() : QStringLiteral("Seminar7")}));
        openWindow();
        DialogPassword *dialog = w->passwordDialog();
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            // Failed attempts are counted: without this, the fifth would reach the limit.
            ConnectServerHelper::instance()->resetConnectFailedCount();
            states->clear();
            // The dialog runs its own loop, which may start inside the click
            // that asks for it: its button is clicked from inside it.
            bool closed = false;
            QTimer steps;
            connect(&steps, &QTimer::timeout, this, [&] {
                if (closed || !dialog->isVisible() || !dialog->windowHandle()->isExposed())
                    return;
                const char *name = attempt == WrongPin ? "btn_reinput" : "btn_cancel";
                auto *button = dialog->findChild<QPushButton *>(name);
                if (!button || !button->isVisible())
                    return;
                closed = true;
                clickOnce(button);
            });
            steps.start(50);
            if (attempt == ListEntryCancelled)
                clickListConnect();
            else
                typeIntoField(attempt == WrongPin ? QStringLiteral("111111") : demo->address());
            QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
            steps.stop();
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_DISCONNECT), 10000);
            if (attempt == ListEntryCancelled) {
                // Not moved to the field; one click gives it there.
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
            if (QTest::currentTestFailed())
                return;
            field()->clear();
        }
    }
};

QTEST_MAIN(TstMainWindowFieldKeys)
#include "tst_mainwindow_fieldkeys.moc"
