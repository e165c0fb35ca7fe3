// The hot-key settings dialog, its chord capture dialog and the clickable
// label, with the hot keys on a real X server: chords typed through XTest
// reach the dialog's signals; a chord captured for one action is stored under
// that action's key and works at once, the old one no longer; "NONE", a chord
// used twice and a chord held by another program behave as the settings say.
// With NORTAVIA_SHOT_DIR set, the dialogs are saved there as pictures.
#include "app/settings.h"
#include "dialogs/ClickableLabel.h"
#include "dialogs/DialogGetShorCut.h"
#include "dialogs/DialogShortcut.h"
#include "platform/paths.h"
#include "tests/support/hangbound.h"
#include "tests/support/keyboard.h"
#include "tests/support/logcapture.h"
#include "tests/support/widgettestutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

namespace {

using widgettest::child;
using widgettest::shoot;
using widgettest::kCodes;

QString buttonText(QWidget *w, const char *name)
{
    return child<QPushButton>(w, name)->text();
}

// A null array, as from QByteArray(), removes the file; any other content replaces it whole. An
// empty but not null array would leave an empty file, which is a different case from no file.
void writeIni(const QByteArray &content)
{
    QDir().mkpath(platform::userDataDir());
    QFile f(platform::nortaviaIniPath());
    if (content.isNull()) {
        f.remove();
        return;
    }
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The capture dialog the settings dialog has opened (a window of its own).
DialogGetShorCut *keyDialogOf()
{
    // The list also holds hidden windows and windows of other types, hence both the cast and the
    // visibility check. Callers must test the result, which is null when no capture dialog is
    // open.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<DialogGetShorCut *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

} // namespace

class TestShortcutDialogs : public QObject {
    Q_OBJECT
    LogCapture m_log;
    // Types chords and also grabs them as another program would. One object serves all tests, so a
    // grab that is not given back would disturb the tests after it.
    TestKeyboard m_keys;
    // A member, because an installed translator must outlive its use. Tests that need another
    // language take it out and put it back at their end.
    QTranslator m_english;

private slots:
    void initTestCase()
    {
        // When initTestCase fails, Qt Test runs none of the test functions, so a missing keyboard
        // is reported once and not as a row of timeouts.
        QVERIFY(m_keys.ok());
        QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&m_english);
    }
    void init()
    {
        // Runs before each data row too, so every row starts without a settings file and thus with
        // the default chords.
        writeIni(QByteArray());
        m_log.mark();
    }

    // ---- the capture dialog ----

    void capture_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("accepts");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << (ctrl | shift) << "Ctrl+Shift+A" << true;
        // The modifiers are written in a fixed order, Ctrl, Shift, Alt, whatever order they are
        // combined in.
        QTest::newRow("Alt+Ctrl+M") << int(Qt::Key_M) << (alt | ctrl) << "Ctrl+Alt+M" << true;
        QTest::newRow("all three") << int(Qt::Key_Z) << (alt | shift | ctrl) << "Ctrl+Shift+Alt+Z" << true;
        QTest::newRow("bare letter") << int(Qt::Key_Q) << 0 << "Q" << true;
        QTest::newRow("Meta not written") << int(Qt::Key_K) << int(Qt::MetaModifier | ctrl) << "Ctrl+K" << true;
        // A digit, a function key and Escape are not taken as chords. They count as a choice of no
        // hot key, so OK still reports a change.
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << "None" << true;
        QTest::newRow("F5") << int(Qt::Key_F5) << 0 << "None" << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << "None" << true;
        // A modifier pressed alone is no choice at all: the starting text stays and OK reports
        // nothing.
        QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << ctrl << "Ctrl+E" << false;
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << shift << "Ctrl+E" << false;
    }
    void capture()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, shown);
        QFETCH(bool, accepts);
        DialogGetShorCut dialog;
        // The starting text differs from what the accepted rows expect, so a key that was ignored
        // cannot pass for one that was captured.
        dialog.setShortcutText(QStringLiteral("Ctrl+E"));
        dialog.setModal(true);
        dialog.show();
        QSignalSpy accepted(&dialog, &DialogGetShorCut::signalAccept);
        QTest::keyClick(&dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(dialog.isVisible()); // Escape included: no key closes it
        QCOMPARE(child<QLabel>(&dialog, "label_result")->text(), shown);
        // The label shows the word in the interface language, while getShortcutKey() gives the
        // fixed word NONE that goes into the settings.
        QCOMPARE(dialog.getShortcutKey(), shown == QLatin1String("None") ? QStringLiteral("NONE") : shown);
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        // OK closes the dialog in either case, but signalAccept comes when a key changed the
        // choice. For "Ctrl alone" the count is 0, for "F5" it is 1.
        QCOMPARE(accepted.count(), accepts ? 1 : 0);
        QVERIFY(!dialog.isVisible());
    }

    // One dialog object is used throughout, as it can be shown again after closing. A captured key
    // must be dropped both by Cancel and by a new setShortcutText(), so the spy stays at 0 over
    // all three openings.
    void cancelAndRefillForgetTheChange()
    {
        DialogGetShorCut dialog;
        QSignalSpy accepted(&dialog, &DialogGetShorCut::signalAccept);
        dialog.setShortcutText(QStringLiteral("Ctrl+P"));
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_cancel"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        dialog.show();
        // OK without a new key press: a Ctrl+B left over from the cancelled opening would be
        // reported here.
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 0);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);
        // Filling in the text after the key press resets the choice, so the OK that follows has no
        // change to report.
        dialog.setShortcutText(QStringLiteral("Ctrl+P"));
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 0);
    }

    // The word for none reads back as "NONE" in every interface language.
    void noneInEveryLanguage()
    {
        // Qt searches all installed translators, the latest first. If English stayed, it would
        // fill in for a word missing in the language under test.
        QCoreApplication::removeTranslator(&m_english);
        for (const char *code : kCodes) {
            QTranslator t;
            QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))));
            QCoreApplication::installTranslator(&t);
            DialogGetShorCut dialog;
            dialog.show();
            // F5 is one of the keys that choose no hot key, so the label then shows the word for
            // none.
            QTest::keyClick(&dialog, Qt::Key_F5);
            const QString word = child<QLabel>(&dialog, "label_result")->text();
            // The label must show a word of the language; an empty text or the stored NONE fails,
            // and the message names the language code.
            QVERIFY2(!word.isEmpty() && word != QLatin1String("NONE"), code);
            QCOMPARE(dialog.getShortcutKey(), QStringLiteral("NONE"));
            QCoreApplication::removeTranslator(&t);
        }
        QCoreApplication::installTranslator(&m_english);
    }

    // ---- the clickable label, on a clock of the test's ----

    void clickableLabel_data()
    {
        QTest::addColumn<QList<int>>("steps"); // >0 press at t, <0 release at -t, 0 double-click press
        QTest::addColumn<int>("clicks");
        // The limit lies at 300 ms and is exclusive: 1299 - 1000 = 299 is a click, 1300 - 1000 =
        // 300 is not.
        QTest::newRow("299 ms") << QList<int>{1000, -1299} << 1;
        QTest::newRow("300 ms") << QList<int>{1000, -1300} << 0;
        QTest::newRow("release without press") << QList<int>{-100} << 0;
        // Press at 1000 and release at 1050 make the first click. The double-click press comes 50
        // later at 1100, and the release at 1150 makes the second.
        QTest::newRow("double click") << QList<int>{1000, -1050, 0, -1150} << 2;
    }
    void clickableLabel()
    {
        QFETCH(QList<int>, steps);
        QFETCH(int, clicks);
        quint32 tick = 0;
        // The source is static and so holds for all labels. The lambda refers to the local tick,
        // so moving that variable moves the label's time without real waiting.
        ClickableLabel::setTickSource([&tick] { return tick; });
        ClickableLabel label;
        QSignalSpy clicked(&label, &ClickableLabel::clicked);
        const QPoint at(2, 2);
        for (int step : steps) {
            if (step == 0) {
                // A double-click press has no time of its own in the list; it falls 50 ms after
                // the step before it.
                tick += 50;
                QMouseEvent e(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                // sendEvent delivers at once, so the label reads the tick set for this very step.
                QApplication::sendEvent(&label, &e);
            } else if (step > 0) {
                tick = quint32(step);
                QMouseEvent e(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&label, &e);
            } else {
                tick = quint32(-step);
                QMouseEvent e(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&label, &e);
            }
        }
        QCOMPARE(clicked.count(), clicks);
        // The wrap: a press just before the tick wraps and a release just after.
        tick = 0xFFFFFF00u;
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &press);
        // In unsigned 32-bit arithmetic 0x20 - 0xFFFFFF00 is 0x120, which is 288 ms and below the
        // limit. A signed or wider difference would give the wrong duration.
        tick = 0x20;
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &release);
        QCOMPARE(clicked.count(), clicks + 1);
        // Must come before tick goes out of scope, since the static source would otherwise keep a
        // reference to it.
        ClickableLabel::setTickSource(nullptr);
    }

    // ---- the settings dialog and its hot keys ----

    void sizes()
    {
        // Neither dialog is shown, so the sizes must already be set by the constructors.
        DialogShortcut settings;
        DialogGetShorCut capture;
        // This screen's longer side is at most 1920: both at their design size.
        QCOMPARE(settings.size(), QSize(370, 430));
        QCOMPARE(capture.size(), QSize(314, 197));
    }

    void defaultsWithoutFile()
    {
        writeIni(QByteArray());
        DialogShortcut dialog;
        QCOMPARE(buttonText(&dialog, "btn_start_end"), QStringLiteral("Ctrl+E"));
        QCOMPARE(buttonText(&dialog, "btn_pause_resume"), QStringLiteral("Ctrl+P"));
        QCOMPARE(buttonText(&dialog, "btn_mute"), QStringLiteral("Ctrl+Alt+M"));
        QSignalSpy cast(&dialog, &DialogShortcut::signal_start_cast);
        QSignalSpy pause(&dialog, &DialogShortcut::signal_pause_cast);
        QSignalSpy mute(&dialog, &DialogShortcut::signal_mute);
        // The chord travels through the X server and comes back as an event, so the signal has to
        // be waited for.
        m_keys.type(QStringLiteral("Ctrl+E"));
        QVERIFY(cast.wait(hang::kBoundMs));
        m_keys.type(QStringLiteral("Ctrl+P"));
        QVERIFY(pause.wait(hang::kBoundMs));
        m_keys.type(QStringLiteral("Ctrl+Alt+M"));
        QVERIFY(mute.wait(hang::kBoundMs));
        // Each signal was seen at least once above, so a total of 3 means that none came twice and
        // no chord set off a second action.
        QCOMPARE(cast.count() + pause.count() + mute.count(), 3);
        QCOMPARE(m_log.count(QStringLiteral("DialogShortcut::shortCutKeyStartCast")), 1);
        QCOMPARE(m_log.count(QStringLiteral("failed to register")), 0);
        // The dialog hidden, as the main window keeps it: the keys still work.
        QVERIFY(!dialog.isVisible());
    }

    void captureMuteChord()
    {
        DialogShortcut dialog;
        // A known position away from the corner, so that the centring of the capture dialog can be
        // checked.
        dialog.move(300, 200);
        dialog.show();
        QSignalSpy mute(&dialog, &DialogShortcut::signal_mute);
        // The click returns while the capture dialog is still open, so the test can go on to
        // operate it although it is modal.
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_mute"), Qt::LeftButton);
        DialogGetShorCut *capture = keyDialogOf();
        QVERIFY(capture);
        QVERIFY(capture->isModal());
        // With the design sizes and the settings dialog at 300, 200, this gives x = 300 + (370 -
        // 314) / 2 = 328 and y = 200 + (430 - 197) / 2 = 316.
        QCOMPARE(capture->pos(), QPoint(dialog.x() + (dialog.width() - capture->width()) / 2,
                                        dialog.y() + (dialog.height() - capture->height()) / 2));
        QCOMPARE(child<QLabel>(capture, "label_result")->text(), QStringLiteral("Ctrl+Alt+M"));
        shoot(capture, QStringLiteral("en_capture"));
        QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::mouseClick(child<QPushButton>(capture, "btn_ok"), Qt::LeftButton);
        QVERIFY(!capture->isVisible());

        // Stored as soon as the capture dialog is accepted; the settings dialog is still open and
        // its OK has not been clicked.
        QCOMPARE(getMuteShortcut(), QStringLiteral("Ctrl+Shift+K"));
        QCOMPARE(buttonText(&dialog, "btn_mute"), QStringLiteral("Ctrl+Shift+K"));
        // The file itself is read, because the getters return defaults for missing keys and would
        // not show which keys were written.
        QFile ini(platform::nortaviaIniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray stored = ini.readAll();
        QVERIFY(stored.contains("MuteShortcut=Ctrl+Shift+K"));
        QVERIFY(!stored.contains("CastShortcut")); // only the edited action's key
        QCOMPARE(m_log.count(QStringLiteral(" action  2  key  Ctrl+Shift+K")), 1);

        m_keys.type(QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(mute.wait(hang::kBoundMs));
        m_keys.type(QStringLiteral("Ctrl+Alt+M"));
        // The count after this shows that the old chord gave no signal, neither in these 300 ms
        // nor before.
        QVERIFY(!mute.wait(300));
        QCOMPARE(mute.count(), 1);
        // The old chord is free again for other programs.
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+Alt+M"), true));
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+Alt+M"), false));
        // The others were registered afresh and still work.
        QSignalSpy cast(&dialog, &DialogShortcut::signal_start_cast);
        m_keys.type(QStringLiteral("Ctrl+E"));
        QVERIFY(cast.wait(hang::kBoundMs));
    }

    // Escape in the capture dialog, then OK: the action has no hot key.
    void escapeStoresNone()
    {
        DialogShortcut dialog;
        dialog.show();
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_start_end"), Qt::LeftButton);
        DialogGetShorCut *capture = keyDialogOf();
        QVERIFY(capture);
        // A dialog normally closes on Escape; here it is taken as the choice of no hot key, and OK
        // is still needed to store it.
        QTest::keyClick(capture, Qt::Key_Escape);
        QVERIFY(capture->isVisible());
        QTest::mouseClick(child<QPushButton>(capture, "btn_ok"), Qt::LeftButton);
        // The settings hold the fixed word NONE, while the button shows the translated one.
        QCOMPARE(getCastShortcut(), QStringLiteral("NONE"));
        QCOMPARE(buttonText(&dialog, "btn_start_end"), QStringLiteral("None"));
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+E"), true)); // nothing of ours holds it
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+E"), false));
    }

    void cancelStoresNothing()
    {
        // A chord other than the default, so that keeping the stored value can be told from
        // falling back to Ctrl+P.
        writeIni(QByteArray("[other]\nPauseCastShortcut=Ctrl+Shift+P\n"));
        DialogShortcut dialog;
        dialog.show();
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_pause_resume"), Qt::LeftButton);
        DialogGetShorCut *capture = keyDialogOf();
        QVERIFY(capture);
        QCOMPARE(child<QLabel>(capture, "label_result")->text(), QStringLiteral("Ctrl+Shift+P"));
        QTest::keyClick(capture, Qt::Key_W, Qt::AltModifier);
        QTest::mouseClick(child<QPushButton>(capture, "btn_cancel"), Qt::LeftButton);
        QCOMPARE(getPauseCastShortcut(), QStringLiteral("Ctrl+Shift+P"));
        QSignalSpy pause(&dialog, &DialogShortcut::signal_pause_cast);
        // The stored value alone is not enough: the hot key must also still react after the
        // capture dialog was cancelled.
        m_keys.type(QStringLiteral("Ctrl+Shift+P"));
        QVERIFY(pause.wait(hang::kBoundMs));
    }

    void storedValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("shown");     // cast, pause, mute buttons
        QTest::addColumn<QStringList>("reacting");  // chords typed, in order
        QTest::addColumn<QList<int>>("gives");      // which signal each one gives: 0 cast, 1 pause, 2 mute, -1 none
        QTest::addColumn<QStringList>("refused");   // chords logged as failed
        // Upper-case NONE is shown as the translated word, lower-case none just as it stands in
        // the file. One refused registration is expected from the whole row. Ctrl+E gives nothing,
        // since the cast action has no chord here.
        QTest::newRow("NONE and lower-case none")
            << QByteArray("[other]\nCastShortcut=NONE\nPauseCastShortcut=none\n")
            << QStringList{"None", "none", "Ctrl+Alt+M"} << QStringList{"Ctrl+Alt+M", "Ctrl+E"}
            << QList<int>{2, -1} << QStringList{"QxtGlobalShortcut failed to register: "};
        // The cast action takes Ctrl+Y and the registration for mute is refused, yet the mute
        // button still shows the stored chord.
        QTest::newRow("one chord twice: the first registered wins")
            << QByteArray("[other]\nCastShortcut=Ctrl+Y\nMuteShortcut=Ctrl+Y\n")
            << QStringList{"Ctrl+Y", "Ctrl+P", "Ctrl+Y"} << QStringList{"Ctrl+Y"} << QList<int>{0}
            << QStringList{"QxtGlobalShortcut failed to register: Ctrl+Y"};
        // A key present without a value counts like a missing key, so all three defaults register
        // and nothing is refused.
        QTest::newRow("empty values read as the defaults")
            << QByteArray("[other]\nCastShortcut=\nPauseCastShortcut=\nMuteShortcut=\n")
            << QStringList{"Ctrl+E", "Ctrl+P", "Ctrl+Alt+M"} << QStringList{"Ctrl+P"} << QList<int>{1}
            << QStringList();
    }
    void storedValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, reacting);
        QFETCH(QList<int>, gives);
        QFETCH(QStringList, refused);
        writeIni(ini);
        DialogShortcut dialog;
        QCOMPARE((QStringList{buttonText(&dialog, "btn_start_end"), buttonText(&dialog, "btn_pause_resume"),
                              buttonText(&dialog, "btn_mute")}),
                 shown);
        // Registration happens while the dialog is built, so its failures are in the log by now.
        for (const QString &line : refused)
            QCOMPARE(m_log.count(line), 1);
        if (refused.isEmpty())
            QCOMPARE(m_log.count(QStringLiteral("failed to register")), 0);
        QSignalSpy cast(&dialog, &DialogShortcut::signal_start_cast);
        QSignalSpy pause(&dialog, &DialogShortcut::signal_pause_cast);
        QSignalSpy mute(&dialog, &DialogShortcut::signal_mute);
        // The order must match the numbers used in the gives column: 0 cast, 1 pause, 2 mute.
        QSignalSpy *spies[] = {&cast, &pause, &mute};
        for (int i = 0; i < reacting.size(); ++i) {
            m_keys.type(reacting.at(i));
            // For -1 the wait watches the cast signal alone; a stray pause or mute signal is
            // caught by the final counts.
            if (gives.at(i) >= 0)
                QVERIFY2(spies[gives.at(i)]->wait(hang::kBoundMs), qPrintable(reacting.at(i)));
            else
                QVERIFY(!cast.wait(300));
        }
        // Worked out from the gives column: {2, -1} makes 0, 0, 1. Comparing all three counts also
        // catches a chord that set off the wrong action or one action twice.
        int expected[3] = {0, 0, 0};
        for (int s : gives) {
            if (s >= 0)
                ++expected[s];
        }
        QCOMPARE(cast.count(), expected[0]);
        QCOMPARE(pause.count(), expected[1]);
        QCOMPARE(mute.count(), expected[2]);
    }

    void restoreDefaultsOverwritesNone()
    {
        // Every value differs from its default, so each of the three must really be overwritten.
        writeIni(QByteArray("[other]\nCastShortcut=NONE\nPauseCastShortcut=Ctrl+Shift+P\nMuteShortcut=NONE\n"));
        DialogShortcut dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, hang::kBoundMs));
        // A click on the label is enough: the defaults are stored at once, without OK.
        QTest::mouseClick(child<QLabel>(&dialog, "label_to_default"), Qt::LeftButton);
        QCOMPARE(getCastShortcut(), QStringLiteral("Ctrl+E"));
        QCOMPARE(getPauseCastShortcut(), QStringLiteral("Ctrl+P"));
        QCOMPARE(getMuteShortcut(), QStringLiteral("Ctrl+Alt+M"));
        QCOMPARE(buttonText(&dialog, "btn_start_end"), QStringLiteral("Ctrl+E"));
        QCOMPARE(m_log.count(QStringLiteral("DialogShortcut::toDefault")), 1);
        QSignalSpy cast(&dialog, &DialogShortcut::signal_start_cast);
        // This action had no hot key when the dialog was built, so the signal shows that restoring
        // also registers the chords anew.
        m_keys.type(QStringLiteral("Ctrl+E"));
        QVERIFY(cast.wait(hang::kBoundMs));
        // The old pause chord is given back; the close button keeps what was stored.
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+Shift+P"), true));
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+Shift+P"), false));
        QTest::mouseClick(child<QPushButton>(&dialog, "btn_close"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(getPauseCastShortcut(), QStringLiteral("Ctrl+P"));
    }

    void chordHeldByAnotherProgram()
    {
        // Taken before the dialog exists, because its constructor registers the hot keys and has
        // to meet the refusal.
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+E"), true));
        {
            DialogShortcut dialog;
            QCOMPARE(m_log.count(QStringLiteral("QxtGlobalShortcut failed to register: Ctrl+E")), 1);
            // A refused chord stays on the button, so the display follows the settings and not the
            // state of the registration.
            QCOMPARE(buttonText(&dialog, "btn_start_end"), QStringLiteral("Ctrl+E"));
            QSignalSpy pause(&dialog, &DialogShortcut::signal_pause_cast);
            // One refusal does not stop the registration of the other actions.
            m_keys.type(QStringLiteral("Ctrl+P"));
            QVERIFY(pause.wait(hang::kBoundMs));
        }
        // The grab belongs to the shared keyboard object and would outlast this test, so that
        // Ctrl+E failed in those that follow.
        QVERIFY(m_keys.grab(QStringLiteral("Ctrl+E"), false));
    }

    // Both windows in English and Russian, looked at through the pictures.
    void screens_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("texts");
        // The order must match how screens() collects the texts: six from the settings dialog,
        // then the tip of the capture dialog, then the window title.
        QTest::newRow("en") << "en"
                            << QStringList{"Shortcut Keys", "Start/Stop Sharing", "Pause/Restore Sharing", "Mute",
                                           "Restore Defaults", "OK", "Enter a keyboard shortcut", "Nortavia"};
        QTest::newRow("ru") << "ru"
                            << QStringList{"Сочетания клавиш", "Начать/остановить трансляцию",
                                           "Пауза/возобновление трансляции", "Без звука",
                                           "Восстановить по умолчанию", "ОК", "Нажмите сочетание клавиш", "Nortavia"};
    }
    void screens()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, texts);
        // English is taken out so that an untranslated text shows up as a mismatch and is not
        // filled in from the English translator.
        QCoreApplication::removeTranslator(&m_english);
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
        QCoreApplication::installTranslator(&t);
        // With the pause action set to NONE, the pictures also show the word for no hot key, on
        // the button and in the capture dialog.
        writeIni(QByteArray("[other]\nPauseCastShortcut=NONE\n"));
        {
            DialogShortcut dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog, hang::kBoundMs));
            QStringList seen{child<QLabel>(&dialog, "label_title")->text(),
                             child<QLabel>(&dialog, "label_start_stop")->text(),
                             child<QLabel>(&dialog, "label_pause_resume")->text(),
                             child<QLabel>(&dialog, "label_mute")->text(),
                             child<QLabel>(&dialog, "label_to_default")->text(), buttonText(&dialog, "btn_OK")};
            const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            // A point near the top left corner must be opaque white, which shows that the dialog
            // paints its background there.
            QCOMPARE(shot.pixel(12, 12), qRgba(255, 255, 255, 255));
            shoot(&dialog, code + QStringLiteral("_shortcut"));
            QTest::mouseClick(child<QPushButton>(&dialog, "btn_pause_resume"), Qt::LeftButton);
            DialogGetShorCut *capture = keyDialogOf();
            QVERIFY(capture);
            // Both dialogs must use the same translated word for none, while the key behind it
            // stays NONE.
            QCOMPARE(child<QLabel>(capture, "label_result")->text(), buttonText(&dialog, "btn_pause_resume"));
            QCOMPARE(capture->getShortcutKey(), QStringLiteral("NONE"));
            seen << child<QLabel>(capture, "label_tip")->text() << dialog.windowTitle();
            shoot(capture, code + QStringLiteral("_capture_none"));
            // Closes the modal dialog without storing anything.
            capture->reject();
            // Compared last, so that both pictures are already taken when a text does not match.
            QCOMPARE(seen, texts);
        }
        QCoreApplication::removeTranslator(&t);
        QCoreApplication::installTranslator(&m_english);
    }
};

QTEST_MAIN(TestShortcutDialogs)
#include "tst_shortcut_dialogs.moc"
