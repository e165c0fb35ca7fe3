// The install-driver dialog under a real X server: its form, its size on
// the screen at hand, its texts in every language, what its buttons do, and
// what the main window gets from needInstallDriver when the setup is missing.
#include "dialogs/DialogInstallDriver.h"
#include "widgets/windowsurface.h"
#include "kits/servicecontroller.h"
#include "platform/osversion.h"
#include "platform/registry.h"
#include "platform/virtualdisplaydriver.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {
// Both setOverride and clearOverride take the service by this name, so the override made in the
// last test is the one cleanup takes away again.
const QString kService = QStringLiteral("DAdidazAdezozErirede");

// NORTAVIA_SHOTS=<folder> keeps a picture of the dialog for a look.
void keepPicture(QWidget *w, const QString &name)
{
    // An unset variable reads as an empty string, and then nothing is drawn or written. A picture
    // that cannot be saved does not fail the test.
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// A screen turned upright counts like the same screen lying flat: 1080 x 1920 and 1920 x 1080 both
// give 1920, the number that sizeFor expects.
int longerSide()
{
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return qMax(g.width(), g.height());
}
} // namespace

// Each _data slot feeds the slot of the same name, which runs once for each row. The dialogs are
// made inside the tests, so a test starts with a new one; what outlives a test is the translator
// and the overrides that cleanup takes back.
class TestInstallDriver : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sizeRule_data();
    void sizeRule();
    void formOnThisScreen();
    void textsInEveryLanguage_data();
    void textsInEveryLanguage();
    void buttons_data();
    void buttons();
    void missingSetupChoosesTheWholeScreen();

private:
    // Kept as a member because an installed translator stays in the application's list without
    // being owned by it, so it has to live as long as the tests do.
    QTranslator m_english;
};

// Runs once before the other slots. The translator must be in place before a dialog is
// constructed, since the texts are checked right after construction.
void TestInstallDriver::initTestCase()
{
    QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
    qApp->installTranslator(&m_english);
}

// Runs after each test and each data row, also after a failed one, so a driver switched off or a
// service overridden in one test cannot change the next.
void TestInstallDriver::cleanup()
{
    ServiceController::clearOverride(kService);
    platform::resetOsVersionForTests();
    platform::VirtualDisplayDriver::instance().setInstalled(true);
}

// The widths fit 0.182 of the longer side, cut to whole pixels, at least 350, plus 10 pixels of
// shadow on both sides: 2560 gives 465.92, so 465, so 485. Height and text size follow that width:
// 200 * 465 / 350 is 265, plus 20 makes 285, and 15 * 465 / 350 is 19.
void TestInstallDriver::sizeRule_data()
{
    QTest::addColumn<int>("longer");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("pixels");
    QTest::newRow("1366 screen keeps the smallest") << 1366 << QSize(370, 220) << 15;
    QTest::newRow("1920 (349.44 raised to 350)") << 1920 << QSize(370, 220) << 15;
    QTest::newRow("2560") << 2560 << QSize(485, 285) << 19;
    QTest::newRow("3840") << 3840 << QSize(718, 418) << 29;
}

// sizeFor is static and takes the screen's side as a number, so sizes for screens other than the
// one at hand can be checked without a dialog.
void TestInstallDriver::sizeRule()
{
    QFETCH(int, longer);
    QFETCH(QSize, size);
    QFETCH(int, pixels);
    QSize s;
    int px = 0;
    DialogInstallDriver::sizeFor(longer, &s, &px);
    QCOMPARE(s, size);
    QCOMPARE(px, pixels);
}

