// The Live Effects page: its five switches reach the effects state, the
// preferences and the local engine's filter chain; the status line; Spatial
// Audio moving Stereo widen with it; a switch that reaches no state going
// back to what the state holds.
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/listening/audio_effects_screen.h"
#include "ui/listening/listening_card.h"
#include "ui/listening/listening_parts.h"
#include "ui/player/player_menus.h"
#include "ui/profile/desktop_playback_parts.h"

#include <QLabel>
#include <QtTest>

namespace {
const QString kWiden = QStringLiteral("lavfi=[extrastereo=m=1.35]");
const QString kEcho = QStringLiteral("lavfi=[aecho=0.8:0.88:60:0.3]");
const QString kCompress = QStringLiteral("lavfi=[acompressor=threshold=-18dB:ratio=3:attack=20:release=250]");
} // namespace

class AudioEffectsScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    std::unique_ptr<AudioEffectsState> fx;
    QPointer<AudioEffectsScreen> screen;

    void provide()
    {
        fx = std::make_unique<AudioEffectsState>(f.player.get(), f.local.get());
        f.scope->provide<AudioEffectsState>(fx.get(), [](AudioEffectsState *x) { fireAndForget(x->bootstrap()); });
    }
    void open()
    {
        screen = new AudioEffectsScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }
    ToggleSwitch *toggle(const char *name) const { return screen ? screen->findChild<ToggleSwitch *>(QLatin1String(name)) : nullptr; }
    QLabel *status() const { return screen->findChild<QLabel *>(QStringLiteral("effectsStatus")); }
    QString shownStatus() const { return status()->isVisibleTo(screen) ? status()->text() : QString(); }
    QString af() const { return f.localEngine ? f.localEngine->properties.value(QStringLiteral("af"), QStringLiteral("<unset>")) : QStringLiteral("<no engine>"); }
    QList<bool> positions() const
    {
        QList<bool> out;
        for (ToggleSwitch *s : screen->switches())
            out << s->isChecked();
        return out;
    }
    QList<bool> held() const { return {fx->acoustic(), fx->spatial(), fx->reverb(), fx->widen(), fx->compress()}; }
    void click(const char *name)
    {
        ToggleSwitch *s = toggle(name);
        QVERIFY(s);
        s->click();
        f.settle();
    }

