// The desktop shortcut written as a freedesktop launcher in the test's own
// home: the file a receiver's name gives, the Exec line read back token by
// token as a launcher reads it, the one-shortcut rule, and names that try to
// leave the desktop folder or add lines to the file.
#include "app/settings.h"
#include "dialogs/desktopshortcut.h"
#include "platform/desktoplink.h"
#include "platform/paths.h"
#include "tests/support/logcapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Splits an Exec value the way a launcher does: the string escapes first,
// then the quoting of each argument; "%%" is a percent sign.
QStringList parseExec(const QString &value)
{
    // The two passes cannot be merged, because a backslash is an escape in both. Inside quotes,
    // four backslashes in the file become two here and a single one in the argument.
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            // An escape that is not n, t, r or s gives the character itself, so a double backslash
            // becomes one.
            unescaped += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('t') ? QChar('\t')
                       : n == QLatin1Char('r') ? QChar('\r') : n == QLatin1Char('s') ? QChar(' ') : n;
        } else {
            unescaped += value.at(i);
        }
    }
    QStringList args;
    QString cur;
    // have tells an empty quoted argument from no argument at all: "" adds an empty string, while
    // a run of spaces adds nothing.
    bool inQuotes = false, have = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
                cur += unescaped.at(++i);
            } else if (c == QLatin1Char('"')) {
                // Only the quoting ends here, not the argument: text that follows without a space
                // is joined to it.
                inQuotes = false;
            } else if (c == QLatin1Char('%') && i + 1 < unescaped.size() && unescaped.at(i + 1) == QLatin1Char('%')) {
                cur += c;
                ++i;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = have = true;
        } else if (c == QLatin1Char(' ')) {
            if (have)
                args << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    // The last argument has no space behind it to end it.
    if (have)
        args << cur;
    return args;
}

// The launcher file as its non-empty lines. value() gives the first match for a key, and count()
// shows whether a key appears more than once, which value() alone would hide.
struct Entry {
    QStringList lines;
    QString value(const QString &key) const
    {
        for (const QString &l : lines) {
            // The equals sign belongs to the match, so a longer key that merely starts with this
            // one is not taken for it.
            if (l.startsWith(key + QLatin1Char('=')))
                return l.mid(key.size() + 1);
        }
        return QString();
    }
    int count(const QString &key) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.startsWith(key + QLatin1Char('=')) ? 1 : 0;
        return n;
    }
};

