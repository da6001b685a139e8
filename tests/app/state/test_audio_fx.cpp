// The desktop filter chain of the local player: its text for each setting
// (also under a German locale), real libmpv taking every chain while it
// plays, the Live Effects switches, and the cloud engine left alone.
#include "domain/api/api_client.h"
#include "domain/desktop/desktop_audio_fx.h"
#include "domain/playback/mpv_audio_engine.h"
#include "domain/playback/mpv_media_engine.h"
#include "fake_audio_engine.h"
#include "media_fixtures.h"
#include "platform/messenger.h"
#include "platform/method_channel.h"
#include "platform/mpv_handle.h"
#include "state/audio_effects_state.h"
#include "state/local_player_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <limits>

namespace {
// The three places take the bass, mid and treble gains, in that order. The rows pass them as ready
// text with two decimals, so the expected chain cannot pick up a decimal comma from the locale
// under test.
const QString kEq = QStringLiteral("lavfi=[equalizer=f=110:width_type=o:width=1.5:g=%1,"
                                   "equalizer=f=1000:width_type=o:width=1.2:g=%2,"
                                   "equalizer=f=8000:width_type=o:width=1.5:g=%3]");
// Chains are compared as exact text, so a changed option, number or space in the chain builder
// fails the table until the same change is made here.
const QString kCompress = QStringLiteral("lavfi=[acompressor=threshold=-18dB:ratio=3:attack=20:release=250]");
const QString kWiden = QStringLiteral("lavfi=[extrastereo=m=1.35]");
const QString kEcho = QStringLiteral("lavfi=[aecho=0.8:0.88:60:0.3]");
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table: the settings go through DesktopAudioFx::chain, and the result must equal
// the chain text to the letter. An empty chain means no filter at all.
struct ChainCase {
    const char *name;
    DesktopFxSettings settings;
    QString chain;
};

// Leaves the switches at the defaults of DesktopFxSettings. The "flat and off" row passes just as
// long as those defaults are off.
DesktopFxSettings bands(double bass, double mid = 0.5, double treble = 0.5)
{
    DesktopFxSettings s;
    s.bass = bass;
    s.mid = mid;
    s.treble = treble;
    return s;
}

// Takes the settings by value, so the bands given by the caller are kept and the switches are set
// on a copy.
DesktopFxSettings with(DesktopFxSettings s, bool compress, bool widen, bool reverb, bool bitPerfect = false)
{
    s.compress = compress;
    s.widen = widen;
    s.reverb = reverb;
    s.bitPerfect = bitPerfect;
    return s;
}

QList<ChainCase> chainCases()
{
    // A band from 0 to 1 becomes (band - 0.5) * 24 dB: 0.78 gives 6.72 and 0.45 gives -1.20. A
    // gain within 0.15 dB of zero counts as flat, judged before rounding: 0.506 gives 0.144 and
    // drops out, while 0.507 gives 0.168 and is written as 0.17. One band beyond the margin brings
    // in the whole equaliser, with the flat bands at 0.00.
    return {
        {"flat and off", bands(0.5), QString()},
        {"just under the flat margin", bands(0.506), QString()},
        {"just over the flat margin", bands(0.507), kEq.arg("0.17", "0.00", "0.00")},
        {"minus 0.15 dB is flat", bands(0.5, 0.49375), QString()},
        {"minus 0.1512 dB is not", bands(0.5, 0.4937), kEq.arg("0.00", "-0.15", "0.00")},
        {"bass clamped to 1", bands(1.5), kEq.arg("12.00", "0.00", "0.00")},
        {"treble clamped to 0", bands(0.5, 0.5, -3.0), kEq.arg("0.00", "0.00", "-12.00")},
        {"the worked example", with(bands(0.78, 0.5, 0.45), true, false, true),
         kEq.arg("6.72", "0.00", "-1.20") + "," + kCompress + "," + kEcho},
        {"every element in order", with(bands(0.0, 1.0, 0.25), true, true, true),
         kEq.arg("-12.00", "12.00", "-6.00") + "," + kCompress + "," + kWiden + "," + kEcho},
        {"switches without equaliser", with(bands(0.5), false, true, true), kWiden + "," + kEcho},
        {"compressor alone", with(bands(0.5), true, false, false), kCompress},
        {"bit-perfect clears everything", with(bands(1.0, 0.0, 1.0), true, true, true, true), QString()},
        {"NaN band is the default", bands(kNan), QString()},
        {"infinite band is the default", bands(kInf, 0.6), kEq.arg("0.00", "2.40", "0.00")},
        {"minus infinity is the default", bands(0.5, 0.5, -kInf), QString()},
    };
}

// A failed QVERIFY2 leaves just this function, so chainIgnoresTheLocale still goes on to put the
// locale back after a wrong row.
void checkTable()
{
    for (const ChainCase &c : chainCases())
        QVERIFY2(DesktopAudioFx::chain(c.settings) == c.chain, c.name);
}

// mpv's `af` read back (a list of filters) in the form it was set in.
QString afText(const QVariant &af)
{
    // mpv gives the filters as maps holding a name and params, with the lavfi text under graph.
    // Putting name=[graph] together again gives text that compares directly with the table, and an
    // empty list becomes the empty string of a cleared chain.
    QStringList elements;
    for (const QVariant &entry : af.toList()) {
        const QVariantMap filter = entry.toMap();
        const QString graph = filter.value("params").toMap().value("graph").toString();
        elements.append(QStringLiteral("%1=[%2]").arg(filter.value("name").toString(), graph));
    }
    return elements.join(',');
}

// Waits up to ten seconds and throws the task's error again in the caller, which is how
// mpvTakesEveryChain notices a refused chain. A timeout marks the test as failed but returns from
// this function alone, so the caller's next lines still run.
template<typename T>
void finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    QVERIFY2(run.wait(10000), "task did not finish");
    if (run.outcome().error)
        std::rethrow_exception(run.outcome().error);
}

