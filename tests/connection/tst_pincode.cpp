// PIN codes: the validity tests, six-digit tails, eight-letter addresses and
// the scheme's values taken from the settings.
#include "connection/pincode.h"
#include "platform/paths.h"
#include "tests/support/logcapture.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTest>

namespace {
// With this table A is 0 and Z is 25, so a letter code reads as a plain base-26 number and the
// expected addresses below can be worked out by hand.
const char kPlainTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// 2^32 + 0xC0A80514: "AAAAAAAA" (X = 0) stands for 192.168.5.20.
const quint64 kK8 = 4294967296ULL + 0xC0A80514ULL;

// Replaces the whole scheme in the ini file. An argument passed as {} is an invalid QVariant and
// its key stays absent, so the code under test finds no value for it.
void writeScheme(const QVariant &k6, const QVariant &table, const QVariant &k8)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    // Clears the group first, so that a key left from an earlier call cannot survive when this
    // call omits it.
    ini.remove(QStringLiteral("PinCode"));
    if (k6.isValid())
        ini.setValue(QStringLiteral("PinCode/SixDigitConstant"), k6);
    if (table.isValid())
        ini.setValue(QStringLiteral("PinCode/LetterTable"), table);
    if (k8.isValid())
        ini.setValue(QStringLiteral("PinCode/LetterConstant"), k8);
    // Writes the changes out at once, because the code under test reads the settings right after
    // this returns.
    ini.sync();
}

// Every test that expects fixed results calls this itself, since init() has emptied the scheme
// just before.
void useKnownScheme()
{
    writeScheme(QStringLiteral("100000"), QString::fromLatin1(kPlainTable), QString::number(kK8));
}

QString randomAddress()
{
    QRandomGenerator *g = QRandomGenerator::global();
    // bounded(256) excludes its upper limit, so each part is 0 to 255 without leading zeros and
    // the text can be compared directly with a decoded address.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(g->bounded(256)).arg(g->bounded(256)).arg(g->bounded(256)).arg(g->bounded(256));
}
} // namespace