void TestInstallDriver::formOnThisScreen()
{
    DialogInstallDriver d;
    QSize expected;
    int px = 0;
    // Only the use of the rule is checked here, for the real screen; the numbers themselves are
    // pinned in sizeRule.
    DialogInstallDriver::sizeFor(longerSide(), &expected, &px);
    QCOMPARE(d.size(), expected);
    QVERIFY(d.isModal());
    QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
    const Qt::WindowFlags flags = d.windowFlags();
    // Qt::Tool is made of several bits, and testFlag asks for all of them, so a plain dialog does
    // not pass as a tool window.
    for (Qt::WindowType f : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
        QVERIFY(flags.testFlag(f));
    for (const char *name : {"widget", "widget_title", "widget_2", "widget_3", "widget_4", "widget_6"})
        QVERIFY2(d.findChild<QWidget *>(QString::fromLatin1(name)), name);
    for (const char *name : {"label_title", "label_msg"}) {
        auto *l = d.findChild<QLabel *>(QString::fromLatin1(name));
        // Has to come before the font is read: findChild gives null for an unknown name, and a
        // failed QVERIFY2 leaves the test at once.
        QVERIFY2(l, name);
        QCOMPARE(l->font().pixelSize(), px);
    }
    for (const char *name : {"btn_cancel", "btn_ok"})
        QCOMPARE(d.findChild<QPushButton *>(QString::fromLatin1(name))->font().pixelSize(), px);
    QVERIFY(d.findChild<QPushButton *>(QStringLiteral("btn_close"))->text().isEmpty());
    QVERIFY(d.findChild<QLabel *>(QStringLiteral("label_msg"))->wordWrap());
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_msg"))->alignment(), Qt::AlignCenter);
    // The constructor stores where the program lives.
    QCOMPARE(platform::registryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Vimbly"), QStringLiteral("path"))
                 .toString(),
             QCoreApplication::applicationDirPath() + QLatin1Char('/'));

    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d, hang::kBoundMs));
    // The panel is white inside the 10-pixel shadow, and the title strip is #DC4B29.
    const QImage shot = d.grab().toImage();
    keepPicture(&d, QStringLiteral("installdriver_%1").arg(longerSide()));
    // Fourteen pixels from the edge is four pixels inside the panel, past the 10 of the shadow.
    // QColor made from a pixel drops its alpha, so these two lines compare colour only;
    // transparency is read with qAlpha below.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, shot.height() - 14)), QColor(Qt::white));
    QCOMPARE(QColor(shot.pixel(14, 14)), QColor(0xDC, 0x4B, 0x29));
    const int y = shot.height() / 2;
    // Holds with and without compositing: the outermost column is left fully transparent, as
    // shadow or as part cut off by the mask.
    QCOMPARE(qAlpha(shot.pixel(0, y)), 0);
    // The server decides which branch runs, so one run checks one of the two looks. Column 9 is
    // the last one before the panel in both.
    if (windowsurface::seesThrough(&d)) {
        // The shadow fades out towards the edge, and nothing lies beyond it.
        for (int x = 1; x < 9; ++x)
            QVERIFY2(qAlpha(shot.pixel(x, y)) <= qAlpha(shot.pixel(x + 1, y)), qPrintable(QString::number(x)));
        // The loop above would also accept one even alpha over all columns; this asks for a real
        // rise from column 1 to column 9.
        QVERIFY(qAlpha(shot.pixel(1, y)) > 0 && qAlpha(shot.pixel(9, y)) > qAlpha(shot.pixel(1, y)));
    } else {
        // No compositing manager: an opaque frame round the panel, the window cut to it.
        QCOMPARE(QColor(shot.pixel(9, y)), windowsurface::frameColor());
        QCOMPARE(qAlpha(shot.pixel(8, y)), 0);
        // The mask keeps the panel and one pixel of frame round it: a 370 x 220 dialog is cut to
        // 352 x 202, starting at (9, 9).
        QCOMPARE(d.mask(), QRegion(d.rect().adjusted(9, 9, -9, -9)));
    }
}

void TestInstallDriver::textsInEveryLanguage_data()
{
    // The code is also the name of the .qm file in the resources. Plain string literals put into a
    // QString column are read as UTF-8, which the non-Latin rows rely on.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("install");
    QTest::newRow("en") << "en" << "Install";
    QTest::newRow("es") << "es" << "Instalar";
    QTest::newRow("id") << "id" << "Pasang";
    QTest::newRow("ja") << "ja" << "インストール";
    QTest::newRow("pl") << "pl" << "Zainstaluj";
    QTest::newRow("pt") << "pt" << "Instalar";
    QTest::newRow("ru") << "ru" << "Установить";
    QTest::newRow("tw") << "tw" << "安裝";
    QTest::newRow("vi") << "vi" << "Cài đặt";
    QTest::newRow("zh") << "zh" << "安装";
}

