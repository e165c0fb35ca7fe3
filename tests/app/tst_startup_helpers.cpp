// Pure start-up helpers: address test, translation choice, placement, the
// password filter, the style sheet, the registry stand-in.
#include "app/startup.h"
#include "mainwindow/VimblyClientMain.h"
#include "platform/displaygeometry.h"
#include "platform/registry.h"
#include "platform/uilang.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

#include <cstring>

// The tests share one QApplication: styleSheet() changes its sheet and palette, and
// everyLanguageLoads() changes the environment of the process. The others mostly feed a table of
// rows to a single function.
class TstStartupHelpers : public QObject {
    Q_OBJECT
private slots:
    void ipAddress_data();
    void ipAddress();
    void translationFile_data();
    void translationFile();
    void localeToLanguage_data();
    void localeToLanguage();
    void everyLanguageLoads_data();
    void everyLanguageLoads();
    void placement_data();
    void placement();
    void pinItemsLeftOut_data();
    void pinItemsLeftOut();
    void pinArgumentScrubbed();
    void processArgumentsTakeTheLineOver_data();
    void processArgumentsTakeTheLineOver();
    void styleSheet();
    void installPathInRegistryFile();
    void startArguments();
};

void TstStartupHelpers::ipAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("inside text, leading zeros") << "ip=192.0.2.010;" << true;
    QTest::newRow("999 holds 99.1.1.1") << "999.1.1.1" << true;
    QTest::newRow("three numbers") << "1.2.3" << false;
    QTest::newRow("plain") << "127.0.0.9" << true;
    QTest::newRow("word") << "tvmirror" << false;
    QTest::newRow("pin") << "pin:4321" << false;
    QTest::newRow("256 holds 56") << "256.1.1.1" << true;
    QTest::newRow("empty") << "" << false;
}

void TstStartupHelpers::ipAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(isIpAddress(text), expected);
}

// The ids are Windows language ids: the low 10 bits give the language and the bits above them the
// variant. 0x0416 is language 0x16, variant 1; 0x0816 is the same language, variant 2. Chinese and
// Portuguese are chosen by the variant as well as the language, and what matches nothing gets
// English.
void TstStartupHelpers::translationFile_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("file");
    QTest::newRow("zh-TW") << 0x0404 << ":/lang/tw.qm";
    QTest::newRow("zh-HK") << 0x0C04 << ":/lang/tw.qm";
    QTest::newRow("en-US") << 0x0409 << ":/lang/en.qm";
    QTest::newRow("en-GB") << 0x0809 << ":/lang/en.qm";
    QTest::newRow("ja") << 0x0411 << ":/lang/ja.qm";
    QTest::newRow("pl") << 0x0415 << ":/lang/pl.qm";
    QTest::newRow("pt-BR") << 0x0416 << ":/lang/pt.qm";
    QTest::newRow("pt-PT gets English") << 0x0816 << ":/lang/en.qm";
    QTest::newRow("ru") << 0x0419 << ":/lang/ru.qm";
    QTest::newRow("id") << 0x0421 << ":/lang/id.qm";
    QTest::newRow("vi") << 0x042A << ":/lang/vi.qm";
    QTest::newRow("zh-CN") << 0x0804 << ":/lang/zh.qm";
    QTest::newRow("zh-SG gets English") << 0x1004 << ":/lang/en.qm";
    QTest::newRow("zh-MO gets English") << 0x1404 << ":/lang/en.qm";
    QTest::newRow("es traditional") << 0x040A << ":/lang/es.qm";
    QTest::newRow("es modern") << 0x0C0A << ":/lang/es.qm";
    // 0x500A is language 0x0A with variant 0x14, which is 20, the last one that gets Spanish.
    // 0x540A has variant 21 and 0x000A has variant 0, so both fall outside and get English.
    QTest::newRow("es last of twenty") << 0x500A << ":/lang/es.qm";
    QTest::newRow("es-US is not among them") << 0x540A << ":/lang/en.qm";
    QTest::newRow("0x000A alone") << 0x000A << ":/lang/en.qm";
    QTest::newRow("de") << 0x0407 << ":/lang/en.qm";
}

void TstStartupHelpers::translationFile()
{
    QFETCH(int, id);
    QFETCH(QString, file);
    QCOMPARE(translationFileForLanguage(quint16(id)), file);
}