// A file that cannot be opened gives an entry without lines, so the caller's comparisons fail
// rather than this helper.
Entry readEntry(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return {QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

ReceiverSessionInfo receiver(const QString &name, const QString &ip, const QString &password = QString())
{
    ReceiverSessionInfo r;
    r.name = name;
    r.ip = ip;
    r.password = password;
    return r;
}

// argumentsAndNames() has a local variable of the same name, so it has to call this as ::mode.
StartCommandState mode(int m)
{
    StartCommandState s;
    s.mode = m;
    return s;
}

// Hidden files are listed too, so that a name starting with a dot could not slip past the tests
// unseen.
QStringList desktopFiles()
{
    return QDir(platform::desktopDir()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestDesktopShortcut : public QObject {
    Q_OBJECT
    LogCapture m_log;

private slots:
    // Runs before every test and every data row. Removing the settings file drops the stored
    // shortcut path and the kept passwords, and the mark limits the log counts to the current row.
    void init()
    {
        QDir(platform::desktopDir()).removeRecursively();
        QFile::remove(platform::nortaviaIniPath());
        m_log.mark();
    }

    void roomFive()
    {
        QVERIFY(createShortcutWithInfor(receiver(QStringLiteral("Room 5"), QStringLiteral("192.168.1.20")), mode(2),
                                        false));
        const QString path = platform::desktopDir() + QStringLiteral("/Room 5.desktop");
        QCOMPARE(desktopFiles(), QStringList{"Room 5.desktop"});
        const Entry e = readEntry(path);
        QCOMPARE(e.lines.value(0), QStringLiteral("[Desktop Entry]"));
        QCOMPARE(e.value("Type"), QStringLiteral("Application"));
        QCOMPARE(e.value("Name"), QStringLiteral("Room 5"));
        QCOMPARE(e.value("Comment"), QStringLiteral("Vimbly lnk to share screen"));
        // Mode 2 gives the word TVMirror. The order of the arguments is address, mode word, then
        // the fixed word Shortcut.
        QCOMPARE(parseExec(e.value("Exec")),
                 (QStringList{QCoreApplication::applicationFilePath(), "192.168.1.20", "TVMirror", "Shortcut"}));
        QCOMPARE(e.value("Path"), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        // The path is stored as well as written; the next shortcut needs it to find the one it
        // replaces.
        QCOMPARE(getShortcutPath(), path);
        // Desktops commonly refuse to start a launcher that is not executable.
        QVERIFY(QFile::permissions(path) & QFile::ExeOwner);
    }

    void argumentsAndNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("extend");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("arguments"); // after the program
        const QString ip = QStringLiteral("192.168.1.20");
        // Exactly this name gets "(1)" added. The row below shows that the match minds the case.
        QTest::newRow("Vimbly") << "Vimbly" << "" << 1 << false << "Vimbly(1).desktop"
                                << QStringList{ip, "ShareScreen", "Shortcut"};
        QTest::newRow("vimbly keeps its name") << "vimbly" << "" << 1 << false << "vimbly.desktop"
                                               << QStringList{ip, "ShareScreen", "Shortcut"};
        // Without a name the address becomes the file name.
        QTest::newRow("no name") << "" << "" << 3 << false << "192.168.1.20.desktop"
                                 << QStringList{ip, "ShareExtendScreen", "Shortcut"};
        // The extend flag is looked at before the mode: mode 2 alone would give TVMirror.
        QTest::newRow("extend wins over VU Rodave") << "TV" << "" << 2 << true << "TV.desktop"
                                                    << QStringList{ip, "ShareExtendScreen", "Shortcut"};
        // Modes 0 and 7 both fall back to ShareScreen instead of failing.
        QTest::newRow("mode 0") << "TV" << "" << 0 << false << "TV.desktop" << QStringList{ip, "ShareScreen", "Shortcut"};
        QTest::newRow("odd mode") << "TV" << "" << 7 << false << "TV.desktop"
                                  << QStringList{ip, "ShareScreen", "Shortcut"};
        // The password is kept in the owner's settings, never in the launcher.
        QTest::newRow("password") << "TV" << "AB12" << 1 << false << "TV.desktop"
                                  << QStringList{ip, "ShareScreen", "Shortcut"};
        // These characters are special to a shell, a launcher or an INI file, so this row also
        // tests that the settings give the password back unchanged.
        QTest::newRow("password with quotes and a space") << "TV" << "a\"b $c `d\\e 100%" << 1 << false << "TV.desktop"
                                                          << QStringList{ip, "ShareScreen", "Shortcut"};
        // Each slash becomes an underscore, which gives ".._.._.config_autostart_x", and then the
        // leading dots go. What remains names a plain, visible file in the desktop folder.
        QTest::newRow("../ in the name") << "../../.config/autostart/x" << "" << 1 << false
                                         << "_.._.config_autostart_x.desktop" << QStringList{ip, "ShareScreen", "Shortcut"};
        // Dropping the leading dots leaves nothing, so the address is used as if there were no
        // name.
        QTest::newRow("only dots") << ".." << "" << 1 << false << "192.168.1.20.desktop"
                                   << QStringList{ip, "ShareScreen", "Shortcut"};
        // The newline and both slashes become underscores in the file name. The line counts in the
        // test show that the second part does not become an Exec line of its own.
        QTest::newRow("newline adds no line") << "TV\nExec=/bin/evil" << "" << 1 << false << "TV_Exec=_bin_evil.desktop"
                                              << QStringList{ip, "ShareScreen", "Shortcut"};
        // One underscore for each reserved character, never one for a run: ">|" becomes two.
        QTest::newRow("quotes and reserved") << "A \"B\" <C>|D*?" << "" << 1 << false << "A _B_ _C__D__.desktop"
                                             << QStringList{ip, "ShareScreen", "Shortcut"};
        // The name is cut to 64 characters, and the extension is added after the cut.
        QTest::newRow("long name") << QString(100, QLatin1Char('r')) << "" << 1 << false
                                   << QString(64, QLatin1Char('r')) + ".desktop"
                                   << QStringList{ip, "ShareScreen", "Shortcut"};
    }
    void argumentsAndNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, mode);
        QFETCH(bool, extend);
        QFETCH(QString, file);
        QFETCH(QStringList, arguments);
        QVERIFY(createShortcutWithInfor(receiver(name, QStringLiteral("192.168.1.20"), password), ::mode(mode), extend));
        QCOMPARE(desktopFiles(), QStringList{file});
        const QString path = platform::desktopDir() + QLatin1Char('/') + file;
        const Entry e = readEntry(path);
        // One line per key: nothing a name holds becomes a line of its own.
        for (const char *key : {"Type", "Name", "Exec", "Path", "Comment", "Terminal"})
            QCOMPARE(e.count(QLatin1String(key)), 1);
        // The header, the six keys counted above and one more line. Blank lines do not count,
        // since readEntry() drops them.
        QCOMPARE(e.lines.size(), 8);
        QStringList exec = parseExec(e.value("Exec"));
        // Takes the program off the list, so that what is left can be compared with the row's
        // arguments.
        QCOMPARE(exec.takeFirst(), QCoreApplication::applicationFilePath());
        QCOMPARE(exec, arguments);
        // The password is in no line of the launcher and never logged; it is
        // kept for the address in the owner-only settings, and a shortcut
        // without one clears what was kept.
        QCOMPARE(m_log.count(QStringLiteral("Pin:")), 0);
        QVERIFY(m_log.count(QStringLiteral("parameter: 192.168.1.20")) == 1);
        QVERIFY(QFile::permissions(path) & QFile::ExeOwner);
        // Rows without a password expect an empty text here.
        QCOMPARE(shortcutPassword(QStringLiteral("192.168.1.20")), password);
        // Every string contains the empty string, so the searches below make sense only for a real
        // password.
        if (!password.isEmpty()) {
            for (const QString &line : e.lines)
                QVERIFY2(!line.contains(password), qPrintable(line));
            QVERIFY(m_log.text().indexOf(password) < 0);
            // On Unix, Qt reports the current user's rights next to the owner's, so those two bits
            // are masked out. Any right for the group or for others would still be left over and
            // fail the comparison.
            QCOMPARE(QFile::permissions(platform::nortaviaIniPath()) & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
        }
        // Nothing was written outside the desktop folder.
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/.config/autostart/x.desktop")));
    }

    void onlyTheLastShortcutStays()
    {
        QVERIFY(createShortcutWithInfor(receiver("A", "192.0.2.10"), mode(1), false));
        QVERIFY(createShortcutWithInfor(receiver("B", "192.0.2.11"), mode(1), false));
        // Creating B removed A, which was found by its stored path.
        QCOMPARE(desktopFiles(), QStringList{"B.desktop"});
        // The same name again overwrites the file. The old path and the new one are equal here, so
        // clearing away the old shortcut must not delete the new one.
        QVERIFY(createShortcutWithInfor(receiver("B", "192.0.2.11"), mode(2), false));
        QCOMPARE(desktopFiles(), QStringList{"B.desktop"});
        // Index 2 is the mode word, after the program and the address; it shows that the file has
        // the new content.
        QCOMPARE(parseExec(readEntry(platform::desktopDir() + "/B.desktop").value("Exec")).value(2),
                 QStringLiteral("TVMirror"));
    }

    // The stored path comes from a file the user can edit: only a launcher of
    // ours on the desktop is removed.
    void storedPathElsewhereIsNotRemoved()
    {
        // It has a launcher's extension but lies in the home folder, so the extension alone must
        // not be enough for removal.
        const QString elsewhere = QDir::homePath() + QStringLiteral("/notes.desktop");
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Puts the path where createShortcutWithInfor() looks for the earlier shortcut.
        setShortcutPath(elsewhere);
        QVERIFY(createShortcutWithInfor(receiver("A", "192.0.2.10"), mode(1), false));
        QVERIFY(QFile::exists(elsewhere));
        // The foreign path is replaced by the new one even though its file was left alone.
        QCOMPARE(getShortcutPath(), platform::desktopDir() + QStringLiteral("/A.desktop"));
    }

    // A shortcut that cannot be written keeps the earlier one and its path.
    void failedWriteKeepsTheOldShortcut()
    {
        QVERIFY(createShortcutWithInfor(receiver("A", "192.0.2.10"), mode(1), false));
        // Made after the first shortcut, because init() has removed the desktop folder and mkdir()
        // does not create missing parents.
        QDir(platform::desktopDir()).mkdir(QStringLiteral("B.desktop")); // a folder where the file would go
        QVERIFY(!createShortcutWithInfor(receiver("B", "192.0.2.11"), mode(1), false));
        QVERIFY(QFile::exists(platform::desktopDir() + QStringLiteral("/A.desktop")));
        // The stored path must change only after a successful write. Otherwise A would stay on the
        // desktop with nothing pointing to it.
        QCOMPARE(getShortcutPath(), platform::desktopDir() + QStringLiteral("/A.desktop"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopShortcut)
#include "tst_desktopshortcut.moc"
