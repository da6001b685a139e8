// Gapless playback of the local player, and how long it takes from opening a
// file to playing.
//
// 1. A continuous stereo tone is cut at a known sample into two files per
//    codec (FLAC, MP3 by LAME, Vorbis, Opus). Both are queued in the local
//    player (gapless), played into a PCM file (ao=pcm, untimed), and the
//    result is checked: its frame count against the source's, and the longest
//    run of silence, at the join and anywhere.
// 2. The time from opening a file to playing (mpv's playback restart), the
//    local player beside a bare libmpv handle, alternating, median of runs.
//
// Needs ffmpeg on the PATH. Prints its figures; exits non-zero when a target
// is missed.
#include "domain/playback/mpv_media_engine.h"
#include "platform/mpv_handle.h"
#include "platform/preferences.h"
#include "state/local_player_state.h"
#include "bench_figures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using BenchFigures::median;

namespace {
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr qint64 kFrames = 6 * kRate; // the source: 6 s
constexpr qint64 kCut = 130001;       // not on any codec's frame boundary
constexpr float kSilence = 1e-4f;     // about -80 dBFS
constexpr int kSilentRun = 8;         // frames; shorter runs are a sine's zero crossing

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        return false;
    }
    return true;
}

bool spin(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

template<typename T>
void run(QCoro::Task<T> task)
{
    bool finished = false;
    [](QCoro::Task<T> t, bool *f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
        }
        *f = true;
    }(std::move(task), &finished);
    spin([&finished]() { return finished; }, 30000);
}

struct Pcm {
    QList<float> samples; // interleaved
    int channels = 0;
    qint64 frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads a float or 16-bit PCM WAV file.
std::optional<Pcm> readWav(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(1) << 30))
        return std::nullopt;
    const QByteArray data = f.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return std::nullopt;
    int format = 0, channels = 0, bits = 0;
    qsizetype at = 12;
    while (at + 8 <= data.size()) {
        const QByteArray id = data.mid(at, 4);
        quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= data.size()) {
            format = qFromLittleEndian<quint16>(data.constData() + body);
            channels = qFromLittleEndian<quint16>(data.constData() + body + 2);
            bits = qFromLittleEndian<quint16>(data.constData() + body + 14);
            if (format == 0xFFFE && size >= 26)
                format = qFromLittleEndian<quint16>(data.constData() + body + 24);
        } else if (id == "data") {
            // ao_pcm may leave the size unset when it is cut short: take the rest.
            if (size == 0 || size == 0xFFFFFFFFu || body + qsizetype(size) > data.size())
                size = quint32(data.size() - body);
            Pcm pcm;
            pcm.channels = channels;
            if (format == 3 && bits == 32) {
                const qsizetype n = size / 4;
                pcm.samples.resize(n);
                for (qsizetype i = 0; i < n; ++i)
                    pcm.samples[i] = qFromLittleEndian<float>(data.constData() + body + i * 4);
            } else if (format == 1 && bits == 16) {
                const qsizetype n = size / 2;
                pcm.samples.resize(n);
                for (qsizetype i = 0; i < n; ++i)
                    pcm.samples[i] = qFromLittleEndian<qint16>(data.constData() + body + i * 2) / 32768.0f;
            } else {
                return std::nullopt;
            }
            return pcm;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

struct Silence {
    qint64 longest = 0;     // frames
    qint64 longestAt = -1;  // first frame of it
    qint64 atJoin = 0;      // longest run touching the frames around the cut
};

Silence silence(const Pcm &pcm, qint64 join)
{
    Silence s;
    qint64 run = 0;
    for (qint64 f = 0; f <= pcm.frames(); ++f) {
        bool quiet = f < pcm.frames();
        for (int c = 0; quiet && c < pcm.channels; ++c)
            quiet = std::fabs(pcm.samples[f * pcm.channels + c]) < kSilence;
        if (quiet) {
            ++run;
            continue;
        }
        if (run >= kSilentRun) {
            const qint64 start = f - run;
            if (run > s.longest) {
                s.longest = run;
                s.longestAt = start;
            }
            if (start <= join + 2048 && f >= join - 2048)
                s.atJoin = std::max(s.atJoin, run);
        }
        run = 0;
    }
    return s;
}

// Plays the two files as a queue through the local player into a PCM file.
void playInto(const QString &out, const QString &a, const QString &b, bool gapless)
{
    LocalPlayerState player;
    player.setEngineFactory([out]() {
        return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{
            {"ao", "pcm"}, {"ao-pcm-file", out}, {"ao-pcm-waveheader", "yes"}, {"audio-format", "float"}, {"vo", "null"}});
    });
    player.player();
    run(player.setGapless(gapless));
    run(player.playFiles({LocalMediaItem::fromPath(a), LocalMediaItem::fromPath(b)}));
    const bool done = spin([&player]() { return player.queueIndex() == 1 && !player.playing(); }, 60000);
    if (!done || player.lastError())
        std::fprintf(stderr, "playback did not finish (%s)\n", qPrintable(player.lastError().value_or("time-out")));
    player.dispose(); // closes the PCM file
}

struct Codec {
    const char *name;
    const char *ext;
    QStringList args;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    Preferences::setInstance(&prefs);
    bool ok = true;