class TestPinCode : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the settings of the one before.
    void init() { writeScheme({}, {}, {}); }

    void validity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<bool>("letters");
        // An empty text passes both tests, so neither says anything about length; a caller has to
        // check that separately.
        QTest::newRow("empty") << "" << true << true;
        QTest::newRow("six digits") << "123456" << true << false;
        QTest::newRow("digit and letter") << "12a456" << false << false;
        QTest::newRow("capitals") << "ABCDEFGH" << false << true;
        QTest::newRow("lower case") << "abcdefgh" << false << true;
        QTest::newRow("Room1234") << "Room1234" << false << false;
        // The letter test takes the whole character range from A to z, including the few signs
        // between Z and a. The bracket is inside that range; the brace in the last row is just
        // past it.
        QTest::newRow("punctuation between Z and a") << "ABCD[EFG" << false << true;
        QTest::newRow("space") << "ABCD EFG" << false << false;
        QTest::newRow("dot") << "192.168" << false << false;
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("ÄBCDEFGH") << false << false;
        // Only ASCII digits count. A Unicode-aware test such as QChar::isDigit would accept these.
        QTest::newRow("full-width digits") << QString::fromUtf8("１２３４５６") << false << false;
        QTest::newRow("brace above z") << "ABCDEFG{" << false << false;
    }

    void validity()
    {
        QFETCH(QString, text);
        QFETCH(bool, digits);
        QFETCH(bool, letters);
        QCOMPARE(isAllDigits(text), digits);
        QCOMPARE(isAllLetters(text), letters);
    }

    void sixDigitTail_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("tail");
        // K6 = 100000: tail = (100000 - n) mod 65536.
        QTest::newRow("K6 itself") << "100000" << "0.0";
        QTest::newRow("one below") << "099999" << "0.1";
        QTest::newRow("a whole turn below") << "034464" << "0.0";
        QTest::newRow("last value") << "034465" << "255.255";
        // 100000 - 100257 is -257, which wraps to 65279, or 254 * 256 + 255. A plain C++ remainder
        // would stay negative here.
        QTest::newRow("above K6 wraps") << "100257" << "254.255";
        // 100000 - 12345 = 87655, less 65536 leaves 22119, which is 86 * 256 + 103. The next row's
        // code is 65536 higher and gives the same tail, so a tail does not identify one code.
        QTest::newRow("n") << "012345" << "86.103";
        QTest::newRow("n + 65536") << "077881" << "86.103";
        // A code that is no number gives the same tail as a valid one such as 100000, so the
        // result alone does not reveal the failure.
        QTest::newRow("not a number") << "12a456" << "0.0";
    }

    void sixDigitTail()
    {
        QFETCH(QString, code);
        QFETCH(QString, tail);
        useKnownScheme();
        LogCapture log;
        log.mark();
        QCOMPARE(sixDigitCodeToIpTail(code), tail);
        if (code == QLatin1String("12a456")) {
            // The typed code never reaches the log.
            QCOMPARE(log.lines(), QStringList{"DEBUG the pincode is unable,pincode::"});
        }
    }

    void pinCodeToIp_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("ip");
        // Six digits carry only the last two parts; the first two come from the local address,
        // which must split into four parts or the result is empty.
        QTest::newRow("six digits, four-part local") << "099999" << "192.168.5.20" << "192.168.0.1";
        QTest::newRow("six digits, three-part local") << "099999" << "10.0.1" << "";
        QTest::newRow("six digits, empty local") << "099999" << "" << "";
        // Empty parts count towards the four: "10...4" splits into 10, two empty parts and 4, and
        // the first two are joined with the tail 0.1.
        QTest::newRow("six digits, empty parts kept") << "099999" << "10...4" << "10..0.1";
        QTest::newRow("eight letters, zero") << "AAAAAAAA" << "" << "192.168.5.20";
        QTest::newRow("eight letters, one") << "AAAAAAAB" << "" << "192.168.5.19";
        // The last letter is worth 1 and the one before it 26. Taking 26 from 5.20 (1300) leaves
        // 1274, which is 4 * 256 + 250.
        QTest::newRow("eight letters, 26") << "AAAAAABA" << "" << "192.168.4.250";
        QTest::newRow("outside the table counts as A") << "AAAAAAA[" << "" << "192.168.5.20";
        QTest::newRow("seven letters") << "AAAAAAA" << "1.2.3.4" << "";
        QTest::newRow("five digits") << "12345" << "1.2.3.4" << "";
        QTest::newRow("eight digits") << "12345678" << "1.2.3.4" << "";
        QTest::newRow("mixed") << "AB12CD34" << "1.2.3.4" << "";
    }

    void pinCodeToIp()
    {
        QFETCH(QString, code);
        QFETCH(QString, local);
        QFETCH(QString, ip);
        useKnownScheme();
        // The leading :: is needed because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(::pinCodeToIp(code, local), ip);
    }

    void eightLetterRoundTrip()
    {
        // With our default scheme: every address, every random multiple.
        const quint64 count = eightLetterMultipleCount();
        // Must hold before the loops: with a count of 0, count - 1 would wrap round to the largest
        // quint64.
        QVERIFY(count >= 1);
        for (int i = 0; i < 1000; ++i) {
            const QString ip = randomAddress();
            const quint64 r = QRandomGenerator::global()->bounded(quint32(count));
            // The lowest, a random and the highest multiple. With a count of 1 all three are the
            // same.
            for (const quint64 multiple : {quint64(0), r, count - 1}) {
                const QString code = ipToEightLetterCodeWithMultiple(ip, multiple);
                QCOMPARE(code.size(), 8);
                QVERIFY2(isAllLetters(code), qPrintable(code));
                QCOMPARE(eightLetterCodeToIp(code), ip);
            }
        }
        for (const char *ip : {"0.0.0.0", "255.255.255.255", "192.0.2.2"}) {
            for (quint64 r = 0; r < count; ++r)
                QCOMPARE(eightLetterCodeToIp(ipToEightLetterCodeWithMultiple(QLatin1String(ip), r)),
                         QLatin1String(ip));
            QCOMPARE(::pinCodeToIp(ipToEightLetterCode(QLatin1String(ip)), QString()), QLatin1String(ip));
        }
        // One address has count different codes.
        QSet<QString> codes;
        for (quint64 r = 0; r < count; ++r)
            codes.insert(ipToEightLetterCodeWithMultiple(QStringLiteral("10.1.2.3"), r));
        QCOMPARE(quint64(codes.size()), count);
    }

    void eightLetterRoundTripWithSettings()
    {
        useKnownScheme();
        // K8 is 7527204116. Taking off the highest address, 4294967295, leaves 3232236821, which
        // is less than 2^32, so there is no room for a second multiple that works for every
        // address.
        QCOMPARE(eightLetterMultipleCount(), quint64(1));
        for (int i = 0; i < 200; ++i) {
            const QString ip = randomAddress();
            QCOMPARE(eightLetterCodeToIp(ipToEightLetterCode(ip)), ip);
        }
    }

    void encoderRefusesBadAddresses_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::newRow("three parts") << "10.0.1";
        QTest::newRow("octet above 255") << "256.1.1.1";
        QTest::newRow("negative") << "1.-1.1.1";
        QTest::newRow("not a number") << "a.b.c.d";
    }

    void encoderRefusesBadAddresses()
    {
        QFETCH(QString, ip);
        QCOMPARE(ipToEightLetterCode(ip), QString());
    }

    void sixDigitEncoderYieldsNothing()
    {
        QCOMPARE(ipToSixDigitCode(QStringLiteral("192.168.5.20")), QString());
        QCOMPARE(ipToPinCode(QStringLiteral("192.168.5.20"), false), QString());
        LogCapture log;
        log.mark();
        pinCodeSelfTest();
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(QLatin1String("DEBUG ip:")));
    }

    // Rewrites the scheme between calls in one process; a value cached from the first call would
    // fail the later comparisons.
    void settingsReadAtEachUse()
    {
        useKnownScheme();
        QCOMPARE(sixDigitCodeToIpTail(QStringLiteral("100000")), QStringLiteral("0.0"));
        writeScheme(QStringLiteral("100001"), QString::fromLatin1(kPlainTable), QString::number(kK8));
        QCOMPARE(sixDigitCodeToIpTail(QStringLiteral("100000")), QStringLiteral("0.1"));
        writeScheme(QStringLiteral("100001"), QString::fromLatin1(kPlainTable), QString::number(kK8 + 1));
        QCOMPARE(eightLetterCodeToIp(QStringLiteral("AAAAAAAA")), QStringLiteral("192.168.5.21"));
        // With A and B swapped, B is worth 0, so eight Bs now give what eight As gave under the
        // plain table.
        writeScheme(QStringLiteral("100001"), QStringLiteral("BACDEFGHIJKLMNOPQRSTUVWXYZ"), QString::number(kK8));
        QCOMPARE(eightLetterCodeToIp(QStringLiteral("BBBBBBBB")), QStringLiteral("192.168.5.20"));
    }

    void invalidSettingsFallBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("K6 five digits") << "SixDigitConstant" << "12345";
        QTest::newRow("K6 not digits") << "SixDigitConstant" << "12a456";
        QTest::newRow("table too short") << "LetterTable" << "ABC";
        QTest::newRow("table repeats") << "LetterTable" << "AACDEFGHIJKLMNOPQRSTUVWXYZ";
        QTest::newRow("table lower case") << "LetterTable" << "abcdefghijklmnopqrstuvwxyz";
        // A smaller constant could not cover the highest address, 2^32 - 1, without going
        // negative.
        QTest::newRow("K8 below 2^32-1") << "LetterConstant" << "1000";
        // 26^8 is the first number that needs nine letters, so the constant has to stay below it.
        QTest::newRow("K8 at 26^8") << "LetterConstant" << "208827064576";
        QTest::newRow("K8 not a number") << "LetterConstant" << "lots";
    }

    void invalidSettingsFallBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const PinScheme defaults = PinScheme::defaults();
        QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
        // Only this one key is in the group, which is why exactly one warning naming it is
        // expected further down.
        ini.setValue(QStringLiteral("PinCode/") + key, value);
        ini.sync();
        LogCapture log;
        log.mark();
        const PinScheme now = PinScheme::current();
        QCOMPARE(now.sixDigitConstant, defaults.sixDigitConstant);
        QCOMPARE(now.letterTable, defaults.letterTable);
        QCOMPARE(now.letterConstant, defaults.letterConstant);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith(QLatin1String("WARN PinCode/") + key));
    }

    void helpers()
    {
        // Powers come lowest first, while the digits below come highest first.
        QCOMPARE(base26Powers(4), (QVector<qint64>{1, 26, 676, 17576}));
        QCOMPARE(toBase26Digits(0, 8), (QVector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
        // Without a width there is no padding: 679 is 1 * 676 + 0 * 26 + 3, hence three digits.
        QCOMPARE(toBase26Digits(26 * 26 + 3), (QVector<int>{1, 0, 3}));
        useKnownScheme();
        // Indexes outside 0 to 25, on either side, become a question mark instead of reading past
        // the table.
        QCOMPARE(lettersFromIndexes({0, 25, 26, -1}), QStringLiteral("AZ??"));
    }
};

QTEST_GUILESS_MAIN(TestPinCode)
#include "tst_pincode.moc"
