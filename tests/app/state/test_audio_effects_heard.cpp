// The effects as heard: a tone mix of 60 Hz and 3 kHz played through the
// local player's real libmpv engine, its output captured as raw PCM, with the
// live effects and calibration bands in several settings. The low band's
// share of the energy (a Goertzel filter at each tone) shows what the filter
// chain did to the sound.
#include "domain/desktop/desktop_audio_fx.h"
#include "domain/playback/mpv_media_engine.h"
#include "media_fixtures.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "state/local_player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QFile>
#include <QtTest>

#include <cmath>

namespace {
constexpr int kRate = 44100;
constexpr double kSeconds = 3.0;

template<typename T>
bool finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    return run.wait(20000) && !run.outcome().error;
}

// The power of one frequency in `samples` (Goertzel).
double goertzel(const std::vector<double> &samples, double frequency)
{
    const double w = 2.0 * M_PI * frequency / kRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// What one capture held: the energy at each tone.
struct Heard {
    double low = 0;
    double high = 0;
    // The low tone against the high one, in dB.
    double lowShareDb() const { return 10.0 * std::log10(low / high); }
};
} // namespace

class AudioEffectsHeardTest : public QObject {
    Q_OBJECT
    QString media;
    QString mix;
    std::unique_ptr<TestEnvironment> env;
    int captures = 0;

    // Plays the mix once through a fresh local player whose engine writes
    // its output to a file, with the chain built from what is stored.
    // Returns the energy at the two tones over
    // the middle of the capture (the chain may arrive a moment after the
    // first samples, and the end may be cut short).
    Heard play()
    {
        const QString pcm = env->path(QStringLiteral("capture%1.raw").arg(++captures));
        {
            LocalPlayerState local;
            local.setEngineFactory([pcm] {
                return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{
                    {"vo", "null"},
                    {"ao", "pcm"},
                    {"ao-pcm-file", pcm},
                    {"ao-pcm-waveheader", "no"},
                    {"audio-format", "s16"},
                    {"audio-samplerate", QString::number(kRate)},
                    {"audio-channels", "mono"},
                });
            });
            // As the effects state does at its start: create the engine and
            // give it the stored chain, here before any sound is made (the
            // file output runs faster than real time).
            AudioEffectsState fx(nullptr, &local);
            if (!finish(fx.bootstrap()))
                qWarning("the effects did not start");
            if (!finish(local.playFiles({LocalMediaItem::fromPath(mix)})))
                qWarning("the local player did not open the mix");
            // Played to its end (the pcm output is not held to real time).
            QDeadlineTimer deadline(20000);
            while (!deadline.hasExpired() && QFileInfo(pcm).size() < qint64(kSeconds * kRate * 2 * 0.97))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } // the engine closes and flushes its file
        QFile file(pcm);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        const auto *raw = reinterpret_cast<const qint16 *>(bytes.constData());
        const qsizetype count = bytes.size() / 2;
        std::vector<double> window;
        for (qsizetype i = qsizetype(0.8 * kRate); i < std::min(count, qsizetype(2.6 * kRate)); ++i)
            window.push_back(raw[i] / 32768.0);
        if (window.size() < size_t(kRate))
            return {};
        return {goertzel(window, 60), goertzel(window, 3000)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed to make the tone mix");
        media = qEnvironmentVariable("CLM_TEST_DATA", QDir::tempPath()) + QStringLiteral("/audio_effects_heard");
        QDir().mkpath(media);
        mix = media + QStringLiteral("/mix_60_3000.flac");
        if (!QFileInfo::exists(mix)) {
            const QString length = QString::number(kSeconds);
            QVERIFY(MediaFixtures::runFfmpeg(
                {"-y", "-f", "lavfi", "-i", "sine=frequency=60:sample_rate=44100:duration=" + length, "-f", "lavfi", "-i",
                 "sine=frequency=3000:sample_rate=44100:duration=" + length, "-filter_complex",
                 "[0:a][1:a]amix=inputs=2:normalize=0,volume=0.5", "-ac", "1", mix}));
        }
        QVERIFY(QFileInfo::exists(mix));
    }
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void theChainShapesTheOutput()
    {
        // Nothing on: both tones come through, about equally.
        const Heard plain = play();
        QVERIFY2(plain.low > 0 && plain.high > 0, "nothing was captured");
        QVERIFY2(std::abs(plain.lowShareDb()) < 3.0, qPrintable(QString::number(plain.lowShareDb())));

        // Acoustic Mode switched on from the effects page: on the desktop it
        // leaves the chain alone, so the sound is the same.
        AudioEffectsState fx(nullptr, nullptr);
        QVERIFY(finish(fx.setAcoustic(true)));
        const Heard acoustic = play();
        QVERIFY2(std::abs(acoustic.lowShareDb() - plain.lowShareDb()) < 1.0,
                 qPrintable(QStringLiteral("%1 against %2").arg(acoustic.lowShareDb()).arg(plain.lowShareDb())));

        // Acoustic Mode as the calibration's "vocal" profile sets it up (the
        // page's hint sends the user there): bass down, mid and treble up.
        Preferences &prefs = Preferences::instance();
        prefs.setDouble("clm_eq_bass", 0.4);
        prefs.setDouble("clm_eq_mid", 0.72);
        prefs.setDouble("clm_eq_treble", 0.62);
        const Heard vocal = play();
        QVERIFY2(vocal.lowShareDb() < plain.lowShareDb() - 1.0,
                 qPrintable(QStringLiteral("%1 against %2").arg(vocal.lowShareDb()).arg(plain.lowShareDb())));

        // The bass band all the way down (-12 dB at 110 Hz): the low tone
        // drops well below.
        prefs.setDouble("clm_eq_bass", 0.0);
        prefs.setDouble("clm_eq_mid", 0.5);
        prefs.setDouble("clm_eq_treble", 0.5);
        const Heard cut = play();
        QVERIFY2(cut.lowShareDb() < plain.lowShareDb() - 4.0,
                 qPrintable(QStringLiteral("%1 against %2").arg(cut.lowShareDb()).arg(plain.lowShareDb())));

        qInfo("low tone against high, dB: plain %.2f, acoustic %.2f, vocal %.2f, bass cut %.2f", plain.lowShareDb(),
              acoustic.lowShareDb(), vocal.lowShareDb(), cut.lowShareDb());

        // Bit-perfect output clears the chain: the mix comes back as it was.
        QVERIFY(finish(DesktopAudioFx::setBitPerfect(true)));
        const Heard clear = play();
        QVERIFY2(std::abs(clear.lowShareDb() - plain.lowShareDb()) < 1.0,
                 qPrintable(QStringLiteral("%1 against %2").arg(clear.lowShareDb()).arg(plain.lowShareDb())));
    }
};

QTEST_MAIN(AudioEffectsHeardTest)
#include "test_audio_effects_heard.moc"