void TestInstallDriver::textsInEveryLanguage()
{
    QFETCH(QString, code);
    QFETCH(QString, install);
    // With English still installed, a text missing in the tested language would be found there and
    // the gap would stay hidden. Without it the source text shows through, which the checks below
    // can tell apart.
    qApp->removeTranslator(&m_english);
    QTranslator t;
    QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
    qApp->installTranslator(&t);
    {
        // Made after the translator is installed, so that it is built with its texts, and gone at
        // the end of the block, before the translator is removed.
        DialogInstallDriver d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Nortavia"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_title"))->text(), QStringLiteral("Nortavia"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("btn_ok"))->text(), install);
        const QString msg = d.findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        // An untranslated message would come back as its key, install_driver.
        QVERIFY(msg != QStringLiteral("install_driver") && msg.contains(QStringLiteral("Nortavia")));
        QVERIFY(d.findChild<QPushButton *>(QStringLiteral("btn_cancel"))->text() != QStringLiteral("Cancel")
                || code == QStringLiteral("en"));
        if (code == QStringLiteral("ja") || code == QStringLiteral("ru")) {
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d, hang::kBoundMs));
            keepPicture(&d, QStringLiteral("installdriver_%1_%2").arg(code).arg(longerSide()));
        }
    }
    qApp->removeTranslator(&t);
    // The tests that follow expect English again.
    qApp->installTranslator(&m_english);
}

void TestInstallDriver::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("logsPath");
    // Install is the one button that also logs the installer's path; the other two must log
    // nothing at all.
    QTest::newRow("Install") << "btn_ok" << int(QDialog::Accepted) << true;
    QTest::newRow("Cancel") << "btn_cancel" << int(QDialog::Rejected) << false;
    QTest::newRow("close box") << "btn_close" << int(QDialog::Rejected) << false;
}

void TestInstallDriver::buttons()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, logsPath);
    DialogInstallDriver d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d, hang::kBoundMs));
    QSignalSpy finished(&d, &QDialog::finished);
    // Started only once the dialog is up, so that the lines compared below come from the click and
    // not from construction or showing.
    LogCapture log;
    QTest::mouseClick(d.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QVERIFY(!d.isVisible());
    const QString dir = QCoreApplication::applicationDirPath();
    // The folder is logged without the closing slash that the stored registry value has. The whole
    // list is compared, so an extra line or another order fails too.
    const QStringList expected{QStringLiteral("DEBUG path \"%1\"").arg(dir),
                               QStringLiteral("DEBUG Yeltopath \"%1/VimblyPublicExpand.exe\"").arg(dir)};
    QCOMPARE(log.lines(), logsPath ? expected : QStringList());
}

void TestInstallDriver::missingSetupChoosesTheWholeScreen()
{
    // The main window's rule: the extended screen only when nothing is missing,
    // otherwise the whole screen and the installer's path in the log.
    DialogInstallDriver d;
    // Gives 0 for the whole screen and 1 for the extended one. The path is logged only on the way
    // to 0.
    auto choose = [&d]() {
        if (d.needInstallDriver()) {
            d.logInstallerPath();
            return 0;
        }
        return 1;
    };
    // Without the virtual display driver: the whole screen, without a look for the device.
    platform::VirtualDisplayDriver::instance().setInstalled(false);
    // The service override stays the same for both calls, so the display driver's state is what
    // differs between them.
    ServiceController::setOverride(kService, true);
    LogCapture log;
    QCOMPARE(choose(), 0);
    // These are the two path lines. A look for the device would have added a deviceInfo line in
    // front, as in the second case with its three.
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(!d.isVisible());
    // With it, but on a screen that may not grow beside its output (this
    // server's): no monitor can be added, so still the whole screen.
    platform::VirtualDisplayDriver::instance().setInstalled(true);
    // A precondition of this case: on a screen that could take another monitor, choose() would be
    // tested under other circumstances than the ones described.
    QVERIFY(!platform::VirtualDisplayDriver::instance().canAddMonitor());
    // From here on lines() starts afresh, which is why first() below is the device line and not a
    // path line of the first call.
    log.mark();
    QCOMPARE(choose(), 0);
    QVERIFY(log.lines().first().startsWith(QStringLiteral("DEBUG deviceInfo =")));
    QVERIFY(!log.lines().first().contains(QLatin1String(platform::vdd::kDeviceString)));
    QCOMPARE(log.lines().size(), 3);
}

// Creates the QApplication that widgets need before the test object runs. The .moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestInstallDriver)
#include "tst_installdriver.moc"
