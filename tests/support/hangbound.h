#pragma once
// How long a test waits for something that must happen: a bound that only
// ends a hang, never a figure of speed (those are bench/'s). Beside a full
// set of other tests and a loaded machine, what takes milliseconds alone has
// taken several seconds. A check of a time-out the product keeps measures
// that time itself, from a moment the product cannot precede.
//
//   QTRY_VERIFY_WITH_TIMEOUT(spy.count() == 1, hang::kBoundMs);

namespace hang {
constexpr int kBoundMs = 30000;
} // namespace hang
