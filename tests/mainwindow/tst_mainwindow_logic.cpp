// The main window's logic without widgets: every setting with its key and
// default, the connect-history store and its stored form, the page rules of
// the device pages and the log-folder gesture.
#include "app/settings.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/IPConnectHistoryListView.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "platform/paths.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <functional>

// Runs as a Qt Test program on a plain core application: each private slot is a test, and one
// whose name ends in _data fills the table for the test it is named after. The settings tables
// carry the readers and writers themselves as columns, so their three std::function signatures
// must be registered as metatypes. The settings and history-store tests share state on disk, two
// ini files that init() deletes before each test and each table row, so no test leans on the order
// of the others. The remaining tests feed fixed input to static or free functions, or to a local
// object, and compare the results.
Q_DECLARE_METATYPE(std::function<QString()>)
Q_DECLARE_METATYPE(std::function<void()>)
Q_DECLARE_METATYPE(std::function<int()>)

namespace {
// Puts exact bytes in place of the whole file, past the code under test. A failed QVERIFY leaves
// only this helper; the calling test is marked failed but runs on.
void writeRaw(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes are flushed as f goes out of scope, so the caller's next read finds them.
    f.write(content);
}
// A file that cannot be opened gives an empty array, so the caller's search for a key in it fails
// with a normal test message.
QByteArray readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstMainWindowLogic : public QObject {
    Q_OBJECT
private slots:
    void init();
    void settingsDefaults_data();
    void settingsDefaults();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void handWrittenValues();
    void historyStore();
    void historyParse_data();
    void historyParse();
    void historyPrefixNewestFirst();
    void historyFileAndReload();
    void pageRules();
    void entryRules();
    void logGesture();
};

// Qt Test calls this before every test and every data row. A file that is not there makes remove()
// return false, which is ignored.
void TstMainWindowLogic::init()
{
    QFile::remove(platform::settingsIniPath());
    QFile::remove(platform::nortaviaIniPath());
}

void TstMainWindowLogic::settingsDefaults_data()
{
    using Read = std::function<QString()>;
    QTest::addColumn<Read>("read");
    QTest::addColumn<QString>("expected");
    // Wraps an int reader so that numeric and text settings share one column: a reader returning
    // 100 yields "100". The explicit Read type matters, since a cell must have exactly its
    // column's type and a bare function pointer would not match.
    auto num = [](int (*f)()) { return Read([f] { return QString::number(f()); }); };
    QTest::newRow("/other/volume") << num(readVolumeSetting) << "100";
    QTest::newRow("HardwareEncode") << num(readHardwareEncode) << "1";
    QTest::newRow("invate_cast_auto_accept") << num(readInviteCastAutoAccept) << "1";
    QTest::newRow("extend_screen_enable") << num(readExtendScreenEnable) << "0";
    QTest::newRow("virtual_audio_enable") << num(readVirtualAudioEnable) << "1";
    QTest::newRow("client_name") << Read(readClientName) << "";
    QTest::newRow("/other/CastShortcut") << Read(getCastShortcut) << "Ctrl+E";
    QTest::newRow("/other/PauseCastShortcut") << Read(getPauseCastShortcut) << "Ctrl+P";
}

void TstMainWindowLogic::settingsDefaults()
{
    // init() emptied the data folder.
    QFETCH(std::function<QString()>, read);
    QFETCH(QString, expected);
    QCOMPARE(read(), expected);
}

void TstMainWindowLogic::settingsRoundTrip_data()
{
    // "settings" selects the file at settingsIniPath(), other text the one at nortaviaIniPath().
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored"); // as the file shows it
    QTest::addColumn<int>("readBack");
    using Write = std::function<void()>;
    using Read = std::function<int()>;
    QTest::addColumn<Write>("write");
    QTest::addColumn<Read>("read");
    // Each row writes a value other than the default checked in settingsDefaults(), here 37
    // against 100, so a writer that did nothing would fail.
    QTest::newRow("volume 37") << "settings" << "other/volume" << "37" << 37
                               << Write([] { saveVolumeSetting(37); }) << Read(readVolumeSetting);
    // The general writer, given the key with a leading slash and the value as text, must reach the
    // same entry as saveVolumeSetting().
    QTest::newRow("volume via saveSetting") << "settings" << "other/volume" << "0" << 0
                                            << Write([] { saveSetting("/other/volume", "0"); }) << Read(readVolumeSetting);
    QTest::newRow("hardware off") << "settings" << "HardwareEncode" << "0" << 0
                                  << Write([] { saveHardwareEncode(false); }) << Read(readHardwareEncode);
    QTest::newRow("auto accept off") << "settings" << "invate_cast_auto_accept" << "0" << 0
                                     << Write([] { saveInviteCastAutoAccept(false); }) << Read(readInviteCastAutoAccept);
    QTest::newRow("extend on") << "settings" << "extend_screen_enable" << "1" << 1
                               << Write([] { saveExtendScreenEnable(true); }) << Read(readExtendScreenEnable);
    QTest::newRow("virtual audio off") << "settings" << "virtual_audio_enable" << "0" << 0
                                       << Write([] { saveVirtualAudioEnable(false); }) << Read(readVirtualAudioEnable);
}

// Checks one write three ways: through the reader, in the raw text of the file, and by the file's
// permissions.
void TstMainWindowLogic::settingsRoundTrip()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, readBack);
    QFETCH(std::function<void()>, write);
    QFETCH(std::function<int()>, read);
    write();
    // The next read sees it, without a restart; the file holds a plain number.
    QCOMPARE(read(), readBack);
    const QString path = file == "settings" ? platform::settingsIniPath() : platform::nortaviaIniPath();
    const QByteArray text = readRaw(path);
    // "other/volume" splits into section "other" and name "volume". "HardwareEncode" has no slash,
    // so the group is empty, the name is the whole key, and no section is looked for.
    const QString group = key.contains('/') ? key.section('/', 0, 0) : QString();
    const QString name = key.section('/', -1);
    QVERIFY2(text.contains((name + "=" + stored).toUtf8()), text.constData());
    if (!group.isEmpty())
        QVERIFY(text.contains(("[" + group + "]").toUtf8()));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    // Exactly read and write for the owner, nothing for group or others. The mask drops the
    // separate flags Qt reports for the current user, which would otherwise upset the comparison.
    QCOMPARE(QFile::permissions(path) & (owner | others), QFile::ReadOwner | QFile::WriteOwner);
}