// A cloud engine with an audio session id the test sets.
class SessionEngine : public FakeAudioEngine {
public:
    // Setting this tells no listener. A test that wants a new id to be heard emits
    // audioSessionIdChanged itself, and the id in the signal may differ from this one.
    std::optional<int> session;
    std::optional<int> audioSessionId() const override { return session; }
};
} // namespace

// Works from plain text up to real playback: first the chain text and the stored values, then mpv
// engines with null outputs whose af property is read back, so that the checks see what mpv holds
// and not what was sent to it.
class AudioFxTest : public QObject {
    Q_OBJECT
    QString media;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OfflineState> offline;

    QString tone()
    {
        ToneSpec spec;
        // Long enough that a busy machine, slow to rebuild the filters one
        // chain after another, never reaches the end while chains remain.
        spec.seconds = 40.0;
        return MediaFixtures::tone(media, QStringLiteral("fx_tone.flac"), spec);
    }

    // The factory runs when an engine is first needed, which lets switchesReachTheLocalPlayer
    // check that there is none before the first switch. Null outputs spare the tests a sound card
    // and a window.
    static std::unique_ptr<LocalPlayerState> localPlayer()
    {
        auto player = std::make_unique<LocalPlayerState>();
        player->setEngineFactory([] { return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{{"ao", "null"}, {"vo", "null"}}); });
        return player;
    }

    // The cast is unchecked and holds because localPlayer() installs a factory that makes
    // MpvMediaEngine. A player with another kind of engine must not be passed here.
    static QString afOf(LocalPlayerState *player) { return afText(static_cast<MpvMediaEngine *>(player->player())->handle()->property("af")); }

