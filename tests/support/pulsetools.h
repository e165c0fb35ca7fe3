#pragma once
// Small helpers for the audio tests: pactl commands and a tone played into a
// sink through pacat.

#include "tests/support/hangbound.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace pulsetest {

inline QString pactl(const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Loads a null sink; returns the module index (empty on failure).
inline QString loadNullSink(const QString &name, const QString &description, const QString &extra = {})
{
    QStringList args{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=") + name,
                     QStringLiteral("sink_properties=\"device.description='%1'\"").arg(description)};
    if (!extra.isEmpty())
        args += extra.split(QLatin1Char(' '));
    return pactl(args);
}

inline QString defaultSink() { return pactl({QStringLiteral("get-default-sink")}); }

inline bool sinkMuted(const QString &sink)
{
    return pactl({QStringLiteral("get-sink-mute"), sink}).endsWith(QLatin1String("yes"));
}

// The module that created a sink, found in "pactl list short modules".
inline QString moduleOfSink(const QString &sink)
{
    const QStringList lines = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                                  .split(QLatin1Char('\n'));
    for (const QString &l : lines)
        if (l.contains(QStringLiteral("sink_name=") + sink + QLatin1Char(' ')) || l.endsWith(QStringLiteral("sink_name=") + sink)
            || l.contains(QStringLiteral("sink_name=") + sink + QLatin1Char('\t')))
            return l.section(QLatin1Char('\t'), 0, 0);
    return {};
}

// Raw s16le stereo 44100 Hz: a sine of the given frequency at about -6 dBFS.
inline QString writeTone(double hz, double seconds)
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("tone-%1.raw").arg(int(hz)));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    const int n = int(44100 * seconds);
    std::vector<int16_t> pcm(size_t(n) * 2);
    for (int i = 0; i < n; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = int16_t(16000 * std::sin(2 * M_PI * hz * i / 44100.0));
    f.write(reinterpret_cast<const char *>(pcm.data()), qint64(pcm.size() * 2));
    return path;
}

// A player that is stopped when it goes out of scope.
struct Player {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    Player() = default;
    Player(Player &&) = default;
    ~Player()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// Plays the tone into the sink until the returned player is destroyed.
inline Player playTone(const QString &sink, double hz = 1000, double seconds = 60)
{
    auto inputs = [] {
        return pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };
    const int before = inputs();
    Player player;
    QProcess *p = player.process.get();
    p->start(QStringLiteral("pacat"),
             {QStringLiteral("-d"), sink, QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
              QStringLiteral("--channels=2"), writeTone(hz, seconds)});
    p->waitForStarted(hang::kBoundMs);
    // On a loaded machine the player may take a while to connect; a test that
    // records before then hears silence.
    QDeadlineTimer connected(10000);
    while (inputs() <= before && !connected.hasExpired() && p->state() == QProcess::Running)
        QThread::msleep(20);
    // Connected is not yet playing: wait until the tone is heard on the sink's monitor.
    QProcess rec;
    rec.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                        QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    if (rec.waitForStarted(hang::kBoundMs)) {
        QDeadlineTimer audible(10000);
        bool heard = false;
        while (!heard && !audible.hasExpired() && rec.waitForReadyRead(500)) {
            const QByteArray pcm = rec.readAllStandardOutput();
            const auto *v = reinterpret_cast<const int16_t *>(pcm.constData());
            for (int i = 0; i < pcm.size() / 2 && !heard; ++i)
                heard = std::abs(int(v[i])) > 1000;
        }
        rec.kill();
        rec.waitForFinished(3000);
    }
    return player;
}


} // namespace pulsetest