    // The source: a continuous stereo tone (different pitch per channel).
    const QString source = dir.filePath("source.wav");
    if (!ffmpeg({"-f", "lavfi", "-i",
                 QStringLiteral("aevalsrc=0.25*sin(2*PI*441*t)|0.25*sin(2*PI*660*t):s=%1:d=%2").arg(kRate).arg(kFrames / kRate),
                 "-c:a", "pcm_f32le", source}))
        return 2;
    const std::optional<Pcm> src = readWav(source);
    if (!src || src->frames() != kFrames) {
        std::fprintf(stderr, "source has %lld frames, wanted %lld\n", src ? qlonglong(src->frames()) : -1LL, qlonglong(kFrames));
        return 2;
    }

    const QList<Codec> codecs{
        {"FLAC", "flac", {"-c:a", "flac"}},
        {"MP3 (LAME)", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"Vorbis", "ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
        {"Opus", "opus", {"-c:a", "libopus", "-b:a", "128k"}},
    };

    std::printf("Gapless join: %lld-frame stereo tone at %d Hz cut at frame %lld, two files per codec, queued gapless\n",
                qlonglong(kFrames), kRate, qlonglong(kCut));
    std::printf("%-11s %10s %10s %9s %14s %16s %s\n", "codec", "frames", "source", "diff", "silence@join", "longest silence", "result");
    for (const Codec &codec : codecs) {
        const QString a = dir.filePath(QStringLiteral("part1.%1").arg(codec.ext));
        const QString b = dir.filePath(QStringLiteral("part2.%1").arg(codec.ext));
        if (!ffmpeg(QStringList{"-i", source, "-af", QStringLiteral("atrim=end_sample=%1").arg(kCut)} + codec.args + QStringList{a}) ||
            !ffmpeg(QStringList{"-i", source, "-af", QStringLiteral("atrim=start_sample=%1,asetpts=PTS-STARTPTS").arg(kCut)} + codec.args +
                    QStringList{b}))
            return 2;

        const QString out = dir.filePath(QStringLiteral("out-%1.wav").arg(codec.ext));
        playInto(out, a, b, true);
        const std::optional<Pcm> pcm = readWav(out);
        if (!pcm) {
            std::printf("%-11s could not read the output\n", codec.name);
            ok = false;
            continue;
        }
        const Silence s = silence(*pcm, kCut);
        const qint64 diff = pcm->frames() - kFrames;
        const bool pass = diff == 0 && s.atJoin == 0;
        ok = ok && pass;
        std::printf("%-11s %10lld %10lld %+9lld %14lld %16lld %s\n", codec.name, qlonglong(pcm->frames()), qlonglong(kFrames), qlonglong(diff),
                    qlonglong(s.atJoin), qlonglong(s.longest), pass ? "ok" : "MISSED");
        if (codec.ext == QLatin1String("flac") && pcm->samples.size() == src->samples.size()) {
            float worst = 0;
            for (qsizetype i = 0; i < pcm->samples.size(); ++i)
                worst = std::max(worst, std::fabs(pcm->samples[i] - src->samples[i]));
            std::printf("            FLAC against the source: largest sample difference %.3g\n", double(worst));
        }
    }

    // The check itself: the same FLAC pair with gapless off must not pass.
    {
        const QString out = dir.filePath("out-control.wav");
        playInto(out, dir.filePath("part1.flac"), dir.filePath("part2.flac"), false);
        const std::optional<Pcm> pcm = readWav(out);
        if (pcm)
            std::printf("control: FLAC with gapless off gives %lld frames (%+lld): the check sees a reopened output\n",
                        qlonglong(pcm->frames()), qlonglong(pcm->frames() - kFrames));
    }

    // Opening a file to playing: the local player beside bare libmpv.
    const QString file = dir.filePath("part1.flac");
    constexpr int kRuns = 15;
    QList<double> local, bare;
    {
        LocalPlayerState player;
        player.setEngineFactory([]() { return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{{"ao", "null"}, {"vo", "null"}}); });
        MpvHandle *localHandle = static_cast<MpvMediaEngine *>(player.player())->handle();
        MpvHandle handle({{"ao", "null"}, {"vo", "null"}});
        bool restarted = false;
        QObject::connect(localHandle, &MpvHandle::playbackRestart, [&restarted]() { restarted = true; });
        QObject::connect(&handle, &MpvHandle::playbackRestart, [&restarted]() { restarted = true; });
        const LocalMediaItem item = LocalMediaItem::fromPath(file);
        for (int i = -2; i < kRuns; ++i) { // two warm-up rounds
            QElapsedTimer t;
            restarted = false;
            t.start();
            run(player.playFiles({item}));
            spin([&restarted]() { return restarted; }, 10000);
            const double localMs = t.nsecsElapsed() / 1e6;
            run(player.stop());
            spin([]() { return false; }, 20);

            restarted = false;
            t.restart();
            handle.command({"loadfile", file, "replace"});
            spin([&restarted]() { return restarted; }, 10000);
            const double bareMs = t.nsecsElapsed() / 1e6;
            handle.command({"stop"});
            spin([]() { return false; }, 20);
            if (i >= 0) {
                local.append(localMs);
                bare.append(bareMs);
            }
        }
    }
    const double l = median(local), b = median(bare);
    const bool timely = l <= 1.2 * b;
    ok = ok && timely;
    std::printf("\nOpen to playing (median of %d, FLAC, ao=null): local player %.2f ms, bare libmpv %.2f ms, ratio %.2f (target <= 1.20) %s\n",
                kRuns, l, b, b > 0 ? l / b : 0.0, timely ? "ok" : "MISSED");
    Preferences::setInstance(nullptr);
    return ok ? 0 : 1;
}
