/*
 * Converts between IPv4 addresses and PIN codes by subtracting from a constant: the code is the
 * constant minus the address, and decoding subtracts the code again. Eight-letter codes write the
 * difference in base 26 through a letter table and may hide a multiple of 2^32, which decoding
 * discards. pinCodeToIp chooses the decoder by the length and characters of the code. The scheme
 * is read from the settings at each conversion, so a code decodes correctly only under the values
 * it was made with.
 */
#include "connection/pincode.h"

#include "kits/logger.h"
#include "platform/paths.h"

#include <QSet>
#include "app/settings.h"

#include <QVariant>
#include <QStringList>
#include <QTime>

#include <cstdlib>

namespace {
const qint64 kDefaultSixDigit = 538127;
const char kDefaultTable[] = "KQWZMHTRBLXDPAYCFNUGJSVOIE";
const quint64 kDefaultLetterConstant = 193841572683ULL;
const quint64 kTwo32 = quint64(1) << 32;
const quint64 kTwentySixPow8 = 208827064576ULL;

// A repeated letter would stand for two digits, and decoding would find only the first of them.
bool validTable(const QString &table)
{
    if (table.size() != 26)
        return false;
    QSet<QChar> seen;
    for (const QChar c : table) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z') || seen.contains(c))
            return false;
        seen.insert(c);
    }
    return true;
}

bool allBytesIn(const QString &text, char low, char high)
{
    // The bytes of a non-ASCII character fall outside both ranges used here, whether char is
    // signed or not, so such text is refused.
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        if (c < low || c > high)
            return false;
    }
    return true;
}

QString dotted(quint32 v)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((v >> 24) & 0xff)
        .arg((v >> 16) & 0xff)
        .arg((v >> 8) & 0xff)
        .arg(v & 0xff);
}
} // namespace

PinScheme PinScheme::defaults()
{
    PinScheme s;
    s.sixDigitConstant = kDefaultSixDigit;
    s.letterTable = QString::fromLatin1(kDefaultTable);
    s.letterConstant = kDefaultLetterConstant;
    return s;
}

PinScheme PinScheme::current()
{
    // Each setting is checked on its own and replaces its default only when valid; one bad value
    // leaves the other two in force.
    PinScheme s = defaults();
    const QString path = platform::settingsIniPath();
    const auto value = [&path](const char *key) {
        return readIniValue(path, QStringLiteral("PinCode/") + QLatin1String(key), QVariant());
    };
    bool ok = false;

    const QString k6 = value("SixDigitConstant").toString().trimmed();
    if (!k6.isEmpty()) {
        const qint64 v = k6.toLongLong(&ok);
        // The digit check refuses a sign, which toLongLong would accept: "+12345" has six
        // characters and parses.
        if (ok && k6.size() == 6 && isAllDigits(k6))
            s.sixDigitConstant = v;
        else
            LOG_WARN() << "PinCode/SixDigitConstant is not six digits, using the default";
    }
    const QString table = value("LetterTable").toString().trimmed();
    if (!table.isEmpty()) {
        if (validTable(table))
            s.letterTable = table;
        else
            LOG_WARN() << "PinCode/LetterTable is not 26 distinct capitals, using the default";
    }
    const QString k8 = value("LetterConstant").toString().trimmed();
    if (!k8.isEmpty()) {
        // The lower bound also keeps eightLetterMultipleCount() at 1 or more, which
        // ipToEightLetterCode needs as a divisor. The upper bound keeps every difference within
        // eight base-26 digits.
        const quint64 v = k8.toULongLong(&ok);
        // Below 2^32-1 not every address would have a code.
        if (ok && v >= kTwo32 - 1 && v < kTwentySixPow8)
            s.letterConstant = v;
        else
            LOG_WARN() << "PinCode/LetterConstant is out of range, using the default";
    }
    return s;
}

bool isAllDigits(const QString &text) { return allBytesIn(text, '0', '9'); }

bool isAllLetters(const QString &text) { return allBytesIn(text, 'A', 'z'); }

QString sixDigitCodeToIpTail(const QString &code)
{
    bool ok = false;
    const qint64 n = code.toInt(&ok, 10);
    if (!ok) {
        // The code itself stays out of the log.
        LOG_DEBUG() << "the pincode is unable,pincode::";
        return QStringLiteral("0.0");
    }
    const qint64 k6 = PinScheme::current().sixDigitConstant;
    // The remainder of a negative number is negative in C++, hence the added 65536. With K6 =
    // 538127, code 480000 gives 58127, so "227.15"; code 600000 gives -61873, then 3663, so
    // "14.79".
    const qint64 t = (((k6 - n) % 65536) + 65536) % 65536;
    return QStringLiteral("%1.%2").arg(t / 256).arg(t % 256);
}

