#pragma once
// PIN codes that receivers show in place of their address: six digits carry
// the last two octets, eight letters the whole address. The client decodes;
// the encoders exist for checks only.
//
// The scheme's three values are shared with the receiver and read from
// settings.ini at each use (group "PinCode"):
//   SixDigitConstant  K6, six decimal digits              (default 538127)
//   LetterTable       26 distinct capitals, digit order   (default KQWZMHTRBLXDPAYCFNUGJSVOIE)
//   LetterConstant    K8, 2^32-1 <= K8 < 26^8             (default 193841572683)
// An invalid value falls back to its default with a WARN line.

#include <QString>
#include <QVector>

struct PinScheme {
    qint64 sixDigitConstant = 0;  // K6
    QString letterTable;          // position = digit value
    quint64 letterConstant = 0;   // K8
    // The scheme as the settings give it now.
    static PinScheme current();
    static PinScheme defaults();
};

// True when every byte of the text's UTF-8 form is '0'..'9' (empty: true).
bool isAllDigits(const QString &text);
// True when every byte of the text's UTF-8 form lies in 'A'..'z' (empty: true).
bool isAllLetters(const QString &text);

// Six-digit code -> "c.d", the third and fourth octet. A code that does not
// parse gives "0.0".
QString sixDigitCodeToIpTail(const QString &code);
// Eight-letter code (already upper case) -> dotted address. A character
// outside the letter table counts as digit 0.
QString eightLetterCodeToIp(const QString &code);
// Eight letters: the address they carry. Six digits: the first two parts of
// localIp joined to the code's tail (empty when localIp has fewer than four
// parts). Anything else: empty.
QString pinCodeToIp(const QString &code, const QString &localIp);

// Encoders and self-test; no part of the program calls them.
QString ipToEightLetterCode(const QString &ip);
// As ipToEightLetterCode with the random multiple r given (0 <= r < eightLetterMultipleCount()).
QString ipToEightLetterCodeWithMultiple(const QString &ip, quint64 r);
// R: how many multiples of 2^32 fit below K8, i.e. how many codes one address has.
quint64 eightLetterMultipleCount();
// There is no six-digit encoder: always empty.
QString ipToSixDigitCode(const QString &ip);
QString ipToPinCode(const QString &ip, bool eightLetters);
QString randomIp();
void pinCodeSelfTest();

// count powers of 26, starting at 1.
QVector<qint64> base26Powers(int count);
// Maps digit values to letters through the table ('?' for a value outside it).
QString lettersFromIndexes(const QVector<int> &indexes);
// value as base-26 digits, most significant first, at least minDigits long.
QVector<int> toBase26Digits(quint64 value, int minDigits = 1);
