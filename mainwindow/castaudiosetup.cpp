/*
 * Creates the cast's audio sink when the device is missing, and flips the stored setting on each
 * click whatever install returns.
 */
#include "mainwindow/castaudiosetup.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mirror/audio/AudioUtils.h"
#include "platform/castaudio.h"

bool CastAudioSetup::install()
{
    AudioUtils *audio = AudioUtils::instance();
    if (m_switchStarted) {
        LOG_DEBUG() << "Install virtual audio  driver is doing,wait and return";
        return false;
    }
    if (audio->hasCastAudioDevice()) {
        LOG_DEBUG() << "Virtual audio driver ready.";
        return false;
    }
    LOG_DEBUG() << "Install virtual audio  driver...";
    // Here the cable is a sink of the sound server, made in place of running an installer.
    const bool started = platform::audio::installCastAudioSink(true);
    LOG_DEBUG() << "Install virtual audio driver: " << (started ? "sound-server sink" : "refused");
    if (started) {
        // Set only on success, so a refused attempt can be repeated at the next click, although
        // install returns true for both.
        m_switchStarted = true;
        audio->startDeaultAudio();
    }
    return true;
}

void CastAudioSetup::toggle()
{
    install();
    // A stored 0 becomes true, any other value false.
    saveVirtualAudioEnable(readVirtualAudioEnable() == 0);
}
