/*
 * Puts the default output back after the virtual device has appeared. startDeaultAudio() runs
 * doSetDeaultAudio() on its own thread, which notes the default, polls for the device and then
 * restores the noted one, whether or not the device turned up. The started flag spans the whole
 * wait and keeps a second one from starting.
 */
#include "mirror/audio/AudioUtils.h"

#include "kits/logger.h"
#include "mirror/audio/AudioRecorder.h"
#include "platform/audio.h"

#include <QMutex>
#include <QThread>

namespace pa = platform::audio;

AudioUtils *AudioUtils::instance()
{
    static std::atomic<AudioUtils *> object{nullptr};
    static QMutex lock;
    AudioUtils *o = object.load();
    if (!o) {
        // The second load under the lock keeps two first callers from each creating an object.
        QMutexLocker locker(&lock);
        o = object.load();
        if (!o) {
            o = new AudioUtils;
            object.store(o);
        }
    }
    return o;
}

void AudioUtils::startDeaultAudio()
{
    if (started.exchange(true))
        return;
    LOG_DEBUG() << "AudioUtils::startDeaultAudio";
    // The thread ends when the wait returns and is deleted after.
    waits.start(QStringLiteral("AudioUtils"), [this] { doSetDeaultAudio(); });
}

void AudioUtils::doSetDeaultAudio()
{
    // Set again because this slot can also be called directly, without startDeaultAudio().
    started.store(true);
    LOG_DEBUG() << "AudioUtils::doSetDeaultAudio";
    rememberDefaultAudio();
    for (int n = 1;; ++n) {
        LOG_DEBUG() << "AudioUtils::doSetDeaultAudio" << n;
        // The check comes before the count: with 61 checks there are 60 pauses, so 60 seconds at
        // 1000 ms.
        if (hasCastAudioDevice() || n > kMaxChecks - 1)
            break;
        QThread::msleep(ulong(checkIntervalMs));
    }
    restoreRememberedAudio();
    LOG_DEBUG() << "AudioUtils::doSetDeaultAudio" << " end !";
    started.store(false);
}

bool AudioUtils::hasCastAudioDevice()
{
    for (const pa::Device &d : pa::activeDevices()) {
        if (d.friendlyName.toLower().contains(QLatin1String("cast audio"))) {
            LOG_DEBUG() << "Find Vimbly Audio " << d.friendlyName;
            return true;
        }
    }
    return false;
}

void AudioUtils::switchToNoVimblyAudio()
{
    pa::Device current;
    if (!pa::defaultRenderDevice(&current))
        return;
    const QString name = current.friendlyName.toLower();
    // An empty name does not prove a real output, so the search below still runs.
    if (!name.isEmpty() && !AudioRecorder::isVirtualName(name)) {
        LOG_DEBUG() << "AudioUtils::switchToNoVimblyAudio" << " current no the virtual audio return";
        return;
    }
    for (const pa::Device &d : pa::activeDevices()) {
        const QString n = d.friendlyName.toLower();
        if (n.contains(QLatin1String("virtual audio cable")) || n.contains(QLatin1String("cast audio"))
            || n.contains(QLatin1String("screenshare")) || n.contains(QLatin1String("vimbly audio")))
            continue;
        AudioRecorder::setDefaultRenderDevice(d.id);
    }
}

void AudioUtils::rememberDefaultAudio()
{
    pa::Device current;
    // An empty id marks that there was no default, and restoring then does nothing.
    rememberedDevice = pa::defaultRenderDevice(&current) ? current.id : QString();
}

void AudioUtils::restoreRememberedAudio()
{
    if (!rememberedDevice.isEmpty())
        AudioRecorder::setDefaultRenderDevice(rememberedDevice);
}