private Q_SLOTS:
    void init()
    {
        f.localEngine = nullptr;
        f.setUp();
        provide();
    }
    void cleanup()
    {
        f.nav.reset();
        f.settle();
        fx.reset();
        f.tearDown();
    }

    // Nothing stored: five cards, every switch off, no status line; the
    // first look at the state bootstraps it, which creates the local engine
    // and gives it an empty chain.
    void opensWithEverythingOff()
    {
        QVERIFY(!f.localEngine);
        open();
        QCOMPARE(screen->findChildren<ListeningCard *>().size(), 5);
        QCOMPARE(screen->switches().size(), 5);
        QCOMPARE(positions(), QList<bool>({false, false, false, false, false}));
        QVERIFY(!status()->isVisibleTo(screen));
        QCOMPARE(af(), QString());
        const QStringList titles = {"Acoustic Mode", "Spatial Audio / 3D", "Reverb", "Stereo widen", "Compressor"};
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(screen->switches().at(i)->accessibleName(), titles.at(i));
        auto *foot = screen->findChild<QLabel *>(QStringLiteral("footnote"));
        QVERIFY(foot->text().endsWith("Pair with Listening calibrate for EQ. Bit-perfect in Desktop playback clears the chain."));
    }

    void eachSwitchReachesTheStateAndTheChain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<bool>>("on");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("statusOn");
        QTest::addColumn<QString>("statusOff");
        QTest::newRow("acoustic") << "acousticSwitch" << QList<bool>{true, false, false, false, false} << "clm_fx_acoustic"
                                  << QString() << "Acoustic Mode on — bass/drums softened" << "Acoustic Mode off";
        QTest::newRow("spatial moves widen") << "spatialSwitch" << QList<bool>{false, true, false, true, false}
                                             << "clm_fx_spatial" << kWiden << "Spatial Audio on — virtual surround"
                                             << "Spatial Audio off";
        QTest::newRow("reverb") << "reverbSwitch" << QList<bool>{false, false, true, false, false} << "clm_dsp_reverb" << kEcho
                                << "Reverb on (desktop DSP)" << "Reverb off";
        QTest::newRow("widen") << "widenSwitch" << QList<bool>{false, false, false, true, false} << "clm_dsp_widen" << kWiden
                               << "Stereo widen on" << "Stereo widen off";
        QTest::newRow("compressor") << "compressSwitch" << QList<bool>{false, false, false, false, true} << "clm_dsp_compress"
                                    << kCompress << "Compressor on" << "Compressor off";
    }
    void eachSwitchReachesTheStateAndTheChain()
    {
        QFETCH(QString, name);
        QFETCH(QList<bool>, on);
        QFETCH(QString, key);
        QFETCH(QString, chain);
        QFETCH(QString, statusOn);
        QFETCH(QString, statusOff);
        open();
        click(name.toLatin1().constData());
        QCOMPARE(held(), on);
        QCOMPARE(positions(), on);
        QCOMPARE(Preferences::instance().getBool(key), std::optional<bool>(true));
        QCOMPARE(af(), chain);
        QCOMPARE(shownStatus(), statusOn);

        click(name.toLatin1().constData());
        QCOMPARE(held(), QList<bool>({false, false, false, false, false}));
        QCOMPARE(positions(), held());
        QCOMPARE(Preferences::instance().getBool(key), std::optional<bool>(false));
        QCOMPARE(af(), QString());
        QCOMPARE(shownStatus(), statusOff);
    }

    // Several at once keep the chain's order: compressor, widen, echo.
    void switchesAddUpInTheChain()
    {
        open();
        click("reverbSwitch");
        click("compressSwitch");
        click("spatialSwitch");
        QCOMPARE(af(), kCompress + "," + kWiden + "," + kEcho);
        QCOMPARE(positions(), QList<bool>({false, true, true, true, true}));
    }

    // Stereo widen off while Spatial Audio is on: Spatial stays on, the
    // widen filter goes; switching Spatial off and on brings it back.
    void widenOffLeavesSpatialOn()
    {
        open();
        click("spatialSwitch");
        click("widenSwitch");
        QCOMPARE(positions(), QList<bool>({false, true, false, false, false}));
        QCOMPARE(shownStatus(), QStringLiteral("Stereo widen off"));
        QCOMPARE(af(), QString());
        click("spatialSwitch");
        click("spatialSwitch");
        QCOMPARE(positions(), QList<bool>({false, true, false, true, false}));
        QCOMPARE(af(), kWiden);
    }

    // Acoustic Mode stored on: once the bootstrap has run the page shows the
    // calibration hint, and the switch is on.
    void storedAcousticShowsTheHint()
    {
        Preferences::instance().setBool("clm_fx_acoustic", true);
        Preferences::instance().setBool("clm_fx_spatial", true);
        open();
        QCOMPARE(shownStatus(), QStringLiteral("Acoustic Mode: tune bass/mid in Listening calibrate on desktop"));
        QCOMPARE(positions(), QList<bool>({true, true, false, true, false}));
        QCOMPARE(af(), kWiden);
    }

    // The switches show whatever the state holds, also when it changes
    // from elsewhere (the karaoke page or the calibration's save).
    void followsChangesMadeElsewhere()
    {
        open();
        QVERIFY(f.finish(fx->setAcoustic(true)));
        f.settle();
        QCOMPARE(positions(), QList<bool>({true, false, false, false, false}));
        QCOMPARE(shownStatus(), QStringLiteral("Acoustic Mode on — bass/drums softened"));
    }

    // A switch whose change no state takes goes back to the state's value.
    void aRefusedSwitchFlipsBack()
    {
        // The state reached through the scope is not there for this page.
        f.nav.reset();
        f.settle();
        fx.reset();
        f.scope = std::make_unique<AppScope>();
        AppScope::setCurrent(f.scope.get());
        f.nav = std::make_unique<Navigator>();
        f.nav->setAnimationsEnabled(false);
        f.nav->resize(1280, 800);
        f.nav->setHome(new QWidget());
        f.nav->show();
        open();
        for (ToggleSwitch *s : screen->switches()) {
            s->click();
            f.settle();
            QVERIFY(!s->isChecked());
        }
        QVERIFY(!f.localEngine);
    }

    void keyboardAndBack()
    {
        open();
        ToggleSwitch *reverb = toggle("reverbSwitch");
        reverb->setFocus();
        QTest::keyClick(reverb, Qt::Key_Return);
        f.settle();
        QVERIFY(fx->reverb());
        QVERIFY(reverb->isChecked());
        QTest::keyClick(screen, Qt::Key_Escape);
        f.settle();
        QVERIFY(!screen);
    }

    void theMoreSheetOpensIt()
    {
        ListeningParts::install();
        QVERIFY(PlayerMenus::pages().audioEffects);
        std::unique_ptr<QWidget> page(PlayerMenus::pages().audioEffects());
        QVERIFY(qobject_cast<AudioEffectsScreen *>(page.get()));
    }

    // A palette switch re-colours the status line in place.
    void followsThePalette()
    {
        open();
        click("compressSwitch");
        QLabel *line = status();
        ClmColors::bind(QStringLiteral("dark"));
        Restyle::announce();
        f.settle();
        QCOMPARE(status(), line);
        QCOMPARE(line->palette().color(QPalette::WindowText), ClmColors::onSurfaces(ClmColors::accent));
        ClmColors::bind(QStringLiteral("bright"));
        Restyle::announce();
        f.settle();
    }
};

QTEST_MAIN(AudioEffectsScreenTest)
#include "test_audio_effects_screen.moc"