void TstMainWindowLogic::handWrittenValues()
{
    // QSettings keeps keys without a group under [General] in an ini file.
    writeRaw(platform::settingsIniPath(), "[General]\ninvate_cast_auto_accept=true\n");
    // The text yields 0 and not the default of 1, so the default does not stand in for an
    // unreadable number.
    QCOMPARE(readInviteCastAutoAccept(), 0); // not a number
    writeRaw(platform::nortaviaIniPath(), "[other]\nCastShortcut=\nPauseCastShortcut=Ctrl+Alt+P\n");
    QCOMPARE(getCastShortcut(), QStringLiteral("Ctrl+E")); // present but empty
    QCOMPARE(getPauseCastShortcut(), QStringLiteral("Ctrl+Alt+P"));
    // The name has a letter outside ASCII, which must survive being written and read.
    saveClientName(QStringLiteral("Büro 3"));
    QCOMPARE(readClientName(), QStringLiteral("Büro 3"));
    QCOMPARE(getPauseCastShortcut(), QStringLiteral("Ctrl+Alt+P")); // the other keys stay
}

void TstMainWindowLogic::historyStore()
{
    IPConnectDataHelper store;
    QVERIFY(store.getList().isEmpty());
    // Six different addresses against a limit of five: the sixth add pushes out 192.0.2.1.
    for (int i = 1; i <= 6; ++i)
        store.add(QStringLiteral("192.0.2.%1").arg(i), QStringLiteral("Room %1").arg(i));
    QList<IPConnectData> list = store.getList();
    QCOMPARE(list.size(), 5);
    QCOMPARE(list.first().ip, QStringLiteral("192.0.2.2")); // the oldest went
    QCOMPARE(list.last().ip, QStringLiteral("192.0.2.6"));
    // Times are milliseconds since the epoch; a minute of slack allows for a slow machine.
    QVERIFY(qAbs(list.last().time - QDateTime::currentMSecsSinceEpoch()) < 60000);
    // add() has already stored the list; no separate save is called.
    QCOMPARE(IPConnectDataHelper::parseRecords(store.readSetting()).size(), 5);

    // A known address moves to the end with its new name; the list does not grow.
    store.add(QStringLiteral("192.0.2.3"), QStringLiteral("Hall"));
    // The order is now .2, .4, .5, .6, .3.
    list = store.getList();
    QCOMPARE(list.size(), 5);
    QCOMPARE(list.last().ip, QStringLiteral("192.0.2.3"));
    QCOMPARE(list.last().name, QStringLiteral("Hall"));
    QCOMPARE(list.at(0).ip, QStringLiteral("192.0.2.2"));
    QCOMPARE(list.at(1).ip, QStringLiteral("192.0.2.4"));

    // Eight stored by another hand stay eight: each store drops one and adds one.
    QString eight;
    for (int i = 1; i <= 8; ++i)
        eight += (i == 1 ? QString() : QStringLiteral("^")) + QStringLiteral("192.0.2.%1&&%1").arg(i);
    // The parsed text takes the place of the five records held so far.
    store.parseString(eight);
    QCOMPARE(store.getList().size(), 8);
    // A new address on a full list: .1 goes and .99 is appended, so the size stays 8 and .2 comes
    // first.
    store.add(QStringLiteral("192.0.2.99"), QString());
    QCOMPARE(store.getList().size(), 8);
    QCOMPARE(store.getList().first().ip, QStringLiteral("192.0.2.2"));
}