// The encoding after the dot and the part after @ play no role, and a hyphen works like an
// underscore. An unknown country falls back to a default id of its language (es_XX gives 0x0C0A),
// and an unknown language to 0x0409, US English.
void TstStartupHelpers::localeToLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::newRow("en_US") << "en_US.UTF-8" << 0x0409;
    QTest::newRow("es_ES") << "es_ES.UTF-8" << 0x0C0A;
    QTest::newRow("es_MX") << "es_MX" << 0x080A;
    QTest::newRow("id") << "id_ID.UTF-8" << 0x0421;
    QTest::newRow("ja") << "ja_JP.UTF-8" << 0x0411;
    QTest::newRow("pl") << "pl_PL" << 0x0415;
    QTest::newRow("pt_BR") << "pt_BR.UTF-8" << 0x0416;
    QTest::newRow("pt_PT") << "pt_PT.UTF-8" << 0x0816;
    QTest::newRow("ru") << "ru_RU.UTF-8" << 0x0419;
    QTest::newRow("zh_TW") << "zh_TW.UTF-8" << 0x0404;
    QTest::newRow("zh-HK") << "zh-HK" << 0x0C04;
    QTest::newRow("vi") << "vi_VN" << 0x042A;
    QTest::newRow("zh_CN") << "zh_CN.UTF-8@stroke" << 0x0804;
    QTest::newRow("bare ja") << "ja" << 0x0411;
    QTest::newRow("unknown country of es") << "es_XX" << 0x0C0A;
    QTest::newRow("unknown language") << "xx_YY" << 0x0409;
}

void TstStartupHelpers::localeToLanguage()
{
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(int(platform::languageIdForLocaleName(locale)), id);
}

// The whole chain: a user's locale gives the file, and that file is a real
// translation of the language it claims.
void TstStartupHelpers::everyLanguageLoads_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en_US.UTF-8" << ":/lang/en.qm" << "en_US";
    QTest::newRow("es") << "es_AR.UTF-8" << ":/lang/es.qm" << "es_ES";
    QTest::newRow("id") << "id_ID.UTF-8" << ":/lang/id.qm" << "id_ID";
    QTest::newRow("ja") << "ja_JP.UTF-8" << ":/lang/ja.qm" << "ja_JP";
    QTest::newRow("pl") << "pl_PL.UTF-8" << ":/lang/pl.qm" << "pl_PL";
    QTest::newRow("pt") << "pt_BR.UTF-8" << ":/lang/pt.qm" << "pt_BR";
    QTest::newRow("ru") << "ru_RU.UTF-8" << ":/lang/ru.qm" << "ru_RU";
    QTest::newRow("tw") << "zh_TW.UTF-8" << ":/lang/tw.qm" << "zh_TW";
    QTest::newRow("vi") << "vi_VN.UTF-8" << ":/lang/vi.qm" << "vi_VN";
    QTest::newRow("zh") << "zh_CN.UTF-8" << ":/lang/zh.qm" << "zh_CN";
}

void TstStartupHelpers::everyLanguageLoads()
{
    QFETCH(QString, locale);
    QFETCH(QString, file);
    QFETCH(QString, language);
    // An inherited LANGUAGE or LC_MESSAGES could name another language than the row does, so both
    // are cleared and LC_ALL is set to the row's locale.
    qunsetenv("LANGUAGE");
    qunsetenv("LC_MESSAGES");
    qputenv("LC_ALL", locale.toLatin1());
    const QString chosen = translationFileForLanguage(platform::userDefaultUILanguage());
    QCOMPARE(chosen, file);
    // The translator is loaded but not installed, so the application's own texts stay as they are
    // for the other tests.
    QTranslator translator;
    QVERIFY2(translator.load(chosen), qPrintable(chosen));
    // The language is stored in the .qm file itself, so a file saved under the wrong name is
    // noticed. It names the translation and not the user's country: es_AR loads a file marked
    // es_ES.
    QCOMPARE(translator.language(), language);
    QCOMPARE(translator.translate("VimblyClientMain", "MainWindow"), QStringLiteral("Nortavia"));
    // Keys rather than words, which users would otherwise read as they stand.
    for (const char *key : {"Connect_to", "dirsconnect", "tv_mirror", "str_loading"})
        QVERIFY2(!translator.translate("VimblyClientMain", key).isEmpty(), key);
    // The name of a receiver that does not tell its own.
    QVERIFY(!translator.translate("ConnectServerHelper", "unknow device").isEmpty());
    qunsetenv("LC_ALL");
}

