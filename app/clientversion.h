#pragma once
// The client's own version, as the receiver, the update service and the
// about box are told it. One place, so that they never disagree.

namespace clientversion {

// The release's number, compared by the update service.
constexpr int kVersionCode = 441;
// The release's name, shown to the user and sent to the receiver.
constexpr const char *kVersionName = "7.6.0807";

} // namespace clientversion
