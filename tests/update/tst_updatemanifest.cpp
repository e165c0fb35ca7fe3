// The update's pure functions: reading the service's reply, which addresses
// may be used, the check's form body, the release text, the digest check and
// byte-range headers.
#include "update/httprange.h"
#include "update/updatemanifest.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

// Lets the status be stored in a QVariant, which the data table columns and QFETCH need. It has to
// stand at global scope and before its first use in a column.
Q_DECLARE_METATYPE(UpdateManifest::Status)

class TestUpdateManifest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a reply body and the three values read from it. Status tells only whether the
    // reply could be read and was not refused; a version that makes no sense still leaves it Ok.
    void manifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<UpdateManifest::Status>("status");
        QTest::addColumn<bool>("needUpdate");
        QTest::addColumn<qint64>("version");

        const auto Ok = UpdateManifest::Ok;
        QTest::newRow("offer") << QByteArray("{\"code\":0,\"needUpdate\":true,\"versionCode\":\"442\"}") << Ok << true
                               << qint64(442);
        QTest::newRow("version as a number") << QByteArray("{\"code\":0,\"needUpdate\":true,\"versionCode\":442}")
                                             << Ok << true << qint64(442);
        // Blanks around the digits are dropped, so " 443 " reads as 443.
        QTest::newRow("version with blanks") << QByteArray("{\"needUpdate\":true,\"versionCode\":\" 443 \"}") << Ok
                                             << true << qint64(443);
        // A version that is not a whole number becomes 0 and is never read in part: neither the 4
        // of "4.4.2" nor the 442 of 442.5 in the next row is kept.
        QTest::newRow("version not a number") << QByteArray("{\"needUpdate\":true,\"versionCode\":\"4.4.2\"}") << Ok
                                              << true << qint64(0);
        QTest::newRow("version fraction") << QByteArray("{\"needUpdate\":true,\"versionCode\":442.5}") << Ok << true
                                          << qint64(0);
        QTest::newRow("version an object") << QByteArray("{\"needUpdate\":true,\"versionCode\":{}}") << Ok << true
                                           << qint64(0);
        QTest::newRow("no code reads as 0") << QByteArray("{\"needUpdate\":false}") << Ok << false << qint64(0);
        QTest::newRow("code as text") << QByteArray("{\"code\":\"0\",\"needUpdate\":true}") << Ok << true << qint64(0);
        // A code that is not a number counts as 0, the same as a missing one. "7" further down
        // does convert, and being other than 0 it refuses the reply.
        QTest::newRow("code not numeric") << QByteArray("{\"code\":\"x\",\"needUpdate\":true}") << Ok << true
                                          << qint64(0);
        QTest::newRow("no needUpdate") << QByteArray("{\"code\":0,\"versionCode\":\"442\"}") << Ok << false
                                       << qint64(442);
        // Only a JSON boolean counts as true; the text "true" is read as false, so no update is
        // offered.
        QTest::newRow("needUpdate as text") << QByteArray("{\"needUpdate\":\"true\"}") << Ok << false << qint64(0);
        // A refused reply keeps its other fields, here needUpdate as true, so status has to be
        // looked at before needUpdate.
        QTest::newRow("refused") << QByteArray("{\"code\":3,\"needUpdate\":true}") << UpdateManifest::Refused
                                 << true << qint64(0);
        QTest::newRow("refused as text") << QByteArray("{\"code\":\"7\"}") << UpdateManifest::Refused << false
                                         << qint64(0);
        // This is valid JSON with the wrong root, which is told apart from text that does not
        // parse at all.
        QTest::newRow("array") << QByteArray("[]") << UpdateManifest::NotObject << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << UpdateManifest::NotJson << false << qint64(0);
        QTest::newRow("html") << QByteArray("<html>502</html>") << UpdateManifest::NotJson << false << qint64(0);
        QTest::newRow("cut") << QByteArray("{\"code\":0,\"needUpd") << UpdateManifest::NotJson << false
                             << qint64(0);
        // A repeated key rejects the whole reply rather than picking one of the two values.
        // needUpdate then stays false although the body says true.
        QTest::newRow("a key twice") << QByteArray("{\"packageUrl\":[\"x\"],\"needUpdate\":true,\"packageUrl\":\"y\"}")
                                     << UpdateManifest::NotJson << false << qint64(0);
        // The body is well-formed, so size alone rejects it: the 24 characters before the filling
        // and the 2 after it take it 26 bytes over kMaxManifestBytes.
        QTest::newRow("too large") << (QByteArray("{\"needUpdate\":true,\"x\":\"") + QByteArray(kMaxManifestBytes, 'a')
                                       + "\"}")
                                   << UpdateManifest::NotJson << false << qint64(0);
    }
    void manifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(UpdateManifest::Status, status);
        QFETCH(bool, needUpdate);
        QFETCH(qint64, version);
        // All three values are compared for failed replies too, so a reply that does not parse has
        // to leave needUpdate false and the version 0.
        const UpdateManifest m = parseUpdateManifest(body);
        QCOMPARE(m.status, status);
        QCOMPARE(m.needUpdate, needUpdate);
        QCOMPARE(m.versionCode, version);
    }

    // The address is trimmed: the doubled backslash makes a JSON line-break escape, so the value
    // ends in a blank and a real line break. The digest keeps its mixed case, and the release text
    // stays percent-encoded, since decoding it is the work of releaseText().
    void manifestTextFields()
    {
        const UpdateManifest m = parseUpdateManifest(
            "{\"packageUrl\":\"  https://updates.example/p.exe \\n\",\"md5Code\":\"0123456789abcdef0123456789ABCDEF\","
            "\"updateInfo\":\"New%20version\",\"force_update\":true}");
        QCOMPARE(m.packageUrl, QStringLiteral("https://updates.example/p.exe"));
        QCOMPARE(m.md5Code, QStringLiteral("0123456789abcdef0123456789ABCDEF"));
        QCOMPARE(m.updateInfo, QStringLiteral("New%20version"));
        QVERIFY(m.forceUpdate);
    }

    // https is accepted for names and numeric addresses alike, plain http only for the local
    // machine, and other schemes not at all.
    void allowedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example/app_update.php" << true;
        // QUrl turns the scheme into lower case when it parses, so the upper-case form is the same
        // address.
        QTest::newRow("https upper case") << "HTTPS://updates.example/app_update.php" << true;
        QTest::newRow("https with port") << "https://192.0.2.7:8443/app_update.php" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/app_update.php" << true;
        QTest::newRow("http loopback range") << "http://127.0.0.2/app_update.php" << true;
        QTest::newRow("http localhost") << "http://localhost/app_update.php" << true;
        // QUrl hands out an IPv6 host without its square brackets, so the loopback comparison has
        // to work on the bare form.
        QTest::newRow("http ipv6 loopback") << "http://[::1]:80/app_update.php" << true;
        QTest::newRow("http lan") << "http://192.0.2.7/app_update.php" << false;
        QTest::newRow("http name") << "http://updates.example/app_update.php" << false;
        // The host only begins like the loopback address and is an ordinary name, so a comparison
        // of the first characters would wrongly accept it.
        QTest::newRow("http loopback-looking name") << "http://127.0.0.1.example/x" << false;
        QTest::newRow("file") << "file:///tmp/x.exe" << false;
        QTest::newRow("ftp") << "ftp://updates.example/x.exe" << false;
        QTest::newRow("data") << "data:text/plain,hello" << false;
        // The scheme is right but the host is empty, which is enough to refuse it.
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "/app_update.php" << false;
    }
    void allowedUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedUpdateUrl(QUrl(url)), allowed);
    }

    // The body is compared byte for byte, so the order of the three fields counts too. An address
    // loses its colons and goes to upper case: 0a:1b:2c:3d:4e:5f becomes 0A1B2C3D4E5F, and so does
    // the form without colons.
    void checkBody_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("address") << "0a:1b:2c:3d:4e:5f"
                                 << QByteArray("app_key=K3y&version_code=441&mac_address=0A1B2C3D4E5F");
        QTest::newRow("digits already") << "0a1b2c3d4e5f"
                                        << QByteArray("app_key=K3y&version_code=441&mac_address=0A1B2C3D4E5F");
        // A text that is not an address is sent whole instead of being stripped to its hex digits,
        // and its blank is encoded as %20, not as a plus sign.
        QTest::newRow("unknown") << "UNKNOWN MAC"
                                 << QByteArray("app_key=K3y&version_code=441&mac_address=UNKNOWN%20MAC");
    }
    void checkBody()
    {
        QFETCH(QString, mac);
        QFETCH(QByteArray, body);
        QCOMPARE(buildCheckBody(QStringLiteral("K3y"), QStringLiteral("441"), mac), body);
    }

    void releaseTextDecodesEscapes_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("spaces") << "Bug%20fixes%20and%20more" << "Bug fixes and more";
        QTest::newRow("utf-8 escapes") << "%E6%9B%B4%E6%96%B0" << QString::fromUtf8("更新");
        QTest::newRow("plain utf-8") << QString::fromUtf8("Écran partagé") << QString::fromUtf8("Écran partagé");
        // A percent sign is decoded only when two hex digits follow. Here a blank follows, and in
        // the next two rows there is nothing or a single digit, so the text stays as it was sent.
        QTest::newRow("lone percent") << "100% faster" << "100% faster";
        QTest::newRow("percent at the end") << "50%" << "50%";
        QTest::newRow("half an escape") << "a%4" << "a%4";
        // Three escapes make one character, so the bytes have to be collected first and read as
        // UTF-8 together; converting them one at a time would give three wrong characters.
        QTest::newRow("lower-case escape") << "%e2%82%ac" << QString::fromUtf8("€");
        // Decoding is the only change made: tags pass through and escaped ones are unescaped, so
        // the result can hold markup.
        QTest::newRow("html kept") << "<b>New</b>%3Cbr%3E" << "<b>New</b><br>";
    }
    void releaseTextDecodesEscapes()
    {
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        QCOMPARE(releaseText(sent), shown);
    }

    // The digest is computed from the same word that digest() writes into its file, so the two
    // have to be changed together. Case does not matter, but length does: 31 characters fail, and
    // so do 32 when the last is a g.
    void digest_data()
    {
        const QByteArray md5 = QCryptographicHash::hash("installer", QCryptographicHash::Md5).toHex();
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << QString::fromLatin1(md5) << true;
        QTest::newRow("upper case") << QString::fromLatin1(md5).toUpper() << true;
        QTest::newRow("other") << QStringLiteral("0123456789abcdef0123456789abcdef") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("short") << QString::fromLatin1(md5.left(31)) << false;
        // The leading blank is not trimmed away, so an expected digest has to arrive already
        // clean.
        QTest::newRow("padded") << QString::fromLatin1(" " + md5) << false;
        QTest::newRow("not hex") << QString::fromLatin1(md5.left(31) + "g") << false;
    }
    void digest()
    {
        QFETCH(QString, expected);
        QFETCH(bool, matches);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pkg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("installer");
        // Closing flushes the buffered bytes. Without it fileMd5Hex() could open the path and read
        // an empty file.
        f.close();
        QCOMPARE(digestMatches(fileMd5Hex(path), expected), matches);
    }

    // A file that cannot be opened gives an empty digest, and an empty digest matches nothing, so
    // a missing package cannot pass as a good one.
    void digestOfMissingFileNeverMatches()
    {
        QVERIFY(fileMd5Hex(QStringLiteral("/nonexistent/pkg")).isEmpty());
        QVERIFY(!digestMatches(QByteArray(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
    }

    // The last position is inclusive, so a 5000-byte file ends at 4999, and 0-0/1 is a single
    // byte. Unusable values are reported by a first of -1.
    void contentRange_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("total");
        QTest::newRow("range") << QByteArray("bytes 1000-4999/5000") << qint64(1000) << qint64(4999) << qint64(5000);
        QTest::newRow("from 0") << QByteArray("bytes 0-0/1") << qint64(0) << qint64(0) << qint64(1);
        // A star stands for a total the server does not know. The range itself is still valid, and
        // only the total becomes -1.
        QTest::newRow("unknown total") << QByteArray("bytes 10-19/*") << qint64(10) << qint64(19) << qint64(-1);
        QTest::newRow("blanks") << QByteArray("  Bytes 5 - 9 / 10 ") << qint64(5) << qint64(9) << qint64(10);
        // These positions do not fit into 32 bits, so a plain int anywhere in the parsing would
        // break this row.
        QTest::newRow("large") << QByteArray("bytes 3000000000-3999999999/4000000000") << qint64(3000000000LL)
                               << qint64(3999999999LL) << qint64(4000000000LL);
        // This form names a size but no range, so there is nothing to resume from and it counts as
        // unusable.
        QTest::newRow("unsatisfied") << QByteArray("bytes */5000") << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("backwards") << QByteArray("bytes 9-5/10") << qint64(-1) << qint64(-1) << qint64(-1);
        // With a total of 10 the highest position is 9, so a last of 10 lies one past the end.
        QTest::newRow("past the total") << QByteArray("bytes 0-10/10") << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("negative") << QByteArray("bytes -5-9/10") << qint64(-1) << qint64(-1) << qint64(-1);
        QTest::newRow("other unit") << QByteArray("items 0-1/2") << qint64(-1) << qint64(-1) << qint64(-1);
        // Twenty digits exceed what a qint64 can hold; the value has to be refused, not wrapped
        // into some other position.
        QTest::newRow("overflowing") << QByteArray("bytes 99999999999999999999-1/2") << qint64(-1) << qint64(-1)
                                     << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(-1) << qint64(-1);
    }
    void contentRange()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(qint64, total);
        const ContentRange r = parseContentRange(value);
        QCOMPARE(r.first, first);
        // For an unusable header only first is compared, so the last and total of those rows are
        // mere fillers.
        if (first >= 0) {
            QCOMPARE(r.last, last);
            QCOMPARE(r.total, total);
        }
    }
};

// These functions need no window, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "tst_updatemanifest.moc"
