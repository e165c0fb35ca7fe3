// The two update windows on a real X server, in English: the sizes shown,
// the progress texts and bar (also without a known size), the release text,
// the skipped version, and what their buttons and close box do.
#include "update/UpdateManager.h"
#include "update/UpdateMessageDialog.h"
#include "update/UpdateProgressDialog.h"
#include "update/skipversion.h"
#include "update/updateinstall.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

namespace {

// NORTAVIA_SHOTS=<folder> keeps a picture of each window for a look.
void keepPicture(QWidget *w, const QString &name)
{
    // An unset variable and an empty one both read as an empty string, so an ordinary run skips
    // the block and writes no file.
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        // The result of save() is not looked at, so a folder that cannot be written loses the
        // picture but fails no test.
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// The lookup goes by object name, so the spelling has to match the one the dialog gives its label.
// Without a match findChild returns null and the test would crash here instead of failing a check.
QString label(UpdateProgressDialog &d)
{
    return d.findChild<QLabel *>(QStringLiteral("progressLable"))->text();
}

QProgressBar *bar(UpdateProgressDialog &d)
{
    return d.findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

} // namespace

// The tests share two members. The translator has to live as long as it is installed, because the
// application keeps only a pointer to it, and the list of exit codes is filled by the quit
// handler.
class TestUpdateDialogs : public QObject {
    Q_OBJECT
    QTranslator english;
    // Exit codes passed to the quit handler since init() last ran; an empty list means that
    // nothing asked the program to end.
    QList<int> quits;

private slots:
    // Expected texts such as "1,023 Bytes" need English digit grouping and "Downloading" needs the
    // English translation, so both are fixed here whatever the machine's own language is.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
        qApp->installTranslator(&english);
        // The handler only records the code, so the test process lives on after a dialog asks to
        // quit and can check what was asked.
        setUpdateQuitHandler([this](int code) { quits << code; });
    }
    // Runs before each test function and each data row. A skipped 442 left in the ini file by
    // another test or an earlier run would keep offerWindow from showing its offer.
    void init()
    {
        quits.clear();
        QFile::remove(skipVersionIniPath());
    }

    // The text of a check that cannot run is there in every language.
    void notConfiguredTextInEveryLanguage()
    {
        QStringList seen;
        for (const char *code : {"en", "es", "id", "ja", "pl", "pt", "ru", "tw", "vi", "zh"}) {
            QTranslator t;
            QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))));
            // The translator is asked directly and is not installed, so a missing entry gives an
            // empty text instead of falling back to English.
            const QString text = t.translate("UpdateManager", "Updates are not configured");
            QVERIFY2(!text.isEmpty(), code);
            QVERIFY2(!seen.contains(text), code); // translated, not copied
            seen << text;
        }
        QCOMPARE(UpdateManager::notConfiguredText(), QStringLiteral("Updates are not configured."));
    }

    // Units step by 1024, and the unit is chosen from the byte count before rounding: 1048575 is
    // still below a megabyte, so it shows as 1,024.00 KB. Plain bytes have no decimals, larger
    // units have two, and GB is the largest: 5497558138880 / 1073741824 gives 5,120.00 GB.
    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << qint64(0) << "0 Bytes";
        QTest::newRow("512") << qint64(512) << "512 Bytes";
        QTest::newRow("1023") << qint64(1023) << "1,023 Bytes";
        QTest::newRow("1024") << qint64(1024) << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        QTest::newRow("just below a megabyte") << qint64(1048575) << "1,024.00 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00 MB";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.50 MB";
        QTest::newRow("3 GiB") << qint64(3221225472LL) << "3.00 GB";
        QTest::newRow("5 TiB stays in GB") << qint64(5497558138880LL) << "5,120.00 GB";
    }
    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(UpdateProgressDialog::formatSize(bytes), shown);
    }

    // One dialog goes through all states in turn, so the order matters: each block also checks
    // what the report before it left behind.
    void progressWindow()
    {
        UpdateProgressDialog d;
        // The divisions are exact and give 480 x 160 pixels.
        QCOMPARE(d.size(), QSize(1920 / 4, 1920 / 12));
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(d.windowTitle(), QStringLiteral("Nortavia"));

        d.EventDownloadStart();
        QVERIFY(d.isVisible());
        QCOMPARE(label(d), QStringLiteral("Downloading"));
        QCOMPARE(bar(d)->value(), 0);

        // 1572864 of 3145728 bytes is exactly half, hence 50 on a bar that runs to 100.
        d.EventDownloadProgress(1572864, 3145728);
        QCOMPARE(label(d), QStringLiteral("Downloading(1.50 MB/3.00 MB)"));
        QCOMPARE(bar(d)->maximum(), 100);
        QCOMPARE(bar(d)->value(), 50);
        keepPicture(&d, QStringLiteral("update-progress"));

        d.EventDownloadError();
        QCOMPARE(label(d), QStringLiteral("Download error!"));
        // An error changes the text but leaves the bar where the download stopped.
        QCOMPARE(bar(d)->value(), 50);
        QVERIFY(d.hasFailed());
        keepPicture(&d, QStringLiteral("update-progress-error"));

        d.EventDownloadNoSpace();
        QCOMPARE(label(d), QStringLiteral("Not enough free space on the disk for the download!"));
        QVERIFY(d.hasFailed());
        keepPicture(&d, QStringLiteral("update-progress-nospace"));

        // A later report takes over again.
        d.EventDownloadProgress(2097152, 3145728);
        QCOMPARE(label(d), QStringLiteral("Downloading(2.00 MB/3.00 MB)"));
        // 2097152 of 3145728 is 66.67 percent, and the fraction is cut off, not rounded up to 67.
        QCOMPARE(bar(d)->value(), 66);
        QVERIFY(!d.hasFailed());

        d.EventCheckingFile();
        QCOMPARE(label(d), QStringLiteral("Checking file"));
        d.EventCheckingFileFailed();
        QCOMPARE(label(d), QStringLiteral("Check file failed!"));
        QVERIFY(d.hasFailed());
        // None of the three failures ends the program by itself; they only set the failed state.
        QVERIFY(quits.isEmpty());
    }

    // A total of 0 is a known size and is still printed, while -1, which Qt's network replies use
    // for an unknown length, drops the second half of the text. Both leave the bar without a
    // range.
    void progressWithoutKnownSize_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty file") << qint64(0) << qint64(0) << "Downloading(0 Bytes/0 Bytes)";
        QTest::newRow("size unknown") << qint64(2048) << qint64(-1) << "Downloading(2.00 KB)";
    }
    void progressWithoutKnownSize()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, shown);
        UpdateProgressDialog d;
        d.EventDownloadStart();
        d.EventDownloadProgress(received, total);
        QCOMPARE(label(d), shown);
        // Nothing to measure against: a busy bar, no division.
        QCOMPARE(bar(d)->maximum(), 0);
        // A known size afterwards brings the percentage back.
        d.EventDownloadProgress(512, 1024);
        QCOMPARE(bar(d)->maximum(), 100);
        QCOMPARE(bar(d)->value(), 50);
    }

    // Escape and Cancel have to stay two separate paths: the first only hides the window, which
    // the next EventDownloadStart shows again, and the second asks to quit with code 0.
    void progressCancelEndsProgramEscapeOnlyHides()
    {
        UpdateProgressDialog d;
        d.EventDownloadStart();
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QVERIFY(quits.isEmpty());

        d.EventDownloadStart();
        QPushButton *cancel = d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(quits, QList<int>{0});
    }

    void offerWindow()
    {
        UpdateMessageDialog d;
        QCOMPARE(d.size(), QSize(480, 360));
        QCOMPARE(d.windowTitle(), QStringLiteral("Attention"));
        QVERIFY(!(d.windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("BtnOk"))->text(), QStringLiteral("Update"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("BtnCancel"))->text(), QStringLiteral("Cancel"));

        // The release text travels percent-encoded inside the JSON: %0A is a line break, %20 a
        // blank, and the UTF-8 bytes E6 9B B4 together make one Chinese character. The version is
        // sent as text and comes back as the number 442.
        d.Slot_EventNewVersion("{\"code\":0,\"needUpdate\":true,\"versionCode\":\"442\",\"force_update\":false,"
                               "\"updateInfo\":\"Version%207.6.0901%0A%0A-%20Faster%20casting%0A-%20"
                               "%E6%9B%B4%E5%BF%AB%E7%9A%84%E6%8A%95%E5%B1%8F\"}");
        QVERIFY(d.isVisible());
        QCOMPARE(d.versionCode(), 442);
        auto *text = d.findChild<QTextEdit *>(QStringLiteral("updateContentLable"));
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->toPlainText(), QString::fromUtf8("Version 7.6.0901\n\n- Faster casting\n- 更快的投屏"));
        // The dialog itself is visible by now, so false means that this button is hidden on its
        // own account.
        QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("BtnIgnore"))->isVisible());
        keepPicture(&d, QStringLiteral("update-offer"));
    }

    // The array row carries 443, which is not the skipped version, so only its shape can keep the
    // window closed.
    void offerSkippedOrUnreadableShowsNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("skipped version") << QByteArray("{\"versionCode\":\"442\",\"updateInfo\":\"x\"}");
        QTest::newRow("not json") << QByteArray("{\"versionCode\":");
        QTest::newRow("array") << QByteArray("[{\"versionCode\":\"443\"}]");
    }
    void offerSkippedOrUnreadableShowsNothing()
    {
        QFETCH(QByteArray, body);
        setSkipVersionNumber(442);
        // Confirms that the number was really stored; otherwise the first row would fail for a
        // reason that has nothing to do with the dialog.
        QCOMPARE(getSkipVersionNumber(), 442);
        UpdateMessageDialog d;
        d.Slot_EventNewVersion(body);
        QVERIFY(!d.isVisible());
    }

    // The same dialog is offered 443 again after each answer, which works only as long as that
    // version is not skipped; the ignore step therefore comes after the others.
    void offerButtons()
    {
        UpdateMessageDialog d;
        QSignalSpy upgrade(&d, &UpdateMessageDialog::EventdownLoadVersion);
        QSignalSpy cancel(&d, &UpdateMessageDialog::EventCancel);
        QSignalSpy ignore(&d, &UpdateMessageDialog::EventIgnore);
        const QByteArray body = "{\"versionCode\":\"443\",\"updateInfo\":\"x\"}";

        d.Slot_EventNewVersion(body);
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(upgrade.count(), 1);

        d.Slot_EventNewVersion(body);
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(cancel.count(), 1);

        d.Slot_EventNewVersion(body);
        // offerWindow shows that an offer keeps this button hidden, so its slot is called directly
        // instead of clicking.
        d.on_BtnIgnore_clicked();
        QCOMPARE(ignore.count(), 1);
        QCOMPARE(getSkipVersionNumber(), 443);
        QCOMPARE(upgrade.count(), 1);
        QVERIFY(quits.isEmpty());

        // 443 is skipped from here on and would no longer open the window, so a new number is
        // needed. Closing the window quits with code 0, whereas Escape above only reported a
        // cancel.
        d.Slot_EventNewVersion("{\"versionCode\":\"444\",\"updateInfo\":\"x\"}");
        d.close();
        QCOMPARE(quits, QList<int>{0});
    }
};

QTEST_MAIN(TestUpdateDialogs)
#include "tst_updatedialogs.moc"