private Q_SLOTS:
    void initTestCase() { media = qEnvironmentVariable("CLM_TEST_DATA", QDir::tempPath()) + QStringLiteral("/audio_fx"); }
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        // A loopback address keeps the requests of this client on the machine.
        api = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:9"));
        offline = std::make_unique<OfflineState>(api.get());
    }
    void cleanup()
    {
        // The messenger is shared by the whole process, and sessionGoesToTheEffectChannel sets one
        // that lives on its stack. Clearing it here keeps the next test from reaching a destroyed
        // object.
        DesktopAudioFx::setMessenger(nullptr);
        // OfflineState was given a plain pointer to the client, so it has to go before the client
        // does.
        offline.reset();
        api.reset();
        env.reset();
    }

    void chainFollowsTheTable() { checkTable(); }

    void gainsAreLinearAndClamped()
    {
        // The gain is a straight line from -12 dB at 0 to 12 dB at 1. A value of 7.0 is first cut
        // to 1, while NaN has no nearest end and becomes the middle, 0 dB.
        QCOMPARE(DesktopAudioFx::_gainDb(0.0), -12.0);
        QCOMPARE(DesktopAudioFx::_gainDb(0.5), 0.0);
        QCOMPARE(DesktopAudioFx::_gainDb(1.0), 12.0);
        QCOMPARE(DesktopAudioFx::_gainDb(7.0), 12.0);
        QCOMPARE(DesktopAudioFx::_gainDb(kNan), 0.0);
    }

    // Decimal points stay points whatever the user's locale is.
    void chainIgnoresTheLocale()
    {
        const QByteArray before = qgetenv("LC_ALL");
        // Copied into a string at once, because a later setlocale call may overwrite the buffer
        // behind the returned pointer.
        const std::string cBefore = std::setlocale(LC_ALL, nullptr);
        qputenv("LC_ALL", "de_DE.UTF-8");
        // The empty name makes the C library read LC_ALL from the environment set just above. If
        // that locale is not installed the call returns null and changes nothing, and the test
        // still runs with Qt's half of the setup.
        if (!std::setlocale(LC_ALL, ""))
            qInfo("de_DE.UTF-8 is not installed here: only the Qt default locale is German");
        // Qt keeps its own default locale apart from the C library's, so both have to be switched
        // to cover number formatting by either.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        checkTable();
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, cBefore.c_str());
        // A null array means the variable was not set, which differs from set but empty. Unsetting
        // it in that case leaves the environment as it was found.
        if (before.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", before);
    }

    // Damaged stored values read as the default; out-of-range ones are clamped.
    void storedBandsAreChecked()
    {
        Preferences &prefs = env->preferences();
        QCOMPARE(DesktopAudioFx::chain(DesktopAudioFx::stored()), QString()); // nothing stored
        prefs.setDouble("clm_eq_bass", kNan);
        prefs.setDouble("clm_eq_mid", kInf);
        // A value of the wrong type under the key has to read as the default, just as the two
        // numbers that are not finite do.
        prefs.setString("clm_eq_treble", "loud");
        QCOMPARE(DesktopAudioFx::chain(DesktopAudioFx::stored()), QString());
        prefs.setDouble("clm_eq_bass", 1.5);
        // An integer is accepted where a double is expected: 0 reads as 0.0 and gives -12.00. The
        // infinite mid band from above is still stored and stays at its default.
        prefs.setInt("clm_eq_treble", 0);
        QCOMPARE(DesktopAudioFx::chain(DesktopAudioFx::stored()), kEq.arg("12.00", "0.00", "-12.00"));
        // The arguments are compressor, widen and reverb. A nullopt leaves that switch unwritten,
        // which the check for the missing widen key confirms.
        finish(DesktopAudioFx::setDsp(true, std::nullopt, true));
        QCOMPARE(DesktopAudioFx::chain(DesktopAudioFx::stored()), kEq.arg("12.00", "0.00", "-12.00") + "," + kCompress + "," + kEcho);
        QVERIFY(!prefs.contains("clm_dsp_widen"));
        finish(DesktopAudioFx::setBitPerfect(true));
        QCOMPARE(prefs.getBool("clm_bit_perfect"), std::optional<bool>(true));
        // The bands and switches stored above are still there. Bit-perfect overrules them when the
        // chain is built.
        QCOMPARE(DesktopAudioFx::chain(DesktopAudioFx::stored()), QString());
    }

    // libmpv takes every chain the table makes while a track plays on.
    void mpvTakesEveryChain()
    {
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for the media fixtures");
        const QString path = tone();
        QVERIFY(!path.isEmpty());
        MpvMediaEngine engine({{"ao", "null"}, {"vo", "null"}});
        QVERIFY(engine.isNativeMpv());
        finish(engine.open({QUrl::fromLocalFile(path).toString()}, 0, true));
        // Waits until the track is moving, so the chains below replace one another during playback
        // and not on an idle engine.
        QTRY_VERIFY_WITH_TIMEOUT(engine.positionMs() > 0, 30000);
        for (const ChainCase &c : chainCases()) {
            try {
                finish(engine.setEngineProperty("af", c.chain));
            } catch (...) {
                QFAIL(qPrintable(QStringLiteral("mpv refused the chain of '%1': %2").arg(c.name, c.chain)));
            }
            // A command that went through is not proof enough, so the chain is read back. Rows
            // with an empty chain check that the filters of an earlier row were removed.
            QCOMPARE(afText(engine.handle()->property("af")), c.chain);
            // Rebuilding the filters can hold the output for a while on a
            // loaded machine; what matters is that the track plays on.
            // The position may also step back a little when the filters are
            // rebuilt (buffered audio is dropped), so once it has gone past
            // `at` that counts, whatever a later reading says.
            const qint64 at = engine.positionMs();
            bool movedOn = false;
            // The macro may evaluate its condition again after it has once been true, so the
            // answer is latched: with at = 5000, a reading of 5020 followed by 4990 still passes.
            const auto playsOn = [&]() { return movedOn = movedOn || engine.positionMs() > at; };
            QTRY_VERIFY2_WITH_TIMEOUT(playsOn(), c.name, 30000);
        }
        QVERIFY(engine.playing());
    }

    // The switches go to the local player's engine, which they create when needed.
    void switchesReachTheLocalPlayer()
    {
        PlayerState cloud(api.get(), offline.get(), std::make_unique<FakeAudioEngine>());
        auto local = localPlayer();
        AudioEffectsState fx(&cloud, local.get());
        QSignalSpy changed(&fx, &AudioEffectsState::changed);

        QVERIFY(!local->engineReady());
        finish(fx.setCompress(true));
        // No file has been opened, so it was the switch that created the engine.
        QVERIFY(local->engineReady());
        QCOMPARE(afOf(local.get()), kCompress);
        QCOMPARE(fx.status(), std::optional<QString>("Compressor on"));
        QCOMPARE(changed.size(), 1);

        finish(fx.setSpatial(true));
        // Spatial Audio also turns widen on, and widen is the part that adds a filter.
        QVERIFY(fx.spatial() && fx.widen());
        QCOMPARE(afOf(local.get()), kCompress + "," + kWiden);
        QCOMPARE(fx.status(), std::optional<QString>("Spatial Audio on — virtual surround"));

        finish(fx.setWiden(false)); // Spatial Audio still shows on
        QVERIFY(fx.spatial() && !fx.widen());
        QCOMPARE(afOf(local.get()), kCompress);
        QCOMPARE(fx.status(), std::optional<QString>("Stereo widen off"));

        finish(fx.setReverb(true));
        QCOMPARE(afOf(local.get()), kCompress + "," + kEcho);

        // Acoustic Mode touches no filter.
        env->preferences().setDouble("clm_eq_bass", 1.0);
        // The bass band stored just before would add 12 dB if this call rebuilt the chain, so an
        // unchanged chain shows that it did not.
        finish(fx.setAcoustic(true));
        QCOMPARE(afOf(local.get()), kCompress + "," + kEcho);
        QCOMPARE(fx.status(), std::optional<QString>("Acoustic Mode on — bass/drums softened"));
        QCOMPARE(env->preferences().getBool("clm_fx_acoustic"), std::optional<bool>(true));

        // The calibration's new bands arrive through the local player.
        finish(local->reapplyAudioFx());
        QCOMPARE(afOf(local.get()), kEq.arg("12.00", "0.00", "0.00") + "," + kCompress + "," + kEcho);

        // Bit-perfect clears the chain and stores the switch.
        finish(local->setBitPerfect(true));
        QCOMPARE(afOf(local.get()), QString());
        QCOMPARE(env->preferences().getBool("clm_bit_perfect"), std::optional<bool>(true));
        finish(local->setBitPerfect(false));
        // Switching bit-perfect off builds the chain again from the stored values, so nothing has
        // to be set a second time.
        QCOMPARE(afOf(local.get()), kEq.arg("12.00", "0.00", "0.00") + "," + kCompress + "," + kEcho);

        // A restart: Spatial Audio stored on switches widen on again.
        AudioEffectsState again(&cloud, local.get());
        // Widen was switched off by itself above while Spatial Audio stayed on, so the kWiden
        // expected below comes from bootstrap() and not from the stored widen switch.
        finish(again.bootstrap());
        QVERIFY(again.acoustic() && again.spatial() && again.widen() && again.reverb() && again.compress());
        QCOMPARE(again.status(), std::optional<QString>("Acoustic Mode: tune bass/mid in Listening calibrate on desktop"));
        QCOMPARE(afOf(local.get()), kEq.arg("12.00", "0.00", "0.00") + "," + kCompress + "," + kWiden + "," + kEcho);
    }

    // An item the local player opens gets the stored chain.
    void openingAppliesTheChain()
    {
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for the media fixtures");
        const QString path = tone();
        QVERIFY(!path.isEmpty());
        // Stored before the player exists, so the chain found later can only have been read from
        // the preferences when the item was opened.
        finish(DesktopAudioFx::setDsp(std::nullopt, true, std::nullopt));
        auto local = localPlayer();
        finish(local->playFiles({LocalMediaItem::fromPath(path)}));
        QCOMPARE(afOf(local.get()), kWiden);
        QTRY_VERIFY_WITH_TIMEOUT(local->positionMs() > 0, 30000);
    }

    // The cloud engine never gets a filter, whatever is switched on.
    void cloudEngineGetsNoFilter()
    {
        // PlayerState takes ownership; the plain pointer is kept for reading af and is valid as
        // long as cloud lives.
        auto *engine = new MpvAudioEngine({{"ao", "null"}});
        PlayerState cloud(api.get(), offline.get(), std::unique_ptr<AudioEngine>(engine));
        auto local = localPlayer();
        AudioEffectsState fx(&cloud, local.get());
        env->preferences().setDouble("clm_eq_bass", 0.9);
        finish(fx.bootstrap());
        finish(fx.setCompress(true));
        finish(fx.setSpatial(true));
        finish(fx.setReverb(true));
        finish(local->reapplyAudioFx());
        // Shows that the switches had an effect somewhere. Without it, an empty chain on the cloud
        // engine would prove nothing.
        QVERIFY(!afOf(local.get()).isEmpty());
        QCOMPARE(afText(engine->handle()->property("af")), QString());
    }

    // The cloud session is offered on the effect channel; a channel nothing
    // answers does not stop the switches from being applied.
    void sessionGoesToTheEffectChannel()
    {
        auto *engine = new SessionEngine;
        engine->session = 7;
        PlayerState cloud(api.get(), offline.get(), std::unique_ptr<AudioEngine>(engine));
        auto local = localPlayer();
        env->preferences().setBool("clm_dsp_reverb", true);

        // No host at all, then a host without a handler.
        AudioEffectsState bare(&cloud, local.get());
        QSignalSpy changed(&bare, &AudioEffectsState::changed);
        finish(bare.bootstrap());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(afOf(local.get()), kEcho);
        Messenger messenger;
        DesktopAudioFx::setMessenger(&messenger);
        // Empties the chain behind the state's back, so the kEcho found after the second bootstrap
        // must have been set by that call.
        finish(local->player()->setEngineProperty("af", ""));
        finish(bare.bootstrap());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(afOf(local.get()), kEcho);
        // The object stays in scope to the end of the test. Disposed, it no longer reacts to
        // session ids, which would otherwise add its own calls to those counted below.
        bare.dispose();

        QList<MethodCall> calls;
        MethodChannel host(QString::fromLatin1(DesktopAudioFx::kChannel), &messenger, Messenger::Side::Host);
        host.setMethodCallHandler([&calls](MethodCall call) -> QCoro::Task<QVariant> {
            calls.append(call);
            co_return QVariant();
        });
        AudioEffectsState fx(&cloud, local.get());
        finish(fx.setAcoustic(true));
        finish(fx.bootstrap());
        // Acoustic Mode was switched on before a session was attached and sent nothing of its own:
        // the single call is the attach from bootstrap().
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].method, QStringLiteral("attachSession"));
        QCOMPARE(calls[0].arguments.toMap().value("sessionId").toInt(), 7);

        calls.clear();
        // The engine's session field still says 7, so the 9 seen below comes from the signal's
        // argument. A new session is attached first and then told that Acoustic Mode is on, in
        // that order.
        Q_EMIT engine->audioSessionIdChanged(9);
        QTRY_COMPARE(calls.size(), 2);
        QCOMPARE(calls[0].arguments.toMap().value("sessionId").toInt(), 9);
        QCOMPARE(calls[1].method, QStringLiteral("setAcoustic"));
        QCOMPARE(calls[1].arguments.toMap().value("enabled").toBool(), true);

        calls.clear();
        // Ids of zero or less name no session and must not be attached.
        Q_EMIT engine->audioSessionIdChanged(-1);
        Q_EMIT engine->audioSessionIdChanged(0);
        finish(fx.setAcoustic(false)); // turning off sends nothing
        QCoreApplication::processEvents();
        QVERIFY(calls.isEmpty());

        fx.dispose();
        Q_EMIT engine->audioSessionIdChanged(11);
        QCoreApplication::processEvents();
        QVERIFY(calls.isEmpty());
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AudioFxTest)
#include "test_audio_fx.moc"