// The rows fit x = (right - width) / 2 and y = (bottom - height + 150) / 2, where QRect's right
// and bottom are the last pixel inside. Full HD with 360x640: (1919 - 360) / 2 = 779 and (1079 -
// 640 + 150) / 2 = 294. Negative results are kept, so a large window may start off the screen.
void TstStartupHelpers::placement_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("full hd, 360x640") << QRect(0, 0, 1920, 1080) << QSize(360, 640) << QPoint(779, 294);
    QTest::newRow("offscreen 800x600") << QRect(0, 0, 800, 600) << QSize(360, 640) << QPoint(219, 54);
    QTest::newRow("full hd, designed size") << QRect(0, 0, 1920, 1080) << QSize(880, 800) << QPoint(519, 214);
    // Signed division truncates toward zero: -2.5 gives -2, not -3.
    QTest::newRow("window taller than screen") << QRect(0, 0, 100, 100) << QSize(106, 300) << QPoint(-3, -25);
    // The origin is not added to the result, but it does move right and bottom: they are 2019 and
    // 1129 here, so x = (2019 - 880) / 2 = 569 and y = (1129 - 800 + 150) / 2 = 239.
    QTest::newRow("screen origin is not used") << QRect(100, 50, 1920, 1080) << QSize(880, 800) << QPoint(569, 239);
}

void TstStartupHelpers::placement()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, expected);
    QCOMPARE(mainWindowPosition(screen, window), expected);
}

// An item is dropped together with its "&&" when it begins with "pin:" in any mix of capitals, so
// no empty item is left behind. The prefix must open the item, which is why "spin:3" stays.
void TstStartupHelpers::pinItemsLeftOut_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("pin last") << QByteArray("startArg&&127.0.0.9&&tvmirror&&pin:4321")
                              << QByteArray("startArg&&127.0.0.9&&tvmirror");
    QTest::newRow("pin in capitals, first") << QByteArray("startArg&&PIN:77&&192.0.2.5")
                                            << QByteArray("startArg&&192.0.2.5");
    QTest::newRow("two pins") << QByteArray("startArg&&pin:1&&Pin:2") << QByteArray("startArg");
    QTest::newRow("nothing to hide") << QByteArray("restore") << QByteArray("restore");
    QTest::newRow("pin inside a word stays") << QByteArray("startArg&&spin:3") << QByteArray("startArg&&spin:3");
}

void TstStartupHelpers::pinItemsLeftOut()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, logged);
    QCOMPARE(withoutPinItems(message), logged);
}

void TstStartupHelpers::pinArgumentScrubbed()
{
    // Arrays and not pointers to literals, because the function writes into the strings in place.
    // The length stays the same: the prefix is kept as typed and the four characters of 4321
    // become four stars.
    char a0[] = "nortaviaClient", a1[] = "127.0.0.9", a2[] = "PIN:4321", a3[] = "tvmirror";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    scrubPinArguments(4, argv);
    QCOMPARE(QByteArray(argv[1]), QByteArray("127.0.0.9"));
    QCOMPARE(QByteArray(argv[2]), QByteArray("PIN:****"));
    QCOMPARE(QByteArray(argv[3]), QByteArray("tvmirror"));
}

// The arguments laid out as the system lays them out: one string after the other.
void TstStartupHelpers::processArgumentsTakeTheLineOver_data()
{
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("password in the middle") << QByteArrayList{"nortaviaClient", "pin:12345678", "192.0.2.7"}
                                            << QByteArray("nortaviaClient pin:**** 192.0.2.7");
    QTest::newRow("capitals, last") << QByteArrayList{"nortaviaClient", "192.0.2.7", "PIN:abc"}
                                    << QByteArray("nortaviaClient 192.0.2.7 pin:***");
    QTest::newRow("empty password stays") << QByteArrayList{"nortaviaClient", "pin:"}
                                          << QByteArray("nortaviaClient pin:");
    QTest::newRow("no password") << QByteArrayList{"nortaviaClient", "sharescreen"}
                                 << QByteArray("nortaviaClient sharescreen");
}

