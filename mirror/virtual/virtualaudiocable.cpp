/*
 * Creates the cast audio sink on demand and then starts the switch of the default output.
 * Installation goes ahead only when no switch has been started or is pending and the device is
 * absent; removal just passes on the platform's result.
 */
#include "mirror/virtual/virtualaudiocable.h"

#include "kits/logger.h"
#include "mirror/audio/AudioUtils.h"
#include "platform/castaudio.h"

#include <atomic>

namespace {
std::atomic<bool> switchStarted{false};
}

bool installVirtualAudio()
{
    AudioUtils *utils = AudioUtils::instance();
    if (switchStarted.load() || utils->isWaiting()) {
        LOG_DEBUG() << "Install virtual audio  driver is doing,wait and return";
        return false;
    }
    if (utils->hasCastAudioDevice()) {
        LOG_DEBUG() << "Virtual audio driver ready.";
        return false;
    }
    LOG_DEBUG() << "Install virtual audio  driver...";
    const bool made = platform::audio::installCastAudioSink(true);
    LOG_DEBUG().noquote() << "Install virtual audio driver: " << platform::audio::kCastAudioModuleArgs;
    if (made) {
        // Raised before the switch begins, so a call arriving during it turns back at the first
        // check.
        switchStarted.store(true);
        utils->startDeaultAudio();
    } else {
        LOG_WARN() << "Install virtual audio driver failed";
    }
    return true;
}

bool removeVirtualAudio()
{
    LOG_DEBUG() << "Remove virtual audio driver";
    return platform::audio::removeCastAudioSink();
}