QString eightLetterCodeToIp(const QString &code)
{
    const PinScheme scheme = PinScheme::current();
    // Unsigned arithmetic: only X mod 2^32 matters, and wrapping is defined.
    quint64 x = 0;
    for (const QChar c : code) {
        const int digit = scheme.letterTable.indexOf(c);
        x = x * 26 + quint64(digit < 0 ? 0 : digit);
    }
    // Keeping the low 32 bits removes the multiple r * 2^32 that the encoder added, so all codes
    // of one address decode alike.
    const quint32 t = quint32((scheme.letterConstant - x) & 0xffffffffULL);
    return dotted(t);
}

QString pinCodeToIp(const QString &code, const QString &localIp)
{
    if (code.size() == 8 && isAllLetters(code))
        return eightLetterCodeToIp(code);
    if (code.size() == 6 && isAllDigits(code)) {
        const QStringList parts = localIp.split(QLatin1Char('.'));
        if (parts.size() > 3)
            return parts.at(0) + QLatin1Char('.') + parts.at(1) + QLatin1Char('.') + sixDigitCodeToIpTail(code);
        return QString();
    }
    return QString();
}

quint64 eightLetterMultipleCount()
{
    // The highest address is 2^32 - 1, so a multiple r is usable only when (r + 1) * 2^32 <= K8 +
    // 1. The default K8 gives 45, so r runs from 0 to 44.
    return (PinScheme::current().letterConstant + 1) / kTwo32;
}

QString ipToEightLetterCodeWithMultiple(const QString &ip, quint64 r)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() < 4)
        return QString();
    quint64 v = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int octet = parts.at(i).toInt(&ok, 10);
        // An octet above 255 would push X below zero.
        if (!ok || octet < 0 || octet > 255)
            return QString();
        v = (v << 8) | quint64(octet);
    }
    const PinScheme scheme = PinScheme::current();
    const quint64 k8 = scheme.letterConstant;
    const quint64 count = (k8 + 1) / kTwo32;
    if (r >= count)
        return QString();
    const quint64 x = k8 - (r * kTwo32 + v);
    const QVector<int> digits = toBase26Digits(x, 8);
    QString letters;
    for (const int d : digits)
        letters.append(scheme.letterTable.at(d));
    return letters;
}

QString ipToEightLetterCode(const QString &ip)
{
    const quint64 count = eightLetterMultipleCount();
    // The seed is the number of seconds since midnight, so calls within the same second pick the
    // same r.
    std::srand(unsigned(QTime(0, 0).secsTo(QTime::currentTime())));
    const quint64 r = quint64(std::rand()) % count;
    return ipToEightLetterCodeWithMultiple(ip, r);
}

QString ipToSixDigitCode(const QString &)
{
    return QString();
}

QString ipToPinCode(const QString &ip, bool eightLetters)
{
    return eightLetters ? ipToEightLetterCode(ip) : ipToSixDigitCode(ip);
}

QString randomIp()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(std::rand() % 255)
        .arg(std::rand() % 255)
        .arg(std::rand() % 255)
        .arg(std::rand() % 255);
}

void pinCodeSelfTest()
{
    // Ends after the first pass: the six-digit encoder yields nothing. The
    // bound only guards against a future encoder that always agrees.
    for (int pass = 0; pass < 1000; ++pass) {
        const QString ip = randomIp();
        const QString code = ipToSixDigitCode(ip);
        const QString decoded = pinCodeToIp(code, ip);
        LOG_DEBUG().noquote() << "ip:" << ip << "  pincode:" << code << "  switch_ip:" << decoded;
        // An empty code has neither six nor eight characters, so decoded is empty and differs from
        // ip.
        if (decoded != ip)
            break;
    }
}

// A count of 3 gives 1, 26, 676; zero or less gives an empty list.
QVector<qint64> base26Powers(int count)
{
    QVector<qint64> powers;
    qint64 p = 1;
    for (int i = 0; i < count && i < 14; ++i) { // 26^13 is the last that fits
        powers.append(p);
        p *= 26;
    }
    return powers;
}

// With the default table the indexes 0, 25, 26 give "KE?".
QString lettersFromIndexes(const QVector<int> &indexes)
{
    const QString table = PinScheme::current().letterTable;
    QString letters;
    for (const int i : indexes)
        letters.append(i >= 0 && i < table.size() ? table.at(i) : QLatin1Char('?'));
    return letters;
}

QVector<int> toBase26Digits(quint64 value, int minDigits)
{
    QVector<int> digits;
    // Runs at least once, so 0 yields one digit rather than none. 700 gives 1, 0, 24, and with
    // minDigits 5 it gives 0, 0, 1, 0, 24; a longer result is not cut.
    do {
        digits.prepend(int(value % 26));
        value /= 26;
    } while (value > 0);
    while (digits.size() < minDigits)
        digits.prepend(0);
    return digits;
}
