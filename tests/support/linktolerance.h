#pragma once
// How long one side of a link to the receiver may stay silent before the
// other side takes the link for lost: the bound a test puts on the gap
// between two of the program's periodic messages. Their period is the
// program's; a starved machine stretches it, so a test fails only where a
// receiver would drop the client. The shortest loss rule on these links is
// the cast session's: four heart-beats missed in a row, at one a second,
// count as a lost heart-beat (the control session takes about 12 s, the
// legacy keep-alive about 5 s).

namespace fake {

constexpr int kToleratedSilenceMs = 4000;

} // namespace fake
