// The annotation store on a file of its own: the defaults of a first start,
// the setters writing their keys back, the record deaf to outside edits, the
// derived feature word, and the helpers (window placement, autostart entry).
#include "annotation/GlobalVarStorage.h"

#include "platform/autostart.h"
#include "platform/paths.h"
#include "tests/support/hangbound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the calling test.
QString fileText(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Replaces the whole content, and the closing of f on return puts it on disk before the caller
// builds a store on it. QVERIFY leaves only this helper: a failed open is recorded, but the
// calling test runs on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The file's permission bits, as the system keeps them.
int modeOf(const QString &path)
{
    // A failing stat gives -1, which equals no mode. The mask drops the file type, so a regular
    // file with mode 0600 compares as plain 0600.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Looks into the ini file itself instead of a store's record, to tell what was written from what
// is only held in memory. An absent key gives an invalid QVariant, which turns into 0 or an empty
// string.
QVariant fileValue(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(key);
}

} // namespace

// The slots run in the order they stand in. Most build a store on a file of their own under tmp,
// so no values pass between them; the two store folder tests work on the standard locations
// instead, and the window and autostart tests on the shared instances, where anything left behind
// is still there for the next slot.
class TestGlobalVarStorage : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString path(const char *name) const { return tmp.path() + QLatin1Char('/') + QLatin1String(name); }

private slots:
    // The store's folder is named as the program, but it is not the per-user
    // data folder, whose own nortavia.ini holds other keys; a file an earlier
    // build kept under the data folder's "NortaviaClient" moves over once.
    void storeFolder()
    {
        QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // The earlier file has to be in place before annotationStoreDir() is first called, because
        // that call makes the move.
        QVERIFY(QDir().mkpath(data + QStringLiteral("/NortaviaClient")));
        const QString earlier = data + QStringLiteral("/NortaviaClient/nortavia.ini");
        writeFile(earlier, "[General]\nannotatorPen=0\n");

        const QString dir = platform::annotationStoreDir();
        QCOMPARE(dir, config + QStringLiteral("/nortaviaClient"));
        QVERIFY(QFileInfo(dir).isDir());
        // Canonical paths resolve links and letter case differences in the links' targets, so two
        // spellings of one folder cannot pass as two folders.
        QVERIFY(QFileInfo(dir).canonicalFilePath() != QFileInfo(platform::userDataDir()).canonicalFilePath());
        QCOMPARE(GlobalVarStorage::settingsPath(), dir + QStringLiteral("/nortavia.ini"));
        QCOMPARE(fileValue(dir + QStringLiteral("/nortavia.ini"), QStringLiteral("annotatorPen")).toInt(), 0);
        QVERIFY(!QFile::exists(earlier));

        // A store already in place is never replaced by an earlier one.
        writeFile(earlier, "[General]\nannotatorPen=7\n");
        // The 7 would show in the store if this second call moved the file again. The 0 stays, and
        // the earlier file is neither merged nor deleted.
        platform::annotationStoreDir();
        QCOMPARE(fileValue(dir + QStringLiteral("/nortavia.ini"), QStringLiteral("annotatorPen")).toInt(), 0);
        QVERIFY(QFile::exists(earlier));
    }

    // On a home that ignores case, the earlier folder "NortaviaClient" is the
    // per-user data folder itself and its nortavia.ini the user's settings
    // (name, hot keys, history, passwords): those stay where they are. A
    // link gives one folder or file two names here, as such a home does.
    void storeMoveLeavesTheSettings_data()
    {
        QTest::addColumn<QString>("twoNames");
        QTest::newRow("folder linked to the data folder") << QStringLiteral("folder link");
        QTest::newRow("file linked to the settings") << QStringLiteral("file link");
        // A hard link has no target to resolve, so comparing canonical paths cannot reveal it; the
        // two names share only the device and inode number.
        QTest::newRow("file hard-linked to the settings") << QStringLiteral("hard link");
    }
    void storeMoveLeavesTheSettings()
    {
        QFETCH(QString, twoNames);
        QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString earlierDir = data + QStringLiteral("/NortaviaClient");
        // The order matters. After the folder link row this name is a link to the user data
        // folder, and remove() takes away just the link; removeRecursively() first would go
        // through it and empty the data folder. On a real folder remove() fails without effect and
        // the next line does the work.
        QFile::remove(earlierDir);
        QDir(earlierDir).removeRecursively();
        // A store left from the test or row before would stop the move by itself, and the checks
        // below would then pass without trying anything.
        QDir(config + QStringLiteral("/nortaviaClient")).removeRecursively();
        const QString settings = platform::userDataDir() + QStringLiteral("/nortavia.ini");
        const QByteArray text = "[General]\nname=Meeting room\npassword=0123\n";
        writeFile(settings, text);

        if (twoNames == QLatin1String("folder link")) {
            // The first argument is the existing target, the second the new name. This row must
            // not create earlierDir beforehand, since a link cannot take the name of an existing
            // folder.
            QVERIFY(QFile::link(platform::userDataDir(), earlierDir));
        } else {
            QVERIFY(QDir().mkpath(earlierDir));
            const QString earlier = earlierDir + QStringLiteral("/nortavia.ini");
            if (twoNames == QLatin1String("file link"))
                QVERIFY(QFile::link(settings, earlier));
            else
                QCOMPARE(::link(QFile::encodeName(settings).constData(), QFile::encodeName(earlier).constData()), 0);
        }
        // Confirms the setup: the settings can be reached under the earlier name, so a move would
        // have something to take.
        QVERIFY(QFile::exists(earlierDir + QStringLiteral("/nortavia.ini")));

        const QString dir = platform::annotationStoreDir();
        QCOMPARE(fileText(settings), QString::fromLatin1(text));
        // The text alone could also be read through a link left in place of the file, so the
        // settings must still be a regular file.
        QVERIFY(QFileInfo(settings).isFile() && !QFileInfo(settings).isSymLink());
        // exists() follows links and is false for a dangling one, hence the separate isSymLink():
        // neither a file nor a broken link may appear in the store.
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/nortavia.ini")) &&
                !QFileInfo(dir + QStringLiteral("/nortavia.ini")).isSymLink());

        QFile::remove(earlierDir);
        QDir(earlierDir).removeRecursively();
    }

    void firstStartDefaults()
    {
        // The folder "store" does not exist yet; the constructor has to create it, which is why
        // its mode can be checked below.
        const QString file = path("store/nortavia.ini");
        GlobalVarStorage store(file);
        const std::shared_ptr<GlobalVar> g = store.getGlobalVar();
        QCOMPARE(g->values->annotatorPen, 1);
        QCOMPARE(g->FullScreenMode, true);
        QCOMPARE(g->ScreenTypes, 4);
        QCOMPARE(g->screen_group_mode, 1);
        QCOMPARE(g->values->floatButton, 2);
        QCOMPARE(g->values->mirrorMode, 1);
        QCOMPARE(g->values->castMode, 1);
        QCOMPARE(g->values->pinCodeIntervalTime, 1);
        QCOMPARE(g->values->pinCodeWinShowable, true);
        QCOMPARE(g->log_clear, -1);
        QCOMPARE(g->strings->networkDevice, QStringLiteral("auto update device"));
        QCOMPARE(g->system_name, QStringLiteral("Vimbly"));
        QCOMPARE(g->lastResult, 1);
        QCOMPARE(g->PinCode, false);
        QCOMPARE(g->featureWord, 0x3043BF);
        QCOMPARE(QByteArray(g->strings->featureText), QByteArray("0x3043bf"));
        // The name is empty on a first start, so its field leaves two colons side by side; with
        // the name Room the same place reads ":Room:".
        QCOMPARE(QByteArray(g->strings->deviceInfo), QByteArray("Pelmora516::8121:25123:56789:sn=0x3043bf:8"));
        QCOMPARE(g->maps->windows.keys().first(), 1551);
        QCOMPARE(g->maps->windows.size(), 10);
        QCOMPARE(g->maps->windows.value(1560), quintptr(0));
        QCOMPARE(g->maps->languages.size(), 8);
        QCOMPARE(g->values->screenShape, 0); // the offscreen screen is wider than tall
        QVERIFY(g->strings->backgroundPath.isEmpty());
        // Six-digit defaults, in memory only.
        for (const QString &six : {g->pwd, g->password}) {
            bool ok = false;
            // The lower bound also rules out a leading zero: "012345" would read as 12345 and
            // fail.
            const int n = six.toInt(&ok);
            QVERIFY2(ok && n >= 100000 && n <= 999999, qPrintable(six));
        }
        // The file holds only the empty name; it and its folder are the user's alone.
        QCOMPARE(fileText(file).trimmed(), QStringLiteral("[General]\nname="));
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(modeOf(QFileInfo(file).absolutePath()), 0700);
        // ScreenTypes holds a table value and the index is its position: 4 sits at index 2, as 16
        // does at index 4. A value outside the table, such as the 3 in the next test, gives -1.
        QCOMPARE(store.screenTypesIndex(), 2);
    }

    void storedValuesAndFeatureWord_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("pinFlag");
        QTest::addColumn<int>("word");
        QTest::newRow("pin 1") << QByteArray("PinCode=1\n") << true << 0x3043FF;
        // The flag does not need a number: abc turns it on just as 1 does, while 0, FALSE and an
        // empty value leave it off.
        QTest::newRow("pin abc") << QByteArray("PinCode=abc\n") << true << 0x3043FF;
        QTest::newRow("pin 0") << QByteArray("PinCode=0\n") << false << 0x3043BF;
        QTest::newRow("pin false") << QByteArray("PinCode=FALSE\n") << false << 0x3043BF;
        QTest::newRow("pin empty") << QByteArray("PinCode=\n") << false << 0x3043BF;
        // The words differ in one bit, 0x40 (0xBF | 0x40 = 0xFF). A PIN code sets it, and so does
        // password_enable, here without touching the PinCode flag.
        QTest::newRow("password on") << QByteArray("password_enable=yes\n") << false << 0x3043FF;
    }
    void storedValuesAndFeatureWord()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, pinFlag);
        QFETCH(int, word);
        const QString file = path("feature.ini");
        // The row's line goes last and so still belongs to [General]. annotatorPen and ScreenTypes
        // differ from their defaults 1 and 4, so values taken from the file can be told from
        // defaults.
        writeFile(file, "[General]\nname=Room\nsystem_name=\nannotatorPen=0\nScreenTypes=3\n" + content);
        GlobalVarStorage store(file);
        const std::shared_ptr<GlobalVar> g = store.getGlobalVar();
        QCOMPARE(g->PinCode, pinFlag);
        QCOMPARE(g->featureWord, word);
        QCOMPARE(QByteArray(g->strings->deviceInfo),
                 "Pelmora516:Room:8121:25123:56789:sn=0x" + QByteArray::number(word, 16) + ":8");
        QCOMPARE(g->values->annotatorPen, 0);
        // An empty system name reads as "Vimbly", and the file keeps it empty.
        QCOMPARE(store.systemName(), QStringLiteral("Vimbly"));
        QCOMPARE(fileValue(file, QStringLiteral("system_name")).toString(), QString());
        QCOMPARE(store.screenTypesIndex(), -1);
    }

    void settersWriteTheirKeys()
    {
        const QString file = path("setters.ini");
        GlobalVarStorage store(file);
        const std::shared_ptr<GlobalVar> g = store.getGlobalVar();

        store.setMainWindowStyle(-5);
        QCOMPARE(g->main_window_style, 0);
        store.setFullScreenMode(false);
        QCOMPARE(g->FullScreenMode, false);
        store.setGroupNeedMirror(true);
        store.setLogClear(7);
        // The setter takes a table index, not a value: index 4 stores 16. The valid indexes are 0
        // to 4, so 5 and -1 lie just outside on either side.
        store.setScreenTypes(4);
        QCOMPARE(g->ScreenTypes, 16);
        store.setScreenTypes(5); // outside the table: nothing changes
        store.setScreenTypes(-1);
        QCOMPARE(g->ScreenTypes, 16);
        store.setNetworkInfo(QStringLiteral("lab"), QStringLiteral("secret"), QStringLiteral("192.0.2.9"));
        store.setName(QStringLiteral("Board room"));
        store.setPinCode(QStringLiteral("4711"));
        // An empty password is not stored as such. Record and file end up with the same six-digit
        // number, which is not known beforehand, so the table below takes it from the record.
        store.setPassword(QString());
        store.setScreenGroupMode(3);

        // An ini file gives its values back as text, so both sides are compared as strings. A true
        // flag is written as "1" and a false one as an empty value.
        const struct {
            const char *key;
            QVariant value;
        } expected[] = {
            {"main_window_style", 0},      {"FullScreenMode", QString()},     {"group_need_mirror", "1"},
            {"log_clear", 7},              {"ScreenTypes", 16},               {"ssid", "lab"},
            {"pwd", "secret"},             {"ip", "192.0.2.9"},               {"name", "Board room"},
            {"PinCode", "4711"},           {"password", g->password},         {"screen_group_mode", 3},
        };
        for (const auto &e : expected)
            QCOMPARE(fileValue(file, QLatin1String(e.key)).toString(), e.value.toString());
        const int six = g->password.toInt();
        QVERIFY(six >= 100000 && six <= 999999);
        QCOMPARE(g->pinCodeText, QStringLiteral("4711"));
        QCOMPARE(g->featureWord, 0x3043FF); // rebuilt by the PIN code setter
        QCOMPARE(QByteArray(g->strings->deviceInfo), QByteArray("Pelmora516:Board room:8121:25123:56789:sn=0x3043ff:8"));
        QCOMPARE(store.networkInfo().pwd, QStringLiteral("secret"));
        // Checked again after the writes, because a write that puts a new file in place of the old
        // one could lose the mode, and the file now holds the passwords.
        QCOMPARE(modeOf(file), 0600);

        // A new store reads what the setters wrote.
        GlobalVarStorage again(file);
        // The empty value has to read as false, although a file without the key gives the default
        // true.
        QCOMPARE(again.getGlobalVar()->FullScreenMode, false);
        QCOMPARE(again.groupNeedMirror(), true);
        QCOMPARE(again.logClear(), 7);
        QCOMPARE(again.password(), g->password);
    }

    void longNameIsCut()
    {
        const QString file = path("long.ini");
        GlobalVarStorage store(file);
        // The limit applies to the whole line, not the name: "Pelmora516:" takes 11 of the 1023
        // bytes, so at most 1012 of the 2000 letters fit. It also shows that setName() rebuilds
        // the line by itself.
        store.setName(QString(2000, QLatin1Char('n')));
        const QByteArray line(store.getGlobalVar()->strings->deviceInfo);
        QCOMPARE(line.size(), 1023);
        QVERIFY(line.startsWith("Pelmora516:nnnn"));
    }

    void outsideEditNotSeen()
    {
        const QString file = path("outside.ini");
        GlobalVarStorage store(file);
        const std::shared_ptr<GlobalVar> g = store.getGlobalVar();
        QCOMPARE(g->values->annotatorPen, 1);
        // Another program changes the file while the store runs. The store's
        // own watcher reports it; the spy, connected after the store's
        // handler, sees the report once the store has dealt with it.
        auto *own = store.findChild<QFileSystemWatcher *>();
        QVERIFY(own);
        QVERIFY(own->files().contains(file));
        QSignalSpy changed(own, &QFileSystemWatcher::fileChanged);
        writeFile(file, "[General]\nname=Other\nannotatorPen=0\nlog_clear=9\n");
        // wait() counts only signals that arrive while it runs; the second condition accepts one
        // recorded outside that time.
        QVERIFY(changed.wait(10000) || !changed.isEmpty());
        QCOMPARE(g->values->annotatorPen, 1);
        QCOMPARE(g->strings->name, QString(QLatin1String("")));
        QCOMPARE(store.logClear(), -1);
        // A later setter keeps the outside edit in the file beside its own key.
        store.setLogClear(3);
        // A setter writes its own key, not the whole record: log_clear goes from the outside 9 to
        // 3, while a full write would have put annotatorPen back to 1.
        QCOMPARE(fileValue(file, QStringLiteral("annotatorPen")).toInt(), 0);
        QCOMPARE(fileValue(file, QStringLiteral("log_clear")).toInt(), 3);
        // The next start sees it.
        GlobalVarStorage next(file);
        QCOMPARE(next.getGlobalVar()->values->annotatorPen, 0);
    }

    void resultTexts()
    {
        GlobalVarStorage store(path("result.ini"));
        const struct {
            int result;
            const char *text;
        } rows[] = {{0, "success"}, {1, "cancel"}, {-1, "failed"}, {-2, "failed"}, {-3, "failed"}, {5, ""}};
        for (const auto &r : rows) {
            store.setLastResult(r.result);
            // Reading the text uses the result up. It has to come before the next check, which
            // finds lastResult back at its starting value 1.
            QCOMPARE(store.resultText(), QLatin1String(r.text));
            QCOMPARE(store.getGlobalVar()->lastResult, 1);
        }
    }

    void indexInTableFunction()
    {
        const std::array<qint32, 5> table{{1, 2, 4, 9, 16}};
        QCOMPARE(indexInTable(table, 4), 2);
        QCOMPARE(indexInTable(table, 16), 4);
        QCOMPARE(indexInTable(table, 3), -1);
    }

    void registeredWindowPlaces()
    {
        // All three fit the point (30, 150) of a 1920 x 1080 screen scaled per axis: 30 * 2560 /
        // 1920 = 40 and 150 * 1440 / 1080 = 200. The portrait case fits with the reference turned
        // to 1080 x 1920: 30 * 1200 / 1080 = 33.3, cut to 33, and y stays 150.
        QCOMPARE(GlobalTools::registeredWindowPosition(QSize(2560, 1440)), QPoint(40, 200));
        QCOMPARE(GlobalTools::registeredWindowPosition(QSize(1200, 1920)), QPoint(33, 150));
        QCOMPARE(GlobalTools::registeredWindowPosition(QSize(1920, 1080)), QPoint(30, 150));
    }

    void raiseAndPlaceOwnWindows()
    {
        QWidget below, above, placed;
        for (QWidget *w : {&below, &above, &placed}) {
            w->resize(100, 100);
            w->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&placed, hang::kBoundMs));
        // The shared store is used, not one on a test file, because raiseRegisteredWindows() is
        // called without a record and must find the handles entered here.
        const std::shared_ptr<GlobalVar> g = GlobalVarStorage::instance()->getGlobalVar();
        g->maps->windows[1558] = placed.winId();
        g->maps->windows[1560] = below.winId();
        QCOMPARE(GlobalTools::instance().raiseRegisteredWindows(), 0);
        // The default offscreen screen is 800 x 600.
        QTRY_COMPARE_WITH_TIMEOUT(placed.pos(), GlobalTools::registeredWindowPosition(QSize(800, 600)), hang::kBoundMs);
        // A handle that is no window of ours is left alone.
        QCOMPARE(GlobalTools::instance().setWindowTopmost(0x7fffffff), 0);
    }

    void autoRunEntry()
    {
        GlobalTools &tools = GlobalTools::instance();
        QVERIFY(!tools.isAutoRun());
        const QString program = QCoreApplication::applicationFilePath();
        tools.setAutoRun(1);
        QVERIFY(tools.isAutoRun());
        QCOMPARE(platform::autostartCommand(QStringLiteral("Vimbly")), QLatin1Char('"') + program + QLatin1Char('"'));
        // Mode 2 adds one argument, quoted separately from the program. Its spelling is compared
        // letter by letter, so it must stay the same here and where the entry is written.
        tools.setAutoRun(2);
        QCOMPARE(platform::autostartCommand(QStringLiteral("Vimbly")),
                 QLatin1Char('"') + program + QStringLiteral("\" \"-slient\""));
        tools.setAutoRun(0);
        QVERIFY(!tools.isAutoRun());
        // Switching off keeps the entry file and empties its command, so isAutoRun() has to go by
        // the command and not by the file's existence.
        const QString entry = fileText(platform::autostartEntryPath(QStringLiteral("Vimbly")));
        QVERIFY2(entry.startsWith(QStringLiteral("[Desktop Entry]\n")), qPrintable(entry));
        QVERIFY(entry.contains(QStringLiteral("\nExec=\n")));
    }

    void autostartQuoting()
    {
        // Characters the format treats specially are escaped; a line break cannot add a key.
        QVERIFY(platform::setAutostartEntry(QStringLiteral("quoting"), QStringLiteral("/opt/a b/c\"$`\\%x"),
                                            {QStringLiteral("one\nHidden=true")}));
        // In the result a backslash stands before the quote, the dollar sign, the backtick and the
        // backslash, and the percent sign is doubled. The space needs nothing inside the quotes,
        // and the line break is dropped, which joins "one" and "Hidden=true" into one argument.
        QCOMPARE(platform::autostartCommand(QStringLiteral("quoting")),
                 QStringLiteral("\"/opt/a b/c\\\"\\$\\`\\\\%%x\" \"oneHidden=true\""));
    }

    void keepDisplayAwakeState()
    {
        GlobalTools &tools = GlobalTools::instance();
        // Each call returns the state that held before it, so the value set by the first call
        // appears in the second. The first line therefore needs the display setting untouched by
        // earlier tests.
        QCOMPARE(tools.keepDisplayAwake(true), 0x80000000u);
        QCOMPARE(tools.keepDisplayAwake(false), 0x80000003u);
        QCOMPARE(tools.keepDisplayAwake(false), 0x80000000u);
    }

    void centredPlacement()
    {
        QWidget w;
        w.move(30, 40);
        w.resize(10, 10);
        const CentredPlacement p = WidgetPlacement(&w).centredPosition(200, 100);
        QCOMPARE(p.x, 30);
        QCOMPARE(p.y, 40);
        QCOMPARE(p.screen, 0);
        // Half the screen less half the size given, on the 800 x 600 screen: 800 / 2 - 200 / 2 =
        // 300 and 600 / 2 - 100 / 2 = 250. The widget's own 10 x 10 size plays no part.
        QCOMPARE(p.centreX, 400 - 100);
        QCOMPARE(p.centreY, 300 - 50);
        CentredPlacement kept;
        kept.x = 7;
        kept.y = 8;
        kept.screen = 9;
        // Without a widget the position and screen come from the placement passed in, and only the
        // centre is worked out anew. Odd sizes are halved in whole numbers, 201 to 100 and 101 to
        // 50, so the centre equals the one above.
        const CentredPlacement q = WidgetPlacement().centredPosition(201, 101, kept);
        QCOMPARE(q.x, 7);
        QCOMPARE(q.screen, 9);
        QCOMPARE(q.centreX, 400 - 100);
        QCOMPARE(q.centreY, 300 - 50);
    }
};

// The widget tests need the QApplication this macro creates. Nothing here selects the platform,
// yet the checks expect an offscreen screen of 800 x 600, so the run has to provide it.
QTEST_MAIN(TestGlobalVarStorage)
#include "tst_globalvarstorage.moc"
