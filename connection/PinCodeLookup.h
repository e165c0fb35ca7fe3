#pragma once
// PinCode: an older way of turning the PIN code a receiver shows into the
// receiver's address. The code is posted to a web endpoint on the local
// network ("tv_pin_code=<code>", form-encoded), which answers with JSON
// {"status":"OK","ipAddress":"<IPv4>"}; then a TCP connection to that address
// on the receiver's text command port (8121) is tried. Each stage is reported
// through pincode_status:
//
//    0  a check has started
//   -1  the web request failed (network error, no answer within 6000 ms, an
//       answer that is coded (the request asks for identity) or above 64 KiB,
//       or no usable endpoint: the setting "pin_lookup_url" is empty by
//       default, and then nothing is sent)
//   -3  the answer is not such an object, its "status" is not "OK", or its
//       "ipAddress" is not an IPv4 address (double quotes around it are removed)
//    1  the receiver accepted the connection within 4000 ms
//   -2  it did not
//
//   PinCode lookup;
//   connect(&lookup, &PinCode::pincode_status, ...);
//   lookup.checkPinCode("30AG08K");
//
// A new check may start at any time: it drops the one before it, whose
// answer or probe then reports nothing more. The request, its time-out and
// the answer are handled on the object's thread; the probe runs on a thread of
// its own and never blocks that one. Nothing in the program uses this class.
//
// Beside it, conversions between an IPv4 address and short digit texts.

#include "app/threadkit.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

class HttpExchange;
class QThread;
class QTimer;

class PinCode : public QObject {
    Q_OBJECT
public:
    explicit PinCode(QObject *parent = nullptr);
    ~PinCode() override;

    void checkPinCode(QString code);
    // The address the endpoint returned once a code has been checked; empty before.
    QString receiverAddress() const;
    // Takes the endpoint from its setting again.
    void resetEndpoint();
    QString endpoint() const { return endpointUrl; }
    // The first IPv4 address of the first interface that is up, running and
    // not a loopback one; empty when there is none.
    static QString localIPv4Address();

    static const int kAbortMs = 6000;
    static const int kProbeTimeoutMs = 4000;
    static const quint16 kProbePort = 8121;
    // No answer of the endpoint comes near this size; a longer one is dropped.
    static const qint64 kMaxAnswerBytes = 64 * 1024;

signals:
    void pincode_status(int status);
    // From a probe's thread to this object's.
    void probeFinished(quint64 check, int status);

public slots:
    // The endpoint's answer (from the exchange that sent the check).
    void checkFinish();
    void AbortPost();
    // The probe; runs on the thread started for it.
    void doWork();

private slots:
    void onProbeFinished(quint64 check, int status);

private:
    struct Probe {
        quint64 check = 0;
        QString address;
    };
    void dropPendingReply();
    void startProbe();

    QString code;
    QString address;
    bool pending = false;
    QPointer<HttpExchange> pendingReply;
    QTimer *abortTimer;
    QString endpointUrl;

    // Each check gets a new number; only the latest one reports.
    quint64 currentCheck = 0;
    // Each probe thread takes one; its result carries the check's number.
    QMutex probesMutex;
    QList<Probe> pendingProbes;
    OneShotThreads probes; // joined before this object goes
};

// a.b.c.d as a x 2^24 + b x 2^16 + c x 2^8 + d; each part is read as a decimal
// number of which the low 8 bits count.
qint64 ipTextToNumber(const QString &text);
// The value in base 2^bitsPerDigit (1 to 5) with the digits
// "0123456789ABCDEFGHIJKLMNOPQRSTUV", most significant first, padded with "0"
// to at least 7 digits; empty for another digit size. The text lives in a
// buffer of the calling thread, overwritten by its next call of these.
const char *numberToDigitText(quint32 value, int bitsPerDigit);
const char *numberToHexText(quint32 value);    // 4 bits per digit
const char *numberToBase32Text(quint32 value); // 5 bits per digit
// Reads the base-32 text written by numberToBase32Text: each character's
// digit ("0"-"9" count 0-9, "A"-"Z" 10-35, anything else its code minus that
// of "0") is OR-ed in, then the value moves 5 bits left; at the end 5 bits right.
qint64 base32TextToNumber(const QString &text);
// The value's hexadecimal text (a "0" in front when it has fewer than 8
// digits), each pair of hexadecimal digits from the left as a decimal number,
// joined by ".". The text lives in a buffer of the calling thread.
const char *numberToIpText(qint64 value);
