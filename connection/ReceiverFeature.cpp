/*
 * Parses the feature text anew on each call; text that can't be parsed has no bits set.
 */
#include "connection/ReceiverFeature.h"

qint32 ReceiverFeature::wordFromText(const QString &featureText)
{
    bool ok = false;
    const int word = featureText.toInt(&ok, 16);
    return ok ? word : 0;
}

bool ReceiverFeature::has(const QString &featureText, Bit bit)
{
    return (quint32(wordFromText(featureText)) & quint32(bit)) != 0;
}
