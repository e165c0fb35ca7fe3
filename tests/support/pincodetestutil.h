#pragma once
// Typed codes for the connect tests.
#include "connection/pincode.h"

#include <QString>

namespace pincodetest {

// A six-digit code whose tail is the receiver's address "<third>.<fourth>".
inline QString sixDigitCodeFor(int third, int fourth)
{
    const qint64 k6 = PinScheme::current().sixDigitConstant;
    qint64 n = k6 - (third * 256 + fourth);
    while (n < 100000)
        n += 65536;
    while (n > 999999)
        n -= 65536;
    return QString::number(n);
}

} // namespace pincodetest
