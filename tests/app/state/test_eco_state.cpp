/*
 * Checks how an eco-mode state counts listening time and estimated carbon, formats them as labels,
 * and switches the player between its two audio streams. Each test builds a rig with a player, a
 * recording engine, a hand-driven clock and a preference store, then attaches the state under test
 * to that player. Counters must be stored before the state is bootstrapped, because bootstrapping
 * is what reads them. Time passes for the counters only when a test advances the clock, so tick
 * counts are exact.
 */
#include "player_rig.h"
#include "state/eco_state.h"

#include <QSignalSpy>
#include <QtTest>

#include <clocale>

namespace {
const QString kBase = QStringLiteral("http://127.0.0.1:8765");

// The player with its current track settable, as the queue would set it.
class TestPlayer : public PlayerState {
public:
    using PlayerState::PlayerState;
    // Only assigns the field and tells no listener. playTrack() calls it before loading, so the
    // player already has a current track when playback starts.
    void setNowPlaying(const Track &track)
    {
        NowPlaying now;
        now.channel = Channel::queue(QStringLiteral("Queue"));
        now.track = track;
        m_nowPlaying = now;
    }
};

// Both stream paths derive from the id and are relative: id 4 gives /media/audio/4.mp3 and
// /media/eco/4.mp3. The reload test expects them with kBase in front.
Track ecoTrack(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Track %1").arg(id);
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.ecoAudioUrl = QStringLiteral("/media/eco/%1.mp3").arg(id);
    t.durationSec = 200;
    return t;
}

// Sets the counters as a previous run would have stored them.
void storeCounters(TestEnvironment &env, double seconds, double grams)
{
    env.preferences().setDouble("clm_eco_seconds", seconds);
    env.preferences().setDouble("clm_eco_carbon_g", grams);
}
} // namespace

class EcoStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BasicPlayerRig<TestPlayer>> rig;
    // Built on a raw pointer to the rig's player, so it has to go before the rig does. Declaring
    // it after the rig gives that order on destruction too.
    std::unique_ptr<EcoState> eco;

    template<typename T>
    bool finish(QCoro::Task<T> task)
    {
        const TaskOutcome<T> out = rig->finish(std::move(task));
        // A task that timed out and one that ended in an error both count as failure, so callers
        // need a single QVERIFY.
        return out.finished && !out.error;
    }
    // A fresh eco state over the stored preferences.
    void boot()
    {
        eco = std::make_unique<EcoState>(rig->player.get());
        QVERIFY(finish(eco->bootstrap()));
    }
    // The player playing `t` (loaded on the standard stream).
    void playTrack(const Track &t)
    {
        rig->player->setNowPlaying(t);
        QVERIFY(finish(rig->player->_loadAndPlay(t)));
        QVERIFY(rig->player->playing());
    }

    // A user pause, with its 250 ms check of the engine on the manual clock.
    void pause()
    {
        TaskRunner<void> run(rig->player->pauseOnly());
        // The clock has to be moved before waiting: it does not run by itself, and the pause needs
        // its 250 ms check to fire. 1000 ms leaves ample room.
        rig->clock->flush();
        rig->clock->advance(1000);
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
        QVERIFY(!rig->player->playing());
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<BasicPlayerRig<TestPlayer>>(BasicPlayerRig<TestPlayer>::Options{false, kBase, {}});
    }

    void cleanup()
    {
        eco.reset();
        rig.reset();
        // Undoes the German default set by the locale test. Cleanup also runs after a failed test,
        // so the setting cannot leak into the next one.
        QLocale::setDefault(QLocale::c());
    }

    void labels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("grams");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("carbon");
        QTest::addColumn<double>("meter");
        QTest::newRow("nothing yet") << 0.0 << 0.0 << "0m eco play" << "0 mg CO₂e" << 0.0;
        // Below one gram the label is in whole milligrams: 0.00916 g is 9.16 mg, shown as 9. The
        // meter is grams divided by 100, capped at 1.
        QTest::newRow("one tick") << 5.0 << 0.0091552734375 << "0m eco play" << "9 mg CO₂e" << 0.000091552734375;
        // Minutes are cut, not rounded: 3599 s is 59.98 minutes and shows 59m. One second more
        // switches to hours.
        QTest::newRow("half a gram") << 3599.0 << 0.5 << "59m eco play" << "500 mg CO₂e" << 0.005;
        QTest::newRow("one gram, one hour") << 3600.0 << 1.0 << "1.0h eco play" << "1.00 g CO₂e" << 0.01;
        QTest::newRow("half the meter") << 5400.0 << 50.0 << "1.5h eco play" << "50.00 g CO₂e" << 0.5;
        // Hours are rounded to one decimal, unlike minutes: 7199 s is 1.9997 h and shows 2.0h.
        QTest::newRow("meter full") << 7199.0 << 150.0 << "2.0h eco play" << "150.00 g CO₂e" << 1.0;
        // The unit is chosen from the unrounded value, so 999.999 g stays in grams although it
        // prints as 1000.00.
        QTest::newRow("still grams") << 36000.0 << 999.999 << "10.0h eco play" << "1000.00 g CO₂e" << 1.0;
        QTest::newRow("kilograms") << 90000.0 << 1000.0 << "25.0h eco play" << "1.00 kg CO₂e" << 1.0;
        QTest::newRow("more kilograms") << 123.0 << 6720.0 << "2m eco play" << "6.72 kg CO₂e" << 1.0;
    }

    void labels()
    {
        QFETCH(double, seconds);
        QFETCH(double, grams);
        QFETCH(QString, time);
        QFETCH(QString, carbon);
        QFETCH(double, meter);
        storeCounters(*rig->env, seconds, grams);
        boot();
        QCOMPARE(eco->timeLabel(), time);
        QCOMPARE(eco->carbonLabel(), carbon);
        QCOMPARE(eco->meterProgress(), meter);
    }

    void labelsIgnoreTheUserLocale()
    {
        const QByteArray oldLc = qgetenv("LC_ALL");
        qputenv("LC_ALL", "de_DE.UTF-8");
        std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing: the Qt default below still counts
        QLocale::setDefault(QLocale(QLocale::German));
        storeCounters(*rig->env, 5400, 6720);
        boot();
        const QString time = eco->timeLabel();
        const QString carbon = eco->carbonLabel();
        eco->dispose();
        // The first amount exercised the kilogram label, this one the gram label. Each has
        // decimals that German formatting would write with a comma.
        storeCounters(*rig->env, 0, 2.5);
        boot();
        const QString grams = eco->carbonLabel();
        // The process-wide locale is restored before any comparison, since a failing QCOMPARE
        // returns at once and would skip it.
        std::setlocale(LC_ALL, "C");
        // A null array means the variable was unset, which differs from set but empty, so the two
        // are restored differently.
        if (oldLc.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", oldLc);
        QCOMPARE(time, QString("1.5h eco play"));
        QCOMPARE(carbon, QString("6.72 kg CO₂e"));
        QCOMPARE(grams, QString("2.50 g CO₂e"));
    }

    void switchIsStoredAndHandedToThePlayer()
    {
        boot();
        QVERIFY(!eco->enabled());
        QVERIFY(!rig->player->ecoMode);
        // Attached after bootstrapping, so the count below covers only the switch itself.
        QSignalSpy changed(eco.get(), &Observable::changed);
        // Nothing loaded: nothing is reloaded.
        QVERIFY(finish(eco->setEnabled(true)));
        QVERIFY(eco->enabled());
        QVERIFY(rig->player->ecoMode);
        QCOMPARE(changed.count(), 1);
        QVERIFY(rig->engine->calls.isEmpty());
        // The expected value is a filled optional, so a key that was never written fails as well
        // as a wrong value.
        QCOMPARE(rig->env->reopenPreferences().getBool("clm_eco_on"), std::optional<bool>(true));

        // After a restart the switch comes back and reaches the player.
        rig->makePlayer();
        eco = std::make_unique<EcoState>(rig->player.get());
        QVERIFY(finish(eco->bootstrap()));
        QVERIFY(eco->enabled());
        QVERIFY(rig->player->ecoMode);
        QVERIFY(rig->engine->calls.isEmpty()); // bootstrap loads nothing

        QVERIFY(finish(eco->setEnabled(false)));
        QVERIFY(!rig->player->ecoMode);
        QCOMPARE(rig->env->reopenPreferences().getBool("clm_eco_on"), std::optional<bool>(false));
    }

    void countsOnlyWhilePlaying()
    {
        // Starting above zero shows that ticks add to the stored totals: 60 s becomes 65 after the
        // first.
        storeCounters(*rig->env, 60, 1);
        boot();
        playTrack(ecoTrack(1));
        QVERIFY(!eco->ticking()); // eco mode off: no timer
        QVERIFY(finish(eco->setEnabled(true)));
        QVERIFY(eco->ticking());
        QSignalSpy changed(eco.get(), &Observable::changed);

        // Stops one millisecond short of the five-second tick, so the next step pins the exact
        // boundary.
        rig->clock->advance(4999);
        QCOMPARE(eco->listenedSeconds(), 60.0);
        rig->clock->advance(1);
        QCOMPARE(eco->listenedSeconds(), 65.0);
        QCOMPARE(eco->carbonGrams(), 1 + EcoState::kTickCarbonGrams);
        // Two more ticks, making three in all: 60 + 3 × 5 = 75 seconds, with one notification per
        // tick.
        rig->clock->advance(10000);
        QCOMPARE(eco->listenedSeconds(), 75.0);
        QCOMPARE(eco->carbonGrams(), 1 + 3 * EcoState::kTickCarbonGrams);
        QCOMPARE(changed.count(), 3);
        // Each tick stored both counters.
        Preferences &stored = rig->env->reopenPreferences();
        QCOMPARE(stored.getDouble("clm_eco_seconds"), std::optional<double>(75));
        QCOMPARE(stored.getDouble("clm_eco_carbon_g"), std::optional<double>(1 + 3 * EcoState::kTickCarbonGrams));

        // Paused: no timer, nothing counted, nothing written.
        pause();
        QVERIFY(!eco->ticking());
        changed.clear();
        rig->clock->advance(60000);
        QCOMPARE(eco->listenedSeconds(), 75.0);
        QCOMPARE(changed.count(), 0);

        // Playing again counts again.
        QVERIFY(finish(rig->player->toggle()));
        QVERIFY(rig->player->playing());
        QVERIFY(eco->ticking());
        rig->clock->advance(5000);
        QCOMPARE(eco->listenedSeconds(), 80.0);

        // Eco mode off, or disposed: no timer either.
        QVERIFY(finish(eco->setEnabled(false)));
        QVERIFY(!eco->ticking());
        // Four tick lengths pass here; a timer left running would give 100 instead of 80.
        rig->clock->advance(20000);
        QCOMPARE(eco->listenedSeconds(), 80.0);
        // Switched on again so that a timer is running, and dispose() is what has to stop it.
        QVERIFY(finish(eco->setEnabled(true)));
        QVERIFY(eco->ticking());
        eco->dispose();
        QVERIFY(!eco->ticking());
        rig->clock->advance(20000);
        QCOMPARE(eco->listenedSeconds(), 80.0);
    }

    void reloadsTheOtherStreamAtTheSamePosition_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("target");
        QTest::newRow("on while playing") << true << true << kBase + "/media/eco/4.mp3";
        QTest::newRow("on while paused") << true << false << kBase + "/media/eco/4.mp3";
        QTest::newRow("off again") << false << true << kBase + "/media/audio/4.mp3";
    }

    void reloadsTheOtherStreamAtTheSamePosition()
    {
        QFETCH(bool, on);
        QFETCH(bool, playing);
        QFETCH(QString, target);
        boot();
        // For the "off again" row the mode must be on first, otherwise switching it off would
        // change nothing and reload nothing.
        if (!on)
            QVERIFY(finish(eco->setEnabled(true)));
        playTrack(ecoTrack(4));
        if (!playing)
            pause();
        rig->engine->setPosition(73000);
        // Clears the calls made by the first load, so everything logged from here on belongs to
        // the reload.
        rig->engine->clearLog();

        QVERIFY(finish(eco->setEnabled(on)));
        QCOMPARE(rig->engine->targets(), QStringList{target});
        // The new stream is sought back to where the old one was.
        const QList<FakeAudioEngine::Call> calls = rig->engine->calls;
        QVERIFY(!calls.isEmpty());
        // The seek must come last: loading the new stream comes first, and a seek before it would
        // not place the new stream.
        QCOMPARE(calls.last().op, QString("seek"));
        QCOMPARE(calls.last().value, 73000.0);
        QCOMPARE(rig->player->playing(), playing);
        // A paused player must stay paused through the reload, so the log may contain a play only
        // if it was playing before.
        QCOMPARE(rig->engine->ops().contains("play"), playing);
        // Counting needs both conditions: in the "on while paused" row the mode is on, yet no
        // timer runs.
        QCOMPARE(eco->ticking(), on && playing);
    }
};

QTEST_GUILESS_MAIN(EcoStateTest)
#include "test_eco_state.moc"