void TstMainWindowLogic::historyParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records"); // "ip|name|time"
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("two, one nameless") << "192.0.2.7&Room A&11^192.0.2.9&&22"
                                       << QStringList{"192.0.2.7|Room A|11", "192.0.2.9||22"};
    // A record needs three fields; with fewer it is dropped whole.
    QTest::newRow("two fields only") << "192.0.2.7&Room A" << QStringList();
    // An unreadable time becomes 0 and the record is kept.
    QTest::newRow("time not a number") << "192.0.2.7&Room A&soon" << QStringList{"192.0.2.7|Room A|0"};
    QTest::newRow("extra fields ignored") << "192.0.2.7&A&5&x&y" << QStringList{"192.0.2.7|A|5"};
    QTest::newRow("bad part skipped") << "junk^192.0.2.8&B&6^^" << QStringList{"192.0.2.8|B|6"};
    // Separators are split off before the escapes are decoded; the other way round, %26 would turn
    // into a field break.
    QTest::newRow("escaped separators") << "192.0.2.7&A%26B%5EC%25&9" << QStringList{"192.0.2.7|A&B^C%|9"};
    QTest::newRow("lone percent kept") << "192.0.2.7&100% sure&9" << QStringList{"192.0.2.7|100% sure|9"};
}

void TstMainWindowLogic::historyParse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, records);
    QStringList got;
    // Flattening each record to one string lets a single comparison check count, order and all
    // three fields.
    for (const IPConnectData &d : IPConnectDataHelper::parseRecords(text))
        got << QStringLiteral("%1|%2|%3").arg(d.ip, d.name).arg(d.time);
    QCOMPARE(got, records);
}

void TstMainWindowLogic::historyFileAndReload()
{
    // Names with the separators survive a round trip through the file and
    // cannot plant a record of their own.
    IPConnectDataHelper store;
    store.add(QStringLiteral("192.0.2.7"), QStringLiteral("A&B"));
    store.add(QStringLiteral("192.0.2.8"), QStringLiteral("x^6.6.6.6&evil&1"));
    store.add(QStringLiteral("192.0.2.9"), QStringLiteral("Room 5"));
    // Reads the entry through a QSettings of its own, to see the stored text and not the helper's
    // list.
    const QString stored = QSettings(platform::nortaviaIniPath(), QSettings::IniFormat).value("other/ipConnectData").toString();
    QVERIFY2(stored.startsWith("192.0.2.7&A%26B&"), qPrintable(stored));
    QVERIFY(stored.contains("^192.0.2.9&Room 5&")); // plain names stored as they are
    IPConnectDataHelper again;                      // loads at construction
    const QList<IPConnectData> list = again.getList();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).name, QStringLiteral("A&B"));
    QCOMPARE(list.at(1).name, QStringLiteral("x^6.6.6.6&evil&1"));
    // Writing the reloaded list again gives the identical text, times included.
    QCOMPARE(IPConnectDataHelper::list2String(list), stored);
}

void TstMainWindowLogic::historyPrefixNewestFirst()
{
    // Stored order is oldest first, with times 1 to 6; matching() returns the reverse.
    const QList<IPConnectData> list = IPConnectDataHelper::parseRecords(
        "192.0.2.7&A&1^127.0.0.4&B&2^192.0.2.70&C&3^127.0.0.51&D&4^192.0.2.9&&5^192.0.2.8&E&6");
    QCOMPARE(list.size(), 6);
    auto ips = [](const QList<IPConnectData> &l) {
        QStringList out;
        for (const IPConnectData &d : l)
            out << d.ip;
        return out;
    };
    // An empty prefix matches every record. The extra parentheses keep the commas in the braces
    // from splitting the macro's arguments.
    QCOMPARE(ips(IPConnectHistoryListView::matching(list, QString())),
             (QStringList{"192.0.2.8", "192.0.2.9", "127.0.0.51", "192.0.2.70", "127.0.0.4", "192.0.2.7"}));
    QCOMPARE(ips(IPConnectHistoryListView::matching(list, "192.0.2")),
             (QStringList{"192.0.2.8", "192.0.2.9", "192.0.2.70", "192.0.2.7"}));
    // The prefix is compared as text, not as a whole address, so .70 matches as well as .7.
    QCOMPARE(ips(IPConnectHistoryListView::matching(list, "192.0.2.7")), (QStringList{"192.0.2.70", "192.0.2.7"}));
    QVERIFY(IPConnectHistoryListView::matching(list, "172.").isEmpty());
}

