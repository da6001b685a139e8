// The listening calibration page: its presets and the gains they give the
// filter chain, the account's profile (damaged values cleaned on the way
// in), Save with its preference writes, upload and re-applied chain, Acoustic
// Mode for two presets, failures in words, and closing while work runs.
#include "../player_ui_fixture.h"
#include "domain/desktop/desktop_audio_fx.h"
#include "platform/fire_and_forget.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/listening/listening_calibrate_screen.h"
#include "ui/widgets/busy_button.h"

#include <QComboBox>
#include <QSlider>
#include <QtTest>

#include <limits>

// Lets the state struct be a column type in the data tables, where addColumn<State> and QFETCH
// store it in a QVariant. It has to stand outside the anonymous namespace and before the first
// table that uses it.
Q_DECLARE_METATYPE(ListeningCalibrateScreenState)

namespace {
// Loading and saving share this path, so the request counts below tell them apart by method alone.
const QString kPath = QStringLiteral("/api/ai/eq-profile");
// The gains go in as text and not as numbers, so the comparison also fixes the two decimals and
// the sign: "0.00" must stay "0.00".
const QString kEq = QStringLiteral("lavfi=[equalizer=f=110:width_type=o:width=1.5:g=%1,"
                                   "equalizer=f=1000:width_type=o:width=1.2:g=%2,"
                                   "equalizer=f=8000:width_type=o:width=1.5:g=%3]");
// The order counts: the save test compares it with the order of the preference writes.
// nothingStored() goes through the same list.
const QStringList kEqKeys{"clm_eq_preset", "clm_eq_bass", "clm_eq_mid", "clm_eq_treble", "clm_eq_headphone"};

using State = ListeningCalibrateScreenState;

State state(const QString &preset, double bass, double mid, double treble, const QString &headphone)
{
    State s;
    s.preset = preset;
    s.bass = bass;
    s.mid = mid;
    s.treble = treble;
    s.headphone = headphone;
    return s;
}

// Puts the values into the failure message of QVERIFY2, so that a failing row shows which field
// differs.
QString describe(const State &s)
{
    return QStringLiteral("%1 %2 %3 %4 %5").arg(s.preset).arg(s.bass).arg(s.mid).arg(s.treble).arg(s.headphone);
}

// Sends the bytes as they are. Replies such as 1e999 or a bare list could not be built from a
// QJsonObject, and the reader has to meet them unchanged.
FakeResponse raw(const QByteArray &body, int status = 200)
{
    return FakeResponse::text(body, status, "application/json");
}
} // namespace

