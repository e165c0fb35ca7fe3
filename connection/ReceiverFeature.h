#pragma once
// The bits of a receiver's feature word, read from the hexadecimal text that
// discovery and the receiver's information reply carry.

#include <QString>

struct ReceiverFeature {
    enum Bit : quint32 {
        havePassword = 0x40,       // the receiver asks for a password
        isTalvexPro = 0x100000,    // the receiver holds the JSON control session
        isPreviewV2 = 0x200000,    // second-generation screen preview
        queryFirst = 0x1000000,    // query the receiver on its command port before connecting
        queryPorts = 0x10000000,   // as queryFirst, and ask for its port list too
    };

    // The feature word as a signed 32-bit base-16 number ("0x" accepted).
    // Text that does not parse, or a value that does not fit, gives 0.
    static qint32 wordFromText(const QString &featureText);
    // Whether the feature text has the given bit.
    static bool has(const QString &featureText, Bit bit);
};