void TstMainWindowLogic::pageRules()
{
    using namespace devicepages;
    // A batch moves only the not-found page, to the device list; an empty result moves only the
    // device list, back to not-found. The connected and loading pages stay put and show no popup.
    const struct {
        int page, afterBatch, afterEmpty;
        bool popup;
    } rows[] = {
        {PageNotFound, PageDevices, PageNotFound, true},
        {PageDevices, PageDevices, PageNotFound, true},
        {PageConnected, PageConnected, PageConnected, false},
        {PageLoading, PageLoading, PageLoading, false},
    };
    for (const auto &r : rows) {
        QCOMPARE(pageAfterBatch(r.page), r.afterBatch);
        QCOMPARE(pageAfterEmpty(r.page), r.afterEmpty);
        QCOMPARE(historyPopupOnPage(r.page), r.popup);
    }
    QCOMPARE(historyPopupPosition(1.0f), QPoint(308, 556));
    // The margin of 10 is added after scaling, and the result is cut, not rounded: 714.88 + 10 =
    // 724.88 gives 724. The float divisor matters, as integer division would make the scale 1.
    QCOMPARE(historyPopupPosition(1126 / 860.0f), QPoint(400, 724)); // 298 x 1.3093 + 10, 546 x 1.3093 + 10
}

void TstMainWindowLogic::entryRules()
{
    using namespace devicepages;
    // Text not yet in capitals is to be replaced, and the history is not asked for in that step;
    // only the capitals "ABC" below ask for it.
    TextStep s = textChanged("abc");
    QVERIFY(s.replace && s.hideError && !s.askHistory);
    QCOMPARE(s.upperCased, QStringLiteral("ABC"));
    s = textChanged("ABC");
    QVERIFY(!s.replace && s.hideError && s.askHistory);
    s = textChanged("");
    QVERIFY(!s.replace && !s.hideError && s.askHistory); // an empty field asks for every address
    // Emptiness is tested before the flag, so an empty text gives the error either way; the flag
    // decides only for text that is there.
    QCOMPARE(submitAction("", false), Submit::ShowEmptyError);
    QCOMPARE(submitAction("", true), Submit::ShowEmptyError);
    QCOMPARE(submitAction("192.0.2.7", true), Submit::Ignore);
    QCOMPARE(submitAction("192.0.2.7", false), Submit::Send);
    // The user's moves into the field open the popup; the program's focus does not.
    const struct {
        Qt::FocusReason reason;
        bool opens;
    } focusRows[] = {
        {Qt::MouseFocusReason, true},         {Qt::TabFocusReason, true},       {Qt::BacktabFocusReason, true},
        {Qt::ShortcutFocusReason, true},      {Qt::OtherFocusReason, false},    {Qt::ActiveWindowFocusReason, false},
        {Qt::PopupFocusReason, false},        {Qt::MenuBarFocusReason, false},
    };
    for (const auto &r : focusRows)
        QVERIFY2(focusOpensHistory(r.reason) == r.opens, qPrintable(QString::number(r.reason)));
}

void TstMainWindowLogic::logGesture()
{
    // Eleven presses each within 500 ms of the previous one open the folder
    // once (the first of a series counts 0); a pause of 500 ms restarts.
    LogGesture g;
    int opened = 0;
    qint64 t = 100000;
    opened += g.press(t); // the process's first press counts 1
    // t advances before each call, so these nine presses come 100 ms apart and bring the count to
    // ten.
    for (int i = 0; i < 9; ++i)
        opened += g.press(t += 100);
    QCOMPARE(opened, 1); // ten quick presses at the start of the process
    // The loop below adds nothing for its first press, so that press comes exactly 500 ms after
    // the last one and starts a new series at 0. The nine that follow at 499 ms, the longest gap
    // still in a series, reach only 9.
    t += 500;
    opened = 0;
    for (int i = 0; i < 10; ++i)
        opened += g.press(t += (i == 0 ? 0 : 499));
    QCOMPARE(opened, 0); // ten after a pause: not yet
    opened += g.press(t += 499);
    QCOMPARE(opened, 1); // the eleventh
    opened = 0;
    // The first four presses still belong to the series that has just opened the folder and must
    // not open it again. From then on each pause restarts at 0 and four quick presses reach 4, far
    // short of 10.
    for (int i = 0; i < 30; ++i)
        opened += g.press(t += (i % 5 == 4 ? 500 : 100)); // every fifth gap is a pause
    QCOMPARE(opened, 0);
}

// The moc output is included below because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TstMainWindowLogic)
#include "tst_mainwindow_logic.moc"