// Each test starts from a fresh fixture and drives one page through its widgets or its public
// methods. It then looks at three places: the page's state, the preferences and the fake server or
// engine. What a test wants the page to find, such as a token, stored values or a server reply,
// has to be set up before open().
class ListeningCalibrationTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Owned here. The scope is given a plain pointer, so this object has to outlive the pages that
    // look it up.
    std::unique_ptr<AudioEffectsState> effects;
    // Turns null by itself when the page is destroyed, which is how the closing tests see that it
    // is really gone.
    QPointer<ListeningCalibrateScreen> screen;

    // The push is started and not awaited; settle() then lets the page come up. A slow profile
    // request may still be running afterwards, which the closing test needs.
    void open()
    {
        screen = new ListeningCalibrateScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
    }

    // Opens the page and waits until the account's profile came in (or
    // failed).
    void openLoaded()
    {
        open();
        // The page pointer is tested first because the lambda runs repeatedly and the page could
        // go away in between.
        QVERIFY(f.until([this] { return screen && !screen->loading(); }));
        f.settle();
    }

    // Gives null both for an unknown name and for a page that is gone. Tests that use the result
    // directly rely on the object names set by the page.
    template<typename T>
    T *child(const QString &name) const
    {
        return screen ? screen->findChild<T *>(name) : nullptr;
    }

    void signIn() { f.api->setToken(QStringLiteral("token")); }

    // True means that the save task ran to its end, not that the upload worked: a reply of 500
    // still gives true. Tests tell the two apart by the snack text.
    bool saveFinishes()
    {
        const bool done = f.finish(screen->save());
        f.settle();
        return done;
    }

    // Writes the keys directly and not through the page's own save, so a loading test does not
    // depend on the saving code.
    void storeLocal(const State &s)
    {
        Preferences &prefs = f.env->preferences();
        prefs.setString("clm_eq_preset", s.preset);
        prefs.setDouble("clm_eq_bass", s.bass);
        prefs.setDouble("clm_eq_mid", s.mid);
        prefs.setDouble("clm_eq_treble", s.treble);
        prefs.setString("clm_eq_headphone", s.headphone);
    }

    State storedNow() const
    {
        const Preferences &prefs = f.env->preferences();
        // The fallbacks "-" and -1 lie outside what a state can hold, so a key that was not
        // written fails the comparison and does not pass as a default.
        return state(prefs.getString("clm_eq_preset", "-"), prefs.getDouble("clm_eq_bass", -1),
                     prefs.getDouble("clm_eq_mid", -1), prefs.getDouble("clm_eq_treble", -1),
                     prefs.getString("clm_eq_headphone", "-"));
    }

    // Asks whether the keys exist, not what they hold. Writing a default value too early would
    // therefore be noticed as well.
    bool nothingStored() const
    {
        for (const QString &key : kEqKeys)
            if (f.env->preferences().contains(key))
                return false;
        return true;
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        // Needs the player and the local player that setUp() has just made, and has to be in the
        // scope before a page opens.
        effects = std::make_unique<AudioEffectsState>(f.player.get(), f.local.get());
        f.scope->provide<AudioEffectsState>(effects.get());
        // By default the account has no profile and uploads succeed. A test that needs another
        // reply registers the same method and path again before the request is made.
        f.server->on("GET", kPath, FakeResponse::json(QJsonObject{{"profile", QJsonValue()}}));
        f.server->on("PUT", kPath, FakeResponse::json(QJsonObject{{"ok", true}}));
    }

    void cleanup()
    {
        // The pages go first, while the effects they may use still exist, and settle() lets
        // pending work run out. The effects go before tearDown(), because they were built on the
        // fixture's players.
        f.nav.reset();
        f.settle();
        effects.reset();
        f.tearDown();
    }

    // The five presets in chip order, with the gains the filter chain gives
    // their bands.
    void thePresetTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("chain");
        QTest::newRow("flat") << "flat" << "flat" << QString();
        // The expected gains follow (band - 0.5) * 24 decibels. Here bass 0.78 gives 6.72, mid 0.5
        // gives 0.00 and treble 0.45 gives -1.20.
        QTest::newRow("bass_boost") << "bass_boost" << "bass boost" << kEq.arg("6.72", "0.00", "-1.20");
        QTest::newRow("vocal") << "vocal" << "vocal" << kEq.arg("-2.40", "5.28", "2.88");
        QTest::newRow("bright") << "bright" << "bright" << kEq.arg("-1.92", "1.20", "7.20");
        QTest::newRow("night") << "night" << "night" << kEq.arg("1.20", "-0.48", "-3.60");
    }
    void thePresetTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, chip);
        QFETCH(QString, chain);
        // The row's place in this fixed list is used as the index into presets(), so reordering
        // the presets fails even when their values are right.
        const int index = QStringList{"flat", "bass_boost", "vocal", "bright", "night"}.indexOf(name);
        QCOMPARE(ListeningCalibrateScreen::presets().size(), 5);
        const ListeningCalibrateScreen::Preset preset = ListeningCalibrateScreen::presets().at(index);
        QCOMPARE(preset.name, name);
        // Only the three bands are set. The other effects keep their defaults, so the whole chain
        // can be compared with the equaliser text alone.
        DesktopFxSettings settings;
        settings.bass = preset.bass;
        settings.mid = preset.mid;
        settings.treble = preset.treble;
        QCOMPARE(DesktopAudioFx::chain(settings), chain);

        open();
        auto *button = child<ArtistChip>(QStringLiteral("preset:") + name);
        QVERIFY(button);
        QCOMPARE(button->text(), chip);
        button->click();
        f.settle();
        // A preset sets its name and three bands; the headphone kind is left as it was, here
        // "unknown".
        QCOMPARE(screen->state(), state(name, preset.bass, preset.mid, preset.treble, "unknown"));
        // Goes through the chips found on the page, so a second chip left checked fails as well as
        // the right one left unchecked.
        for (ArtistChip *other : screen->findChildren<ArtistChip *>())
            QCOMPARE(other->isChecked(), other == button);
        // The sliders work in thousandths, so bass 0.78 stands at 780. Rounding is needed because
        // a decimal fraction times 1000 may land just beside the whole number.
        QCOMPARE(child<QSlider>("bassSlider")->value(), qRound(preset.bass * 1000));
        QCOMPARE(child<QSlider>("trebleSlider")->value(), qRound(preset.treble * 1000));
        // Choosing the selected chip again keeps it selected.
        button->click();
        f.settle();
        QVERIFY(button->isChecked());
        QVERIFY(nothingStored());
    }

    // Each entry carries two texts: the label people read and, as item data, the value that goes
    // into the state. Changing a label must leave the value alone, since that is what gets stored.
    void theHeadphoneKinds()
    {
        open();
        auto *picker = child<QComboBox>("headphonePicker");
        QVERIFY(picker);
        const QStringList labels{"Unknown", "Earbuds", "Over-ear", "Speakers", "Car"};
        const QStringList values{"unknown", "earbuds", "over_ear", "speakers", "car"};
        QCOMPARE(picker->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(picker->itemText(i), labels.at(i));
            QCOMPARE(picker->itemData(i).toString(), values.at(i));
        }
        QCOMPARE(picker->currentIndex(), 0);
        picker->setCurrentIndex(2);
        // QComboBox sends activated() when a person chooses, not when code sets the index, so the
        // signal is sent by hand to stand for the choice.
        Q_EMIT picker->activated(2);
        QCOMPARE(screen->state().headphone, QStringLiteral("over_ear"));
    }

    // A slider turns the preset into "custom": no chip stays selected,
    // nothing is stored, and saving leaves Acoustic Mode alone.
    void aSliderMakesItCustom()
    {
        open();
        child<ArtistChip>("preset:vocal")->click();
        f.settle();
        // Position 300 means 0.3. The other two bands keep what "vocal" gave them, 0.4 and 0.72;
        // only the name is lost.
        child<QSlider>("trebleSlider")->setValue(300);
        f.settle();
        QCOMPARE(screen->state(), state("custom", 0.4, 0.72, 0.3, "unknown"));
        for (ArtistChip *chip : screen->findChildren<ArtistChip *>())
            QVERIFY(!chip->isChecked());
        QVERIFY(nothingStored());
        QVERIFY(saveFinishes());
        // "vocal" was chosen first, but what counts is the preset at the time of saving, and by
        // then it is "custom".
        QVERIFY(!effects->acoustic());
        QCOMPARE(storedNow(), state("custom", 0.4, 0.72, 0.3, "unknown"));
    }

    // The account's profile replaces the stored values on screen; what it
    // holds that is not a finite number, or a name outside the known ones,
    // never gets through.
    void theAccountProfileLoadsCleaned_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("local");
        QTest::addColumn<State>("shown");
        // Has to match what the test body stores when "local" is set, because the rows that expect
        // no change compare with it.
        const State stored = state("bright", 0.42, 0.55, 0.8, "earbuds");
        // With nothing stored, the text bass falls to 0.5, mid 1.7 is clamped to 1.0 and treble -3
        // to 0.0. Both unknown names fall to their defaults.
        QTest::newRow("junk of every kind")
            << QByteArray("{\"profile\":{\"preset\":\"loud\",\"bass\":\"x\",\"mid\":1.7,\"treble\":-3,\"headphone\":\"helmet\"}}") << 200
            << false << state("flat", 0.5, 1.0, 0.0, "unknown");
        QTest::newRow("huge exponents")
            << QByteArray("{\"profile\":{\"preset\":\"vocal\",\"bass\":1e999,\"mid\":-1e999,\"treble\":0.25,\"headphone\":\"car\"}}") << 200
            << false << State(); // numbers no reader can hold: the reply is refused whole
        QTest::newRow("a sound profile wins")
            << QByteArray("{\"profile\":{\"preset\":\"night\",\"bass\":0.55,\"mid\":0.48,\"treble\":0.35,\"headphone\":\"over_ear\"}}")
            << 200 << true << state("night", 0.55, 0.48, 0.35, "over_ear");
        // A key that is absent leaves the local value, while the JSON integer 1 counts as the band
        // 1.0.
        QTest::newRow("integer one and missing keys") << QByteArray("{\"profile\":{\"bass\":1}}") << 200 << true
                                                      << state("bright", 1.0, 0.55, 0.8, "earbuds");
        // Names and bands differ here. A name that is present but unusable goes to its default,
        // "flat" or "unknown", even though "bright" and "earbuds" are stored; an unusable band
        // keeps the local value.
        QTest::newRow("wrong types keep the local bands")
            << QByteArray("{\"profile\":{\"preset\":7,\"bass\":null,\"mid\":true,\"treble\":[1],\"headphone\":{}}}") << 200 << true
            << state("flat", 0.42, 0.55, 0.8, "unknown");
        QTest::newRow("no profile") << QByteArray("{\"profile\":null}") << 200 << true << stored;
        QTest::newRow("profile absent") << QByteArray("{}") << 200 << true << stored;
        QTest::newRow("reply not an object") << QByteArray("[1,2]") << 200 << true << stored;
        // A failed load is quiet: the stored values stay on screen and the test body expects an
        // empty snack.
        QTest::newRow("request fails") << QByteArray("{\"detail\":\"down\"}") << 500 << true << stored;
        QTest::newRow("nothing anywhere") << QByteArray("{\"profile\":null}") << 200 << false << State();
    }
    void theAccountProfileLoadsCleaned()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, local);
        QFETCH(State, shown);
        // Has to happen before the page opens, since the page starts from the stored values and
        // lays the account's profile over them.
        if (local)
            storeLocal(state("bright", 0.42, 0.55, 0.8, "earbuds"));
        f.server->on("GET", kPath, raw(reply, status));
        signIn();
        openLoaded();
        // One opening makes one request, also in the rows where the reply is unusable or the
        // request fails.
        QCOMPARE(f.server->count("GET", kPath), 1);
        QVERIFY2(screen->state() == shown, qPrintable(describe(screen->state())));
        QVERIFY(f.snack().isEmpty());
        // Only Save stores what came in.
        if (!local)
            QVERIFY(nothingStored());

        // What is saved is exactly what is shown, and its chain is sound.
        QVERIFY(saveFinishes());
        QVERIFY2(storedNow() == shown, qPrintable(describe(storedNow())));
        // Built from the preferences just written and not from the page, so it covers the way from
        // storage to filter text. A value that is not finite would print as "nan" or "inf" there.
        const QString chain = DesktopAudioFx::chain(DesktopAudioFx::stored());
        QVERIFY(!chain.contains(QLatin1String("nan"), Qt::CaseInsensitive));
        QVERIFY(!chain.contains(QLatin1String("inf"), Qt::CaseInsensitive));
    }

    // A band from outside counts only as a finite number, clamped to 0..1.
    void bandsFromOutside_data()
    {
        QTest::addColumn<JsonValue>("value");
        QTest::addColumn<double>("band"); // -1: not taken
        QTest::newRow("inside") << JsonValue(0.25) << 0.25;
        QTest::newRow("integer one") << JsonValue(1) << 1.0;
        QTest::newRow("above") << JsonValue(1.7) << 1.0;
        QTest::newRow("below") << JsonValue(-3) << 0.0;
        // NaN has to be refused before clamping: its comparisons are all false, so a clamp alone
        // could hand it through.
        QTest::newRow("NaN") << JsonValue(std::numeric_limits<double>::quiet_NaN()) << -1.0;
        QTest::newRow("infinite") << JsonValue(std::numeric_limits<double>::infinity()) << -1.0;
        QTest::newRow("minus infinite") << JsonValue(-std::numeric_limits<double>::infinity()) << -1.0;
        QTest::newRow("text") << JsonValue(QStringLiteral("x")) << -1.0;
        // Text is not converted, even when it reads as a number, and in the same way true does not
        // become 1.0.
        QTest::newRow("numeric text") << JsonValue(QStringLiteral("0.7")) << -1.0;
        QTest::newRow("null") << JsonValue(nullptr) << -1.0;
        QTest::newRow("bool") << JsonValue(true) << -1.0;
    }
    void bandsFromOutside()
    {
        QFETCH(JsonValue, value);
        QFETCH(double, band);
        const std::optional<double> taken = ListeningCalibrateScreen::band(value);
        // Since a band that is taken lies in 0..1, -1 is free to stand for "not taken" in the
        // table.
        QCOMPARE(taken.value_or(-1.0), band);

        // Laid over stored values, a band that is not taken keeps the local one.
        JsonMap profile;
        // The profile holds a single key, so the comparison also shows that the four fields it
        // does not mention stay local.
        profile.insert(QStringLiteral("treble"), value);
        const State local = state("night", 0.55, 0.48, 0.35, "car");
        State expected = local;
        // Zero counts as taken: -3 is clamped to 0.0 and must replace the local 0.35.
        if (band >= 0)
            expected.treble = band;
        QCOMPARE(ListeningCalibrateScreen::merged(local, profile), expected);
    }

    // Damaged or unknown stored values read as the defaults.
    void damagedStoredValuesReadAsDefaults()
    {
        Preferences &prefs = f.env->preferences();
        prefs.setString("clm_eq_preset", "loud");
        prefs.setDouble("clm_eq_bass", std::numeric_limits<double>::quiet_NaN());
        // A finite number out of range is clamped and not dropped, so 7.0 reads as 1.0. The NaN
        // bass and the text stored for treble read as 0.5.
        prefs.setDouble("clm_eq_mid", 7.0);
        prefs.setString("clm_eq_treble", "high");
        prefs.setString("clm_eq_headphone", "helmet");
        open();
        QCOMPARE(screen->state(), state("flat", 0.5, 1.0, 0.5, "unknown"));
        QVERIFY(!screen->loading()); // signed out: nothing to wait for
    }

    // Save writes the five preferences in a fixed order, uploads the same
    // profile, has the local player take the chain and says it is saved.
    void saveStoresUploadsAndApplies()
    {
        const State chosen = state("bass_boost", 0.78, 0.5, 0.45, "speakers");
        // The list is worked out without touching the preferences, so its order can be checked
        // before anything is saved.
        const QList<QPair<QString, QVariant>> writes = ListeningCalibrateScreen::preferenceWrites(chosen);
        QStringList order;
        for (const auto &write : writes)
            order << write.first;
        QCOMPARE(order, kEqKeys);
        QCOMPARE(writes.at(1).second.toDouble(), 0.78);

        signIn();
        // The local engine is there once a file plays. Without it there would be no "af" property
        // in which to see the chain arrive.
        QVERIFY(f.finish(f.local->playFiles({LocalMediaItem::fromPath(QStringLiteral("/music/a.flac"))})));
        QVERIFY(f.localEngine);
        // Clears what starting the file may have set, so that a later "af" can come only from what
        // the page does.
        f.localEngine->properties.remove("af");
        openLoaded();
        child<ArtistChip>("preset:bass_boost")->click();
        auto *picker = child<QComboBox>("headphonePicker");
        picker->setCurrentIndex(3);
        Q_EMIT picker->activated(3);
        QCOMPARE(screen->state(), chosen);
        QVERIFY(nothingStored());
        // Choosing a preset changes neither the preferences nor the sound. Both wait for Save.
        QVERIFY(!f.localEngine->properties.contains("af"));

        QVERIFY(saveFinishes());
        QCOMPARE(storedNow(), chosen);
        QCOMPARE(f.server->count("PUT", kPath), 1);
        const std::optional<JsonValue> body = Json::parse(f.server->requests("PUT", kPath).first().body);
        QVERIFY(body && body->isMap());
        QStringList keys;
        // The map gives its keys in the order of the request body, so this fixes the order of the
        // fields as well as their names.
        for (const JsonValue &key : body->toMap().keys())
            keys << key.toString();
        QCOMPARE(keys, (QStringList{"preset", "bass", "mid", "treble", "headphone"}));
        QCOMPARE(body->toMap().value("preset").toString(), QStringLiteral("bass_boost"));
        QCOMPARE(body->toMap().value("bass").toDouble(), 0.78);
        QCOMPARE(body->toMap().value("headphone").toString(), QStringLiteral("speakers"));
        QCOMPARE(f.localEngine->properties.value("af"), kEq.arg("6.72", "0.00", "-1.20"));
        QCOMPARE(f.snack(), QStringLiteral("Listening profile saved"));
        QVERIFY(!screen->saving());
        QVERIFY(!effects->acoustic());

        // Flat leaves no equaliser in the chain.
        child<ArtistChip>("preset:flat")->click();
        QVERIFY(saveFinishes());
        // value() also gives an empty string for a missing property. The check means something
        // because the save before it left the bass boost chain there.
        QCOMPARE(f.localEngine->properties.value("af"), QString());
    }

    // "vocal" and "night" switch Acoustic Mode on; no preset switches it off.
    void twoPresetsBringAcousticMode_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("vocal") << "vocal" << false << true;
        QTest::newRow("night") << "night" << false << true;
        QTest::newRow("night again") << "night" << true << true;
        QTest::newRow("bass boost") << "bass_boost" << false << false;
        QTest::newRow("bright") << "bright" << false << false;
        QTest::newRow("flat keeps it on") << "flat" << true << true;
    }
    void twoPresetsBringAcousticMode()
    {
        QFETCH(QString, preset);
        QFETCH(bool, before);
        QFETCH(bool, after);
        // Switched on through the effects object before the page opens, as if the user had done it
        // elsewhere.
        if (before)
            QVERIFY(f.finish(effects->setAcoustic(true)));
        open();
        screen->applyPreset(preset);
        QVERIFY(saveFinishes());
        // Looks at the running state and at the stored preference, since a change in one alone
        // would be lost or not heard.
        QCOMPARE(effects->acoustic(), after);
        QCOMPARE(f.env->preferences().getBool("clm_fx_acoustic", false), after);
        if (after)
            QCOMPARE(effects->status().value_or(QString()), QStringLiteral("Acoustic Mode on — bass/drums softened"));
    }

    // A failed upload says so in words; the device still keeps the values.
    void aFailedUploadShowsItsError()
    {
        f.server->on("PUT", kPath, FakeResponse::json(QJsonObject{{"detail", "Profile store is down"}}, 500));
        signIn();
        openLoaded();
        screen->applyPreset("bright");
        // The save task must end normally when the server answers 500. The error reaches the user
        // as text and not as a failed task.
        QVERIFY(saveFinishes());
        QCOMPARE(f.server->count("PUT", kPath), 1);
        // Fixes the opening words and the server's own detail, and leaves the text between them
        // free.
        QVERIFY2(f.snack().startsWith(QStringLiteral("Not saved to your account · ")), qPrintable(f.snack()));
        QVERIFY2(f.snack().contains(QStringLiteral("Profile store is down")), qPrintable(f.snack()));
        QCOMPARE(storedNow(), state("bright", 0.42, 0.55, 0.8, "unknown"));
        // The page has to come out of its saving state after a failure too, or the button would
        // stay disabled and a second try would be impossible.
        QVERIFY(!screen->saving());
        QVERIFY(child<BusyButton>("saveProfile")->isEnabled());
    }

    // Signed out: no request, and the device's save is the save.
    void signedOutMakesNoRequest()
    {
        storeLocal(state("night", 0.55, 0.48, 0.35, "car"));
        open();
        QCOMPARE(screen->state(), state("night", 0.55, 0.48, 0.35, "car"));
        // The stored "night" gives way to "vocal", but the headphone kind "car" stays, which the
        // stored values below confirm.
        screen->applyPreset("vocal");
        QVERIFY(saveFinishes());
        QCOMPARE(f.server->count("GET", kPath), 0);
        QCOMPARE(f.server->count("PUT", kPath), 0);
        QCOMPARE(storedNow(), state("vocal", 0.4, 0.72, 0.62, "car"));
        QCOMPARE(f.snack(), QStringLiteral("Listening profile saved"));
    }

    // While the upload runs the button reads "Saving…" and is disabled.
    void theButtonWaitsForTheSave()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{{"ok", true}});
        // The delay keeps the upload open long enough for the state in between to be seen after
        // settle().
        slow.delayMs = 200;
        f.server->on("PUT", kPath, slow);
        signIn();
        openLoaded();
        auto *button = child<BusyButton>("saveProfile");
        QCOMPARE(button->text(), QStringLiteral("Save profile"));
        // Goes through the button and not save(), because the button's text and its enabled state
        // are what is tested.
        button->click();
        f.settle();
        QVERIFY(screen->saving());
        QCOMPARE(button->text(), QStringLiteral("Saving…"));
        QVERIFY(!button->isEnabled());
        QVERIFY(f.until([this] { return !screen->saving(); }));
        f.settle();
        QCOMPARE(button->text(), QStringLiteral("Save profile"));
        QVERIFY(button->isEnabled());
        QCOMPARE(f.server->count("PUT", kPath), 1);
    }

    // Tab walks the chips, the sliders, the headphones and the button; Enter
    // picks a chip; Escape leaves the page without storing anything.
    void theKeyboardReachesEverything()
    {
        open();
        f.nav->activateWindow();
        auto *first = child<ArtistChip>("preset:flat");
        first->setFocus();
        QStringList order;
        QWidget *at = first;
        // The focus chain is a ring, so the walk needs a limit. It takes ten stops and skips
        // widgets without the TabFocus bit, such as labels and containers, reading the chain
        // without sending Tab keys.
        for (int i = 0; i < 10 && at; ++i) {
            order << at->objectName();
            at = at->nextInFocusChain();
            while (at && (at->focusPolicy() & Qt::TabFocus) == 0)
                at = at->nextInFocusChain();
        }
        QCOMPARE(order.mid(0, 10),
                 (QStringList{"preset:flat", "preset:bass_boost", "preset:vocal", "preset:bright", "preset:night",
                              "bassSlider", "midSlider", "trebleSlider", "headphonePicker", "saveProfile"}));

        QTest::keyClick(child<ArtistChip>("preset:night"), Qt::Key_Return);
        f.settle();
        QCOMPARE(screen->state().preset, QStringLiteral("night"));
        QTest::keyClick(screen, Qt::Key_Escape);
        f.settle();
        // Destruction follows the Escape key with some delay, so the test waits for the pointer to
        // turn null.
        QVERIFY(f.until([this] { return !screen; }));
        QVERIFY(nothingStored());
    }

    // The page is closed before its profile arrives. The late reply must neither touch the
    // destroyed page nor write its values to the preferences.
    void closingWhileTheProfileLoadsIsHarmless()
    {
        FakeResponse slow = raw("{\"profile\":{\"preset\":\"night\",\"bass\":0.55,\"mid\":0.48,\"treble\":0.35,\"headphone\":\"car\"}}");
        slow.delayMs = 200;
        f.server->on("GET", kPath, slow);
        signIn();
        open();
        QVERIFY(screen->loading());
        QVERIFY(Navigator::popFrom(screen));
        f.settle();
        QVERIFY(f.until([this] { return !screen; }));
        // Waits until the delayed reply has had time to arrive. The number has to match delayMs
        // above, or the test could end before the moment it is about.
        f.waitPastDelay(200);
        QVERIFY(!screen);
        QVERIFY(nothingStored());
    }

    // Closing while the upload runs: the values are stored and the local
    // player still takes them.
    void closingWhileSavingIsHarmless()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{{"ok", true}});
        slow.delayMs = 200;
        f.server->on("PUT", kPath, slow);
        signIn();
        QVERIFY(f.finish(f.local->playFiles({LocalMediaItem::fromPath(QStringLiteral("/music/a.flac"))})));
        openLoaded();
        screen->applyPreset("bright");
        // Not awaited, because the page has to be closed in the middle of the save.
        fireAndForget(screen->save());
        f.settle();
        QVERIFY(Navigator::popFrom(screen));
        f.settle();
        QVERIFY(f.until([this] { return !screen; }));
        f.waitPastDelay(200);
        // Polled and not read once, since the chain may reach the player some time after the page
        // is gone. The gains are those of "bright": bass 0.42 gives -1.92.
        QVERIFY(f.until([this] { return f.localEngine->properties.value("af") == kEq.arg("-1.92", "1.20", "7.20"); }));
        QCOMPARE(storedNow(), state("bright", 0.42, 0.55, 0.8, "unknown"));
        QCOMPARE(f.server->count("PUT", kPath), 1);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so its moc output has
// to be included below it.
QTEST_MAIN(ListeningCalibrationTest)
#include "test_listening_calibration.moc"
