// Every dialog and page on a real X screen, in English and in Russian: the
// texts the user reads come from the translation files, and each window is
// painted. With NORTAVIA_SHOT_DIR set, each window is also saved there as a
// picture (over a grey ground, so the shadow shows) to be looked at.
// The languages: every message of these dialogs exists in all ten files, and
// one real message of each file reads as that language writes it.
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogChangeName.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "tests/support/hangbound.h"
#include "tests/support/widgettestutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

namespace {

using widgettest::child;
using widgettest::kCodes;

// Checks the translations at two levels. First the language files are loaded from the resources
// and asked directly for their messages; then a translator is installed and real dialogs are built
// under it, so the texts are read from the widgets themselves. The screen test walks each dialog
// through its pages, appends the texts to one list and has look() grab each window, and compares
// the list with the expected one at the end. A translator is installed before its dialogs are
// built and removed after they are gone.
struct Message {
    const char *context;
    const char *source;
};
// Source strings are lookup keys and must match the language files letter for letter, whatever
// their spelling: the key Accpet reads Accept in English. Context is part of the key, so Cancel is
// listed again for each dialog that uses it.
const Message kMessages[] = {
    {"DialogAbout", "Dialog"},
    {"DialogAbout", "About"},
    {"DialogAbout", "Vimbly"},
    {"DialogAbout", "update"},
    {"DialogAbout", "policy"},
    {"DialogAbout", "protocol"},
    {"DialogAbout", "Ver:%1"},
    {"DialogChangeName", "Dialog"},
    {"DialogChangeName", "Name"},
    {"DialogChangeName", "name show server"},
    {"DialogChangeName", "Input cannot be empty!"},
    {"DialogChangeName", "Cancel"},
    {"DialogChangeName", "OK"},
    {"DialogLoading", "Dialog"},
    {"DialogLoading", "Connectting"},
    {"DialogLoading", "Cancel"},
    {"DialogLoading", "Checking"},
    {"DialogPassword", "Dialog"},
    {"DialogPassword", "Input cannot be empty!"},
    {"DialogPassword", "Cancel"},
    {"DialogPassword", "OK"},
    {"DialogPassword", "loading"},
    {"DialogPassword", "keep_same_network"},
    {"DialogPassword", "Retry"},
    {"DialogPassword", "please_retry"},
    {"DialogPassword", "input password"},
    {"DialogPassword", "input %1 password"},
    {"DialogPublic", "Dialog"},
    {"DialogPublic", "Deny"},
    {"DialogPublic", "Accpet"},
    {"DialogPublic", "Cancel"},
    {"DialogPublic", "OK"},
    {"DialogReconnect", "Dialog"},
    {"DialogReconnect", "Cancel"},
    {"DialogReconnect", "ReconnectingTip01"},
};

// Reads the text the label holds, even when its page is not the current one or the label is
// hidden. A test that cares about visibility has to check that separately.
QString labelText(QWidget *w, const char *name)
{
    return child<QLabel>(w, name)->text();
}
QString buttonText(QWidget *w, const char *name)
{
    return child<QPushButton>(w, name)->text();
}

} // namespace