void TstStartupHelpers::processArgumentsTakeTheLineOver()
{
    QFETCH(QByteArrayList, args);
    QFETCH(QByteArray, shown);
    QByteArray area;
    for (const QByteArray &a : args)
        area += a + '\0';
    std::vector<char *> argv;
    // Each step goes past one string and its closing zero. The pointers lead into the buffer of
    // area, so area must not grow or be copied on write from here on.
    for (int at = 0; at < area.size(); at += int(std::strlen(area.constData() + at)) + 1)
        argv.push_back(area.data() + at);
    argv.push_back(nullptr);
    const int size = area.size();

    // The count leaves out the closing null pointer, as argc does in main(). The constructor
    // overwrites area, yet kept must still give the full arguments, password included, so it needs
    // copies of its own.
    ProcessArguments kept(int(args.size()), argv.data());
    QCOMPARE(kept.argc(), int(args.size()));
    for (int i = 0; i < args.size(); ++i)
        QCOMPARE(QByteArray(kept.argv()[i]), args.at(i));
    QVERIFY(!kept.argv()[args.size()]);
    // The area: the line, a zero, and blanks to its end (so nothing after the zero is shown).
    QCOMPARE(area.size(), size);
    // Built from a plain pointer, this ends at the first zero, just as a reader of the command
    // line would see it.
    QCOMPARE(QByteArray(area.constData()), shown);
    if (shown.size() + 1 < size) {
        QCOMPARE(area.mid(shown.size() + 1), QByteArray(size - shown.size() - 1, ' '));
    }
}

// Both loads act on the one qApp, so the second has to clear what the first one set. If a missing
// sheet were simply skipped, the blue one would still be there at the end.
void TstStartupHelpers::styleSheet()
{
    loadStyleSheet(QStringLiteral("blue"));
    const QString sheet = qApp->styleSheet();
    QVERIFY(sheet.contains(QLatin1String("#5CACEE")));
    QVERIFY(sheet.contains(QLatin1String("QMenu#MirrorContent")));
    QVERIFY(sheet.contains(QLatin1String("#DC4B29")));
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(QStringLiteral("#F0F0F0")));
    // A missing sheet leaves an empty one, and the palette all the same.
    loadStyleSheet(QStringLiteral("nosuch"));
    QVERIFY(qApp->styleSheet().isEmpty());
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(QStringLiteral("#F0F0F0")));
}

void TstStartupHelpers::installPathInRegistryFile()
{
    saveInstallPath(QStringLiteral("/opt/nortavia/"));
    QCOMPARE(platform::registryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Vimbly"),
                                     QStringLiteral("path")).toString(),
             QStringLiteral("/opt/nortavia/"));
    // The file lives under the config folder and can be read without us.
    const QString path = platform::registryFilePath();
    QVERIFY(path.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    // QSettings separates groups with slashes, so the key written with backslashes above is found
    // under a path with slashes. Reading it through a plain QSettings pins the file's layout as
    // well as the value.
    QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("HKEY_CURRENT_USER/Software/Vimbly/path")).toString(),
             QStringLiteral("/opt/nortavia/"));
}

void TstStartupHelpers::startArguments()
{
    // One window takes all three starts, so each has to begin with a blank command. The password
    // 9876 from the first must be gone in the second, and the address from the second must be gone
    // in the third.
    VimblyClientMain window;
    QCOMPARE(window.size(), VimblyClientMain::designedSize(getScreenLongerSide()));
    QCOMPARE(VimblyClientMain::designedSize(1920), QSize(880, 800));
    // The width is w plus 20: 1126 + 20 = 1146.
    QCOMPARE(VimblyClientMain::designedSize(2560), QSize(1146, 994)); // w = 1126
    char a0[] = "nortaviaClient", a1[] = "sharescreen", a2[] = "pin:9876", a3[] = "192.0.2.10";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    // Here the password comes before the address, in the next start after it: an item is known by
    // its form, not by its place.
    window.init(4, argv);
    QCOMPARE(window.startCommand().mode, 1);
    QCOMPARE(window.startCommand().address, QStringLiteral("192.0.2.10"));
    QCOMPARE(window.startCommand().pin, QStringLiteral("9876"));
    // A later instance sends its arguments in this form, joined with "&&" behind the word
    // startArg. It must lead to the same kind of command as argv does in init().
    window.handleStartArgs(QStringLiteral("startArg&&127.0.0.9&&tvmirror&&PIN:&&shortcut"));
    QCOMPARE(window.startCommand().mode, 2);
    QCOMPARE(window.startCommand().address, QStringLiteral("127.0.0.9"));
    QVERIFY(window.startCommand().pin.isEmpty()); // empty password ignored
    QVERIFY(window.startCommand().fromShortcut);
    window.handleStartArgs(QStringLiteral("startArg&&ShareExtendScreen"));
    QCOMPARE(window.startCommand().mode, 3);
    QVERIFY(!window.startCommand().hasAddress);
}

QTEST_MAIN(TstStartupHelpers)
#include "tst_startup_helpers.moc"
