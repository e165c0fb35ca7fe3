#pragma once
// Keeps the user's real output as the default while the virtual audio cable
// ("cast audio") is installed or left as default when nothing is cast.

#include "app/threadkit.h"

#include <QObject>
#include <QString>

#include <atomic>

class AudioUtils : public QObject {
    Q_OBJECT
public:
    static AudioUtils *instance();

    // Remembers the current default output, waits (on a thread of its own,
    // up to about a minute) for the virtual device, then makes the remembered
    // output the default again. Ignored while a wait runs.
    void startDeaultAudio();
    bool hasCastAudioDevice();
    // When the default output is the virtual device, makes real outputs the default.
    void switchToNoVimblyAudio();

    // Kept for completeness: take the current default as the remembered
    // output, and make the remembered output the default again.
    void rememberDefaultAudio();
    void restoreRememberedAudio();

    bool isWaiting() const { return started.load(); }

    // Checks made by one wait and the pause between them (tests shorten the pause).
    static constexpr int kMaxChecks = 61;
    int checkIntervalMs = 1000;

public slots:
    void doSetDeaultAudio();

private:
    AudioUtils() = default;
    QString rememberedDevice; // sink name; empty until a wait started
    std::atomic<bool> started{false};
    OneShotThreads waits;
};