// Each test keeps its translator in a local variable. QTranslator uninstalls itself when
// destroyed, so a check that fails and returns early leaves no language behind for the next test.
class TestDialogScreens : public QObject {
    Q_OBJECT

private:
    // Shows the dialog, checks that it painted, and saves it when asked to.
    void look(QDialog *dialog, const QString &name)
    {
        // Moved before it is shown, so that every window appears at the same place.
        dialog->move(200, 200);
        // The password dialog is already up when it gets here, and so are those shown by their own
        // show methods; calling show() is for a dialog that is still hidden.
        if (!dialog->isVisible())
            dialog->show();
        // A failing QVERIFY returns from this helper only: the test is marked as failed, but its
        // caller carries on with the next window.
        QVERIFY(QTest::qWaitForWindowExposed(dialog, hang::kBoundMs));
        // ARGB32 keeps the alpha channel, which the corner check below depends on.
        const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Holds at a device pixel ratio of 1. At a ratio of 2 a dialog 300 wide would be grabbed
        // 600 pixels wide and fail here.
        QCOMPARE(shot.size(), dialog->size());
        // Two probes tell a painted window from an empty one: 12 pixels in from the corner lies
        // the opaque white panel, while the outermost pixel must be fully transparent. A change to
        // the margin around the panel can move the first probe off it.
        QCOMPARE(shot.pixel(12, 12), qRgba(255, 255, 255, 255));
        QCOMPARE(qAlpha(shot.pixel(0, 0)), 0);
        QVERIFY(widgettest::saveShot(shot, name));
    }

private slots:
    // Asks the translator itself and not tr(), because tr() falls back to the source text when a
    // message is missing and would hide the gap. QTranslator returns an empty string instead, and
    // the failure text then names the language, context and source.
    void everyMessageInEveryLanguage()
    {
        for (const char *code : kCodes) {
            QTranslator t;
            QVERIFY2(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))), code);
            for (const Message &m : kMessages)
                QVERIFY2(!t.translate(m.context, m.source).isEmpty(),
                         qPrintable(QStringLiteral("%1 %2 %3").arg(QLatin1String(code), QLatin1String(m.context),
                                                                   QLatin1String(m.source))));
        }
    }

    // A text that is merely present can still be in the wrong language or wrongly encoded, which
    // the test above does not notice. Each row therefore pins one message of one file, and the
    // Japanese, Russian, Chinese and Vietnamese rows would also show broken encoding.
    void oneRealMessagePerLanguage_data()
    {
        // Qt Test turns a plain literal streamed into a row into a QString read as UTF-8, so the
        // columns have to be QString for the rows below to match.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << "en" << "DialogReconnect" << "ReconnectingTip01"
                            << "Network error! Reconnecting: %1 (Total : %2)";
        QTest::newRow("es") << "es" << "DialogPassword" << "keep_same_network"
                            << "Entrada incorrecta o no está conectado a la misma red";
        QTest::newRow("id") << "id" << "DialogChangeName" << "name show server"
                            << "Nama Anda akan ditampilkan di penerima";
        QTest::newRow("ja") << "ja" << "DialogLoading" << "Connectting" << "接続中...";
        QTest::newRow("pl") << "pl" << "DialogPublic" << "Accpet" << "Akceptuj";
        // The placeholder stays in the expected text: the translator returns the raw pattern, and
        // the room's name is put in only when a dialog uses it.
        QTest::newRow("pt") << "pt" << "DialogPassword" << "input %1 password" << "Digite a senha de %1";
        QTest::newRow("ru") << "ru" << "DialogReconnect" << "ReconnectingTip01"
                            << "Ошибка сети! Повторное подключение: %1 (всего: %2)";
        QTest::newRow("tw") << "tw" << "DialogLoading" << "Checking" << "正在檢查更新...";
        QTest::newRow("vi") << "vi" << "DialogPublic" << "Deny" << "Từ chối";
        QTest::newRow("zh") << "zh" << "DialogPassword" << "please_retry" << "请重新输入";
    }
    void oneRealMessagePerLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, text);
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
        // The keys are plain ASCII, so toLatin1 loses nothing; the temporary byte arrays live
        // until the comparison is done.
        QCOMPARE(t.translate(context.toLatin1(), source.toLatin1()), text);
    }

    // The about box's labels and button show their whole text in every language.
    void aboutTextsFit()
    {
        // Text widths differ by language, so the box is built anew for each one and measured as it
        // is laid out on the screen.
        for (const char *code : kCodes) {
            QTranslator t;
            QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))));
            // Installed before the box is constructed, so that it is built with this language's
            // texts.
            QCoreApplication::installTranslator(&t);
            {
                // The inner block destroys the box before its translator is removed.
                DialogAbout about;
                about.show();
                QVERIFY(QTest::qWaitForWindowExposed(&about, hang::kBoundMs));
                for (const char *name : {"label_title", "label_vimbly", "label_ver"}) {
                    auto *label = child<QLabel>(&about, name);
                    // Measures the text as a single line in the label's own font and compares it
                    // with the area inside the label's frame. A text needing 121 pixels in an area
                    // of 120 would fail.
                    const int needed = label->fontMetrics().horizontalAdvance(label->text());
                    QVERIFY2(needed <= label->contentsRect().width(),
                             qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(code), QLatin1String(name))));
                }
                auto *button = child<QPushButton>(&about, "btn_update");
                // The width must reach the full size hint, which includes the button's padding.
                // For the height one line of the font is enough, so a button flatter than its hint
                // still passes.
                QVERIFY2(button->width() >= button->sizeHint().width(), code);
                QVERIFY2(button->height() >= button->fontMetrics().height(), code);
            }
            QCoreApplication::removeTranslator(&t);
        }
    }

    void screens_data()
    {
        QTest::addColumn<QString>("code");
        // Fifteen texts for each language: four from the password dialog, two from the message
        // dialog, two from loading, one from reconnect, three from change-name and three from
        // about. A text added to the test needs its place in both rows.
        QTest::addColumn<QStringList>("expect"); // texts the windows must show, in order below
        QTest::newRow("en") << "en"
                            << QStringList{"Please enter the password for Meeting room 3",
                                           "Loading...",
                                           "Incorrect input or not connected to the same network",
                                           "Please enter again",
                                           "Accept",
                                           "Deny",
                                           "Connecting...",
                                           "Checking for update...",
                                           "Network error! Reconnecting: 3 (Total : 10)",
                                           "Your name will be shown on receiver",
                                           "Input cannot be empty!",
                                           "Nortavia",
                                           "About",
                                           "v7.6.0807",
                                           "Check Update"};
        // The version row shows why the whole text is translated and not just a word before the
        // number: the same key gives v7.6.0807 in English and a full word with a space in Russian.
        QTest::newRow("ru") << "ru"
                            << QStringList{"Введите пароль для Meeting room 3",
                                           "Загрузка...",
                                           "Неверный ввод или устройства не в одной сети",
                                           "Пожалуйста, введите ещё раз",
                                           "Принять",
                                           "Отклонить",
                                           "Подключение...",
                                           "Проверка обновлений...",
                                           "Ошибка сети! Повторное подключение: 3 (всего: 10)",
                                           "Ваше имя будет показано на приёмнике",
                                           "Поле не может быть пустым!",
                                           "Nortavia",
                                           "О программе",
                                           "Версия 7.6.0807",
                                           "Проверить обновления"};
    }
    void screens()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, expect);
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
        QCoreApplication::installTranslator(&t);
        // Collects what each dialog shows, in the order of the blocks below, which is also the
        // order of the expected list.
        QStringList seen;

        {
            // The password dialog's pages, shown as the check would show them.
            DialogPassword password;
            // showDialog blocks until the dialog closes, so this has to be queued before it; the
            // zero timer fires inside the dialog's own event loop.
            QTimer::singleShot(0, &password, [&] {
                // A window that does not appear is noted as an extra entry, which makes the final
                // comparison fail, while the steps go on to reject() and let showDialog return.
                if (!QTest::qWaitForWindowExposed(&password, hang::kBoundMs))
                    seen << QStringLiteral("password dialog not exposed");
                seen << labelText(&password, "label_title");
                // Filled in only so that the picture shows typed characters; OK is not pressed.
                QTest::keyClicks(child<QLineEdit>(&password, "lineEdit"), QStringLiteral("ab12cd"));
                look(&password, code + QStringLiteral("_password_input"));
                // The pages are switched by hand: 1 is the one shown while checking, 3 the one
                // shown after a refusal.
                child<QStackedWidget>(&password, "stackedWidget")->setCurrentIndex(1);
                seen << labelText(&password, "label_loading");
                look(&password, code + QStringLiteral("_password_checking"));
                child<QStackedWidget>(&password, "stackedWidget")->setCurrentIndex(3);
                seen << labelText(&password, "label_error_tip_2") << buttonText(&password, "btn_reinput");
                look(&password, code + QStringLiteral("_password_error"));
                // Without this showDialog would not return and the test would hang.
                password.reject();
            });
            // An address nothing answers at: no check is started here.
            password.showDialog(QStringLiteral("127.0.0.1"), QStringLiteral("Meeting room 3"), QString(), false);
        }
        {
            DialogPublic dialog;
            dialog.showReceivedInvite(QString(), QStringLiteral("Meeting room 3 is inviting you to share screen"));
            // Read while the invitation is up, before the same dialog is reused for its other two
            // pages.
            seen << buttonText(&dialog, "btn_ok") << buttonText(&dialog, "btn_cancel");
            look(&dialog, code + QStringLiteral("_public_invite"));
            dialog.showCastRequest(QString(), QStringLiteral("Wait for permission…"));
            look(&dialog, code + QStringLiteral("_public_request"));
            dialog.showMessage(QString(), QStringLiteral("Receiver has disabled this feature!"));
            look(&dialog, code + QStringLiteral("_public_message"));
        }
        {
            DialogLoading loading;
            loading.showLoading(true);
            // The two pages have a label each, so the name read here must fit the page chosen by
            // the argument.
            seen << labelText(&loading, "label_loading");
            look(&loading, code + QStringLiteral("_loading_connect"));
            loading.showLoading(false);
            seen << labelText(&loading, "label_loading_2");
            look(&loading, code + QStringLiteral("_loading_update"));
        }
        {
            DialogReconnect reconnect;
            reconnect.setReconnecting(true);
            // The text carries the running count, so three calls give the expected "3" out of 10.
            for (int i = 0; i < 3; ++i)
                reconnect.showReconnectCount();
            seen << labelText(&reconnect, "label_request_msg");
            look(&reconnect, code + QStringLiteral("_reconnect"));
        }
        {
            DialogChangeName name;
            // Loads the stored name into the edit field. The click below relies on none being
            // stored, since with a name there OK would store it and close the dialog instead of
            // showing the hint.
            name.readClientName();
            name.setModal(true);
            name.show();
            seen << labelText(&name, "label_tip");
            QTest::mouseClick(child<QPushButton>(&name, "btn_ok"), Qt::LeftButton); // empty: the hint shows
            seen << labelText(&name, "label_empty");
            // Needed besides the text, because a hidden label would give its text just the same.
            QVERIFY(child<QLabel>(&name, "label_empty")->isVisible());
            seen << name.windowTitle();
            look(&name, code + QStringLiteral("_change_name"));
        }
        {
            DialogAbout about;
            about.setModal(true);
            about.show();
            seen << labelText(&about, "label_title") << labelText(&about, "label_ver")
                 << buttonText(&about, "btn_update");
            look(&about, code + QStringLiteral("_about"));
        }
        QCoreApplication::removeTranslator(&t);
        // One comparison at the end covers wording, order and number; on a mismatch Qt Test
        // reports the first index that differs, which leads back to the dialog.
        QCOMPARE(seen, expect);
    }
};

QTEST_MAIN(TestDialogScreens)
#include "tst_dialog_screens.moc"
