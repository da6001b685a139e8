// The eco page: the switch reaches the eco state and the cloud player, the
// labels and the meter follow the counters as they grow on the manual
// clock, the switch's thumb is the eco green, and a switch whose change no
// state takes goes back to what the state holds.
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/eco_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/listening/eco_screen.h"
#include "ui/listening/listening_card.h"
#include "ui/listening/listening_parts.h"
#include "ui/player/player_menus.h"
#include "ui/widgets/meter_bar.h"

#include <QLabel>
#include <QtTest>

class EcoScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    QPointer<EcoScreen> screen;

    void open()
    {
        screen = new EcoScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }
    void boot(double seconds, double grams)
    {
        Preferences::instance().setDouble("clm_eco_seconds", seconds);
        Preferences::instance().setDouble("clm_eco_carbon_g", grams);
        QVERIFY(f.finish(f.eco->bootstrap()));
    }
    EcoSwitch *toggle() const { return screen->findChild<EcoSwitch *>(QStringLiteral("ecoSwitch")); }
    MeterBar *meter() const { return screen->findChild<MeterBar *>(QStringLiteral("carbonMeter")); }
    QString text(const char *name) const
    {
        auto *label = screen->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    }
    void click()
    {
        toggle()->click();
        f.until([this] { return toggle()->isChecked() == f.eco->enabled(); });
        f.settle();
    }
    // An eco track playing on the cloud player.
    void playEcoTrack()
    {
        Track t = PlayerUiFixture::track(4);
        t.ecoAudioUrl = QStringLiteral("/media/eco/4.mp3");
        QVERIFY(f.finish(f.player->playQueue({t}, QStringLiteral("Test queue"))));
        QVERIFY(f.player->playing());
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup()
    {
        f.nav.reset();
        f.settle();
        if (f.eco)
            f.eco->dispose();
        f.tearDown();
    }

    void nothingSavedYet()
    {
        boot(0, 0);
        open();
        QCOMPARE(screen->findChildren<ListeningCard *>().size(), 1);
        QCOMPARE(text("carbonLabel"), QStringLiteral("0 mg CO₂e"));
        QCOMPARE(text("timeLabel"), QStringLiteral("0m eco play"));
        QCOMPARE(meter()->value(), 0.0);
        QVERIFY(!toggle()->isChecked());
        QVERIFY(toggle()->isEnabled());
        QCOMPARE(meter()->height(), 10);
    }

    // Switched on while a track plays: the state, the stored switch and the
    // player follow, the track reloads on its eco stream, and from then on
    // the figures grow every 5 s of playing.
    void switchingOnCountsWhilePlaying()
    {
        boot(0, 0);
        playEcoTrack();
        open();
        f.engine->clearLog();
        click();
        QVERIFY(f.eco->enabled());
        QVERIFY(toggle()->isChecked());
        QVERIFY(f.player->ecoMode);
        QCOMPARE(Preferences::instance().getBool("clm_eco_on"), std::optional<bool>(true));
        QVERIFY(f.engine->targets().last().endsWith(QStringLiteral("/media/eco/4.mp3")));

        f.clock->advance(4999);
        QCOMPARE(text("carbonLabel"), QStringLiteral("0 mg CO₂e"));
        f.clock->advance(1);
        QCOMPARE(text("carbonLabel"), QStringLiteral("9 mg CO₂e"));
        QCOMPARE(text("timeLabel"), QStringLiteral("0m eco play"));
        f.clock->advance(60000);
        QCOMPARE(text("timeLabel"), QStringLiteral("1m eco play"));
        QCOMPARE(text("carbonLabel"), QStringLiteral("119 mg CO₂e"));
        QCOMPARE(meter()->value(), 13 * EcoState::kTickCarbonGrams / 100);

        click();
        QVERIFY(!f.eco->enabled());
        QVERIFY(!toggle()->isChecked());
        QVERIFY(!f.player->ecoMode);
        f.clock->advance(20000);
        QCOMPARE(text("timeLabel"), QStringLiteral("1m eco play"));
    }

    void labelsFollowTheState_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("grams");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("carbon");
        QTest::addColumn<double>("meter");
        QTest::newRow("half a gram") << 3599.0 << 0.5 << "59m eco play" << "500 mg CO₂e" << 0.005;
        QTest::newRow("an hour") << 3600.0 << 1.0 << "1.0h eco play" << "1.00 g CO₂e" << 0.01;
        QTest::newRow("half the meter") << 5400.0 << 50.0 << "1.5h eco play" << "50.00 g CO₂e" << 0.5;
        QTest::newRow("past the meter") << 90000.0 << 1000.0 << "25.0h eco play" << "1.00 kg CO₂e" << 1.0;
    }
    void labelsFollowTheState()
    {
        QFETCH(double, seconds);
        QFETCH(double, grams);
        QFETCH(QString, time);
        QFETCH(QString, carbon);
        QFETCH(double, meter);
        open();
        boot(seconds, grams); // the page follows the state's notification
        QCOMPARE(text("timeLabel"), time);
        QCOMPARE(text("carbonLabel"), carbon);
        QCOMPARE(this->meter()->value(), meter);
    }

    // From 100 g on the bar stays full while the figure keeps growing.
    void theBarIsFullFromOneHundredGrams()
    {
        boot(600, 99.995);
        playEcoTrack();
        open();
        click();
        QVERIFY(meter()->value() < 1.0);
        f.clock->advance(5000);
        QCOMPARE(meter()->value(), 1.0);
        QCOMPARE(text("carbonLabel"), QStringLiteral("100.00 g CO₂e"));
        f.clock->advance(5000);
        QCOMPARE(meter()->value(), 1.0);
        QCOMPARE(text("carbonLabel"), QStringLiteral("100.01 g CO₂e"));
        // The bar's fill reaches the right end.
        meter()->resize(200, 10);
        const QImage bar = meter()->grab().toImage();
        QCOMPARE(QColor(bar.pixel(bar.width() - 6, 5)).rgb() & 0xFFFFFF, EcoScreen::kEcoGreen & 0xFFFFFF);
    }

    // The switch's thumb is the eco green when on.
    void theThumbIsEcoGreen()
    {
        boot(0, 0);
        open();
        click();
        QCOMPARE(toggle()->thumbColor(), QColor::fromRgba(0xFF3DDC97));
        toggle()->clearFocus();
        const QImage shot = toggle()->grab().toImage();
        const QRect box = toggle()->rect();
        // The thumb sits at the right end of the track when on.
        const QPoint centre(box.right() - 5 - 2 - 9, box.center().y());
        QCOMPARE(QColor(shot.pixel(centre)).rgb() & 0xFFFFFF, QRgb(0x3DDC97));
        click();
        QVERIFY(toggle()->thumbColor() != QColor::fromRgba(0xFF3DDC97));
    }

    // A switch whose change no state takes goes back to the state's value.
    void aRefusedSwitchFlipsBack()
    {
        f.nav.reset();
        f.settle();
        f.scope = std::make_unique<AppScope>();
        AppScope::setCurrent(f.scope.get());
        f.nav = std::make_unique<Navigator>();
        f.nav->setAnimationsEnabled(false);
        f.nav->resize(1280, 800);
        f.nav->setHome(new QWidget());
        f.nav->show();
        open();
        toggle()->click();
        f.settle();
        QVERIFY(!toggle()->isChecked());
        QCOMPARE(text("carbonLabel"), QStringLiteral("0 mg CO₂e"));
    }

    // A reload that fails after the switch has changed: the switch shows
    // what the state holds (on), and the player's error is its own to show.
    void aFailedReloadStillShowsTheState()
    {
        boot(0, 0);
        playEcoTrack();
        open();
        f.engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        toggle()->click();
        QVERIFY(f.until([this] { return f.eco->enabled(); }));
        f.settle(30000);
        QCOMPARE(toggle()->isChecked(), f.eco->enabled());
    }

    void keyboardAndBack()
    {
        boot(0, 0);
        open();
        toggle()->setFocus();
        QTest::keyClick(toggle(), Qt::Key_Space);
        QVERIFY(f.until([this] { return f.eco->enabled(); }));
        f.settle();
        QVERIFY(toggle()->isChecked());
        QTest::keyClick(screen, Qt::Key_Escape);
        f.settle();
        QVERIFY(!screen);
    }

    void theMoreSheetOpensIt()
    {
        ListeningParts::install();
        QVERIFY(PlayerMenus::pages().eco);
        std::unique_ptr<QWidget> page(PlayerMenus::pages().eco());
        QVERIFY(qobject_cast<EcoScreen *>(page.get()));
    }

    // A palette switch re-inks the page in place; on either palette the
    // panel's texts read on its shade.
    void followsThePalette_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("dark") << "dark";
        QTest::newRow("bright") << "bright";
    }
    void followsThePalette()
    {
        QFETCH(QString, palette);
        boot(0, 0);
        open();
        auto *time = screen->findChild<QLabel *>(QStringLiteral("timeLabel"));
        ClmColors::bind(palette);
        Restyle::announce();
        f.settle();
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("timeLabel")), time);
        const QColor ink = time->palette().color(QPalette::WindowText);
        QCOMPARE(ink, EcoScreen::panelInk(ClmColors::muted));
        for (double shade : {0.0, 0.2})
            QVERIFY(ClmColors::contrast(ink, EcoScreen::panelShade(shade)) >= 4.5);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("introText"))->palette().color(QPalette::WindowText), ClmColors::mutedInk());
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("carbonLabel"))->palette().color(QPalette::WindowText),
                 QColor::fromRgba(EcoScreen::kEcoGreen));
        ClmColors::bind(QStringLiteral("bright"));
        Restyle::announce();
        f.settle();
    }
};

QTEST_MAIN(EcoScreenTest)
#include "test_eco_screen.moc"
