// Which name-service configurations let the account list be read whole: only
// the local files (and systemd's own accounts) for passwd and group.
#include "platform/ownfile.h"

#include <QtTest>

// Feeds accountsAreLocal() the text of a name-service configuration and checks its yes or no, one
// table row at a time. A single foreign source for either passwd or group is enough for a no.
class TestAccountSources : public QObject {
    Q_OBJECT
private slots:
    void accountsAreLocal_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("local");
        // The nis entry belongs to netgroup, which has no say in the answer.
        QTest::newRow("Debian's default") << QByteArray("passwd:         files systemd\ngroup:          files systemd\n"
                                                         "shadow:         files systemd\nnetgroup:       nis\n")
                                          << true;
        QTest::newRow("files alone, tabs, no space after the colon")
            << QByteArray("passwd:files\ngroup:\tfiles\n") << true;
        // Bracketed actions are not sources, with or without spaces inside the brackets.
        QTest::newRow("actions between the sources")
            << QByteArray("passwd: files [NOTFOUND=return] systemd\ngroup: files [ SUCCESS=merge ] systemd\n") << true;
        QTest::newRow("a source only in a comment") << QByteArray("# passwd: files ldap\npasswd: files # sss\n") << true;
        QTest::newRow("no passwd or group line") << QByteArray("hosts: files dns\n") << true;
        QTest::newRow("no configuration") << QByteArray("") << true;
        // A null array must give false, although text without passwd and group lines gives true.
        QTest::newRow("unreadable") << QByteArray() << false;
        QTest::newRow("ldap for passwd") << QByteArray("passwd: files ldap\ngroup: files\n") << false;
        QTest::newRow("sss for group only") << QByteArray("passwd: files systemd\ngroup: files\tsss\n") << false;
        QTest::newRow("compat") << QByteArray("passwd: compat\ngroup: compat\n") << false;
        // An action is skipped without ending the line, so the nis behind it still counts.
        QTest::newRow("nis after an action") << QByteArray("group: files [NOTFOUND=continue] nis\n") << false;
        // The last source must be read even when no newline closes the line.
        QTest::newRow("winbind on a line without end") << QByteArray("passwd: files\ngroup: files winbind") << false;
    }
    void accountsAreLocal()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, local);
        QCOMPARE(platform::accountsAreLocal(text), local);
    }
};

QTEST_GUILESS_MAIN(TestAccountSources)
#include "tst_accountsources.moc"
