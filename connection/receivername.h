#pragma once
// Names that receivers give themselves (discovery replies, the receiver
// information, the control session) are cleaned where they are read: a name
// is shown in labels and lists and written into logs, so it may hold no
// control characters or line breaks, and no more than a screen can show.

#include <QString>

// No receiver name needs more; a longer one is cut here.
constexpr int kMaxReceiverNameLength = 256;

// The name without control characters (C0, DEL, C1) and line or paragraph
// separators, cut to kMaxReceiverNameLength without splitting a character.
QString cleanReceiverName(const QString &name);
