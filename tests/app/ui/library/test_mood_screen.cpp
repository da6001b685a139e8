/*
 * Opens the mood screen against a fake server and follows a mix from the weather, activity or time
 * capsule card to the title, the info line, the rows, the selection, the player queue and the save
 * request. A test calls begin() first, since that builds the fixture, and registers a reply before
 * pressing the button that asks for it. press() returns once the screen is no longer busy, so the
 * checks after it see the finished state; tests about the busy state click directly and use a
 * delayed reply. Pages are held through QPointer because the navigator can destroy them during a
 * test.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/mood_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/song_select.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QtTest>

namespace {
const char *const kWeather = "/api/mood/weather";
const char *const kActivity = "/api/mood/activity";
const char *const kCapsule = "/api/mood/time-capsule";
const char *const kSave = "/api/mood/time-capsule/save";

// The label ends up as the mix title and the blurb as the info line, so tests that open a capsule
// compare against these two texts. The ids set the order of the rows.
QJsonObject capsuleReply(const QList<qint64> &ids)
{
    return QJsonObject{{"label", "Time Capsule · 2021"}, {"blurb", "Back then"}, {"tracks", tracksJson(ids)}};
}
} // namespace

class MoodScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Tests call begin() themselves to choose between signed in and signed out. This flag lets
    // cleanup() skip the teardown when no fixture was built.
    bool up = false;

    void begin(bool signedIn = false)
    {
        f.setUp();
        up = true;
        // The token can be set only after setUp(), which provides the api. Without it the save
        // button stays off whatever is listed.
        if (signedIn)
            f.api->setToken(QStringLiteral("account-token"));
    }

    void reply(const char *method, const char *path, const QJsonValue &value, int status = 200, int delayMs = 0)
    {
        FakeResponse response = FakeResponse::json(value, status);
        // A delay keeps the request running long enough for a test to look at the busy screen or
        // to leave it.
        response.delayMs = delayMs;
        f.server->on(QString::fromLatin1(method), QString::fromLatin1(path), response);
    }

    QPointer<MoodScreen> open()
    {
        // The QPointer turns null when the page is deleted, which lets a test see that the screen
        // is really gone after a pop.
        QPointer<MoodScreen> page = new MoodScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // Presses a card's button and waits for the request to end.
    bool press(MoodScreen *page, QAbstractButton *button)
    {
        // A click on a disabled button does nothing, and the wait below would then succeed at once
        // because the screen is not busy. Returning false makes the caller's QVERIFY fail instead.
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        // Lets the click start its request first; otherwise isBusy() could still be false and the
        // wait would end before anything had begun.
        f.settle();
        const bool done = f.until([&] { return !page->isBusy(); });
        f.settle();
        return done;
    }

    bool openCapsule(MoodScreen *page, const QList<qint64> &ids)
    {
        reply("GET", kCapsule, capsuleReply(ids));
        return press(page, page->capsuleButton());
    }

    // A button of -1 taps the row itself, other values press that button in the row. QVERIFY
    // returns from this helper alone, so after a failure the test is marked as failed but its next
    // lines still run.
    void click(MoodScreen *page, int row, int button = -1) { QVERIFY(f.clickRow(page->list(), row, button)); }

    static QString ids(const QList<Track> &tracks) { return joinIds(PlayerUiFixture::idsOf(tracks)); }

private Q_SLOTS:
    void cleanup()
    {
        if (!up)
            return;
        // The navigator is released first and the event loop gets a turn, so whatever that leaves
        // pending runs before tearDown() takes the rest of the fixture apart.
        f.nav.reset();
        f.settle();
        f.tearDown();
        up = false;
    }

    void firstDisplay()
    {
        begin();
        QPointer<MoodScreen> page = open();
        QVERIFY(!page->selectedCity());
        // An index of -1 means no city is chosen, and that is what keeps the weather button off.
        // The activity card starts with walking chosen and can be used at once.
        QCOMPARE(page->cityPicker()->currentIndex(), -1);
        QCOMPARE(page->cityPicker()->count(), 7);
        QCOMPARE(page->cityPicker()->itemText(5), QStringLiteral("São Paulo"));
        QVERIFY(!page->weatherButton()->isEnabled());
        QCOMPARE(page->selectedActivity(), QStringLiteral("walking"));
        // One string shows which chip is checked and that the others are not: a second checked
        // chip would replace one of the dashes.
        QStringList checked;
        for (ArtistChip *chip : page->activityChips())
            checked << (chip->isChecked() ? chip->text() : QStringLiteral("-"));
        QCOMPARE(checked.join(QLatin1Char(' ')), QStringLiteral("- Walking - -"));
        QVERIFY(page->activityButton()->isEnabled());
        QVERIFY(page->capsuleButton()->isEnabled());
        QVERIFY(!page->saveButton()->isEnabled());
        QVERIFY(page->playMixButton()->isHidden());
        QVERIFY(page->progress()->isHidden());
        QCOMPARE(page->rows()->rowCount(), 0);
        QCOMPARE(page->mixTitle(), QStringLiteral("Mood"));
        QCOMPARE(page->mixInfo(), QStringLiteral("Pick a city, an activity or a time capsule to get a mix."));

        // Choosing a city turns the weather button on; a chip moves the choice.
        page->cityPicker()->setCurrentIndex(4);
        // QComboBox emits activated when the user picks an entry, not when the index is set from
        // code, so the test sends the signal itself.
        Q_EMIT page->cityPicker()->activated(4);
        QCOMPARE(page->selectedCity(), std::optional<int>(4));
        QVERIFY(page->weatherButton()->isEnabled());
        QTest::mouseClick(page->activityChips().at(2), Qt::LeftButton);
        QCOMPARE(page->selectedActivity(), QStringLiteral("running"));
        QVERIFY(!page->activityChips().at(1)->isChecked());
        // A second click on the chosen chip must not clear it, so an activity is still selected
        // afterwards.
        QTest::mouseClick(page->activityChips().at(2), Qt::LeftButton);
        QVERIFY(page->activityChips().at(2)->isChecked());
    }

    void tempoIsSentOnlyWhenWhole_data()
    {
        QTest::addColumn<QString>("typed");
        // The position of the chip to click, or -1 to leave the default, walking.
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QString>("bpm"); // as it appears in the body; "" for none
        QTest::newRow("120") << "120" << -1 << "walking" << "120";
        QTest::newRow("blanks around it") << " 120 " << 0 << "resting" << "120";
        QTest::newRow("empty") << "" << 3 << "workout" << "";
        QTest::newRow("letters") << "abc" << -1 << "walking" << "";
        // A fraction is left out altogether, neither rounded to 12 or 13 nor sent as it is.
        QTest::newRow("a fraction") << "12.5" << 2 << "running" << "";
    }

    void tempoIsSentOnlyWhenWhole()
    {
        QFETCH(QString, typed);
        QFETCH(int, chip);
        QFETCH(QString, activity);
        QFETCH(QString, bpm);
        begin();
        // The window's two ends follow the blurb in the info line, so 110 and 130 give "Keep going
        // · 110-130 BPM". The reply is the same for every row, as it is the request that differs.
        reply("POST", kActivity,
              QJsonObject{{"mix", QJsonObject{{"title", "Steady"}, {"blurb", "Keep going"}}},
                          {"bpm_window", QJsonObject{{"min", 110}, {"max", 130}}},
                          {"tracks", tracksJson({4, 5})}});
        QPointer<MoodScreen> page = open();
        if (chip >= 0)
            QTest::mouseClick(page->activityChips().at(chip), Qt::LeftButton);
        page->bpmField()->setText(typed);
        QVERIFY(press(page, page->activityButton()));

        const QList<RecordedRequest> asked = f.server->requests("POST", kActivity);
        QCOMPARE(asked.size(), 1);
        const QJsonObject body = asked.first().json().toObject();
        QCOMPARE(body.value("activity").toString(), activity);
        QCOMPARE(body.value("limit").toInteger(), qint64(24));
        // With no usable tempo the key itself is missing, not sent as null or 0.
        QCOMPARE(body.contains("bpm"), !bpm.isEmpty());
        // Looks at the raw bytes because a parsed number no longer shows how it was written. The
        // character after the digits must be a brace or a comma, so 120 does not match 120.0 or
        // 1200, and a quoted "120" fails too.
        if (!bpm.isEmpty())
            QVERIFY2(asked.first().body.contains("\"bpm\":" + bpm.toLatin1() + "}") || asked.first().body.contains("\"bpm\":" + bpm.toLatin1() + ","),
                     asked.first().body.constData());
        QCOMPARE(page->mixTitle(), QStringLiteral("Steady"));
        QCOMPARE(page->mixInfo(), QStringLiteral("Keep going · 110-130 BPM"));
        QCOMPARE(ids(page->mixTracks()), QStringLiteral("4 5"));
    }

    void weatherRepliesMakeTheLine_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("info");
        const QJsonArray tracks = tracksJson({1, 2, 3});
        QTest::newRow("everything") << QJsonObject{{"mix", QJsonObject{{"title", "Sunny Mix"}, {"blurb", "Bright"}}},
                                                   {"weather", QJsonObject{{"temp_c", 28.4}, {"mood", "sunny"}}},
                                                   {"tracks", tracks}}
                                    << "Sunny Mix" << "Bright · 28.4°C · sunny";
        // Without weather the temperature becomes a dash and the mood is empty, but the separators
        // stay, so the line ends in " · ".
        QTest::newRow("no weather") << QJsonObject{{"mix", QJsonObject{{"title", "Sunny Mix"}, {"blurb", "Bright"}}}, {"tracks", tracks}}
                                    << "Sunny Mix" << "Bright · —°C · ";
        // A whole 21 is written without a decimal, where 28.4 keeps its own. With no mix the title
        // falls back to "Weather mix" and the empty blurb leaves the line starting with a
        // separator.
        QTest::newRow("no mix, whole degrees") << QJsonObject{{"weather", QJsonObject{{"temp_c", 21}, {"mood", "mild"}}}, {"tracks", tracks}}
                                               << "Weather mix" << " · 21°C · mild";
        // The tags must come out as typed and not as formatting. A weather value of the wrong type
        // counts as absent, which gives the same dash as in the "no weather" row.
        QTest::newRow("markup stays text") << QJsonObject{{"mix", QJsonObject{{"title", "<b>Bold</b>"}, {"blurb", "<i>x</i>"}}},
                                                          {"weather", "not an object"},
                                                          {"tracks", tracks}}
                                           << "<b>Bold</b>" << "<i>x</i> · —°C · ";
    }

    void weatherRepliesMakeTheLine()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, title);
        QFETCH(QString, info);
        begin();
        reply("POST", kWeather, answer);
        QPointer<MoodScreen> page = open();
        page->chooseCity(4); // Lagos
        QVERIFY(press(page, page->weatherButton()));

        const RecordedRequest asked = f.server->requests("POST", kWeather).value(0);
        // Comparing the whole object also proves that nothing else is sent: just the chosen city's
        // coordinates and the limit.
        QCOMPARE(asked.json().toObject(), (QJsonObject{{"lat", 6.52}, {"lon", 3.38}, {"limit", 24}}));
        QCOMPARE(page->mixTitle(), title);
        QCOMPARE(page->mixInfo(), info);
        // Reads the text from the label widget too, since mixTitle() alone does not prove what is
        // on display.
        QCOMPARE(page->findChild<QWidget *>("mixTitle")->property("text").toString(), title);
        QCOMPARE(ids(page->mixTracks()), QStringLiteral("1 2 3"));
        QCOMPARE(page->rows()->rowCount(), 3);
        QCOMPARE(page->rows()->at(0).title, QStringLiteral("Song 1"));
        QVERIFY(!page->playMixButton()->isHidden());
        QCOMPARE(page->playMixButton()->text(), QStringLiteral("Play mix (3)"));
        QVERIFY(page->weatherButton()->isEnabled());
    }

    void tracksAreReadLoosely_data()
    {
        QTest::addColumn<QJsonValue>("tracks");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("firstSubtitle");
        // Of these six entries, song 1 has no audio, "x" is not an object and song 4 has a number
        // as its cover, so those three are dropped. Songs 2, 3 and 5 remain, in their original
        // order.
        QJsonArray mixed{trackJson(1, false), QStringLiteral("x"), trackJson(2, true, {{"bpm", 120}}),
                         trackJson(3, true, {{"bpm", 120}, {"bpm_estimate", 118}}), trackJson(4, true, {{"cover_url", 5}}),
                         trackJson(5)};
        QTest::newRow("no audio anywhere") << QJsonValue(tracksJson({1, 2}, false)) << "" << "";
        // An object where the list should be counts as no tracks: the title and blurb still show
        // and no error is raised.
        QTest::newRow("not a list") << QJsonValue(QJsonObject{{"a", 1}}) << "" << "";
        QTest::newRow("mixed") << QJsonValue(mixed) << "2 3 5" << "Band 2 · ~120 BPM";
    }

    void tracksAreReadLoosely()
    {
        QFETCH(QJsonValue, tracks);
        QFETCH(QString, kept);
        QFETCH(QString, firstSubtitle);
        // Signed in, so that the save button depends on the tracks alone: on when at least one was
        // kept, off when none was.
        begin(true);
        reply("GET", kCapsule, QJsonObject{{"label", "Old days"}, {"blurb", "Then"}, {"tracks", tracks}});
        QPointer<MoodScreen> page = open();
        QVERIFY(press(page, page->capsuleButton()));
        QCOMPARE(page->mixTitle(), QStringLiteral("Old days"));
        QCOMPARE(page->mixInfo(), QStringLiteral("Then"));
        QCOMPARE(ids(page->mixTracks()), kept);
        QCOMPARE(page->rows()->rowCount(), int(page->mixTracks().size()));
        QCOMPARE(page->playMixButton()->isHidden(), kept.isEmpty());
        QCOMPARE(page->saveButton()->isEnabled(), !kept.isEmpty());
        if (!kept.isEmpty()) {
            QCOMPARE(page->rows()->at(0).subtitle, firstSubtitle);
            // Song 3 has both a bpm of 120 and an estimate of 118, and the estimate wins. Song 2
            // has just the bpm and shows 120, while song 5 has neither and shows the band alone.
            QCOMPARE(page->rows()->at(1).subtitle, QStringLiteral("Band 3 · ~118 BPM"));
            QCOMPARE(page->rows()->at(2).subtitle, QStringLiteral("Band 5"));
        }
        const RecordedRequest asked = f.server->requests("GET", kCapsule).value(0);
        QCOMPARE(asked.queryValue("years"), QStringLiteral("5"));
        QCOMPARE(asked.queryValue("limit"), QStringLiteral("30"));
    }

    void aFailureKeepsTheMix_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("snack");
        // The first row fails by its status and shows the server's own detail text. The second has
        // status 200 but the wrong shape, and must end the same way with a message about the type.
        QTest::newRow("refused") << QJsonValue(QJsonObject{{"detail", "The sky is closed"}}) << 500 << "The sky is closed";
        QTest::newRow("a list, not an object") << QJsonValue(QJsonArray{1}) << 200 << "TypeError: The mood reply is not a JSON object";
    }

    void aFailureKeepsTheMix()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(int, status);
        QFETCH(QString, snack);
        begin();
        QPointer<MoodScreen> page = open();
        // A mix and a selected row are in place before the failure, so there is something that
        // could be lost.
        QVERIFY(openCapsule(page, {7, 8}));
        QCOMPARE(f.snack(), QString());
        click(page, 0, CatalogRowPainter::Check);
        QCOMPARE(page->selectedIds(), QSet<qint64>({7}));

        // The 200 ms give the checks below time to see the busy screen. press() is not used here
        // because it would wait until the request is over.
        reply("POST", kWeather, answer, status, 200);
        page->chooseCity(0);
        QTest::mouseClick(page->weatherButton(), Qt::LeftButton);
        f.settle();
        // While it runs the cards' buttons are off and the bar runs; the rest stays usable.
        QVERIFY(page->isBusy());
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(page->weatherButton()), static_cast<QAbstractButton *>(page->activityButton()),
                                   static_cast<QAbstractButton *>(page->capsuleButton()), static_cast<QAbstractButton *>(page->saveButton())})
            QVERIFY(!b->isEnabled());
        QVERIFY(page->progress()->isVisible() && page->progress()->isRunning());
        QVERIFY(page->cityPicker()->isEnabled() && page->bpmField()->isEnabled() && page->playMixButton()->isEnabled());
        // A second press while busy asks nothing more.
        fireAndForget(page->openCapsule());
        QVERIFY(f.until([&] { return !page->isBusy(); }));
        f.settle();

        QCOMPARE(f.server->count("POST", kWeather), 1);
        // The one capsule request is from the setup above, so the openCapsule() call made while
        // busy never reached the server.
        QCOMPARE(f.server->count("GET", kCapsule), 1);
        QCOMPARE(f.snack(), snack);
        QVERIFY(page->progress()->isHidden());
        QVERIFY(page->weatherButton()->isEnabled());
        QCOMPARE(page->mixTitle(), QStringLiteral("Time Capsule · 2021"));
        QCOMPARE(page->mixInfo(), QStringLiteral("Back then"));
        QCOMPARE(ids(page->mixTracks()), QStringLiteral("7 8"));
        QCOMPARE(page->selectedIds(), QSet<qint64>({7}));
    }

    void aReplyAfterLeavingIsDropped()
    {
        begin();
        // An error with a detail text is chosen because handling it would show a message, which
        // makes a late reply visible if it were not dropped.
        reply("GET", kCapsule, QJsonObject{{"detail", "late"}}, 500, 200);
        QPointer<MoodScreen> page = open();
        QTest::mouseClick(page->capsuleButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(page->isBusy());
        f.nav->pop();
        f.settle();
        // The pointer goes null when the page is destroyed, which must happen even though its
        // request is still open.
        QVERIFY(f.until([&] { return !page; }));
        // The reply has to have arrived before the message is checked, or the empty snack would
        // prove nothing.
        f.waitPastDelay(200);
        f.settle();
        QCOMPARE(f.snack(), QString());
    }

    void playingUsesTheMixTitle_data()
    {
        QTest::addColumn<int>("row");    // -1: the play mix button
        QTest::addColumn<int>("button"); // -1: a tap on the row
        // The place in the queue where playback must start. Row 2 gives index 2 and the play mix
        // button gives 0, while the queue holds the whole mix each time.
        QTest::addColumn<int>("index");
        QTest::newRow("play mix") << -1 << -1 << 0;
        QTest::newRow("a tap") << 2 << -1 << 2;
        QTest::newRow("the row's play button") << 1 << int(CatalogRowPainter::Play) << 1;
    }

    void playingUsesTheMixTitle()
    {
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(int, index);
        begin();
        // Starts a local file first, so that the test can see it being stopped when the mix takes
        // over.
        QVERIFY(f.playLocal(true));
        QVERIFY(f.local->current());
        QPointer<MoodScreen> page = open();
        QVERIFY(openCapsule(page, {3, 4, 5}));
        if (row < 0)
            QTest::mouseClick(page->playMixButton(), Qt::LeftButton);
        else
            click(page, row, button);
        QVERIFY(f.playsFinish(1));
        // The local file stopped before the mix started.
        QVERIFY(!f.local->current());
        QCOMPARE(ids(f.player->queue()), QStringLiteral("3 4 5"));
        QCOMPARE(f.player->currentIndex(), index);
        QCOMPARE(f.player->queueLabel(), QStringLiteral("Time Capsule · 2021"));
        QVERIFY(f.playerShown());
    }

    void savingNeedsAnAccount()
    {
        begin();
        QPointer<MoodScreen> page = open();
        // Tracks are listed, so the missing account is the one reason left for the save button to
        // be off. The capsule button being on shows that the screen is not just busy.
        reply("POST", kWeather, QJsonObject{{"mix", QJsonObject{{"title", "Rainy day"}}}, {"tracks", tracksJson({9, 2, 6})}});
        page->chooseCity(3);
        QVERIFY(press(page, page->weatherButton()));
        QCOMPARE(page->mixTracks().size(), 3);
        QVERIFY(!page->saveButton()->isEnabled());
        QVERIFY(page->capsuleButton()->isEnabled());
        QCOMPARE(f.server->count("POST", kSave), 0);
    }

    void savingTheListedMix_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        // Both 200 and 201 count as saved. The name in the message is the title from the reply,
        // and without one the title of the mix on screen, here "Rainy day".
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("snack");
        QTest::newRow("saved") << QJsonValue(QJsonObject{{"id", 40}, {"title", "Rainy playlist"}}) << 201 << "Saved “Rainy playlist”";
        QTest::newRow("no title: the mix's") << QJsonValue(QJsonObject{{"id", 40}}) << 200 << "Saved “Rainy day”";
        QTest::newRow("refused") << QJsonValue(QJsonObject{{"detail", "Too many playlists"}}) << 422 << "Too many playlists";
        // A success status with a plain string as its body is still reported as an error.
        QTest::newRow("not an object") << QJsonValue(QStringLiteral("ok")) << 200
                                       << "TypeError: The saved playlist's reply is not a JSON object";
    }

    void savingTheListedMix()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(int, status);
        QFETCH(QString, snack);
        begin(true);
        QPointer<MoodScreen> page = open();
        QVERIFY(!page->saveButton()->isEnabled()); // nothing listed yet
        reply("POST", kWeather, QJsonObject{{"mix", QJsonObject{{"title", "Rainy day"}}}, {"tracks", tracksJson({9, 2, 6})}});
        page->chooseCity(3);
        QVERIFY(press(page, page->weatherButton()));
        reply("POST", kSave, answer, status);
        QVERIFY(press(page, page->saveButton()));
        const QList<RecordedRequest> asked = f.server->requests("POST", kSave);
        QCOMPARE(asked.size(), 1);
        // The ids go out in the order of the rows, 9, 2, 6, and are not sorted.
        QCOMPARE(asked.first().json().toObject(), (QJsonObject{{"track_ids", QJsonArray{9, 2, 6}}}));
        QCOMPARE(asked.first().header("Authorization"), QByteArray("Bearer account-token"));
        QCOMPARE(f.snack(), snack);
        QCOMPARE(page->mixTitle(), QStringLiteral("Rainy day"));
        // Runs for the refused rows too: whatever the answer, the mix stays listed and can be
        // saved again.
        QVERIFY(page->saveButton()->isEnabled());
    }

    void tabWalksTheCardsThenTheMix()
    {
        begin();
        QPointer<MoodScreen> page = open();
        // Loads a mix first, so that the play button is shown and the list has rows to end in.
        QVERIFY(openCapsule(page, {1, 2, 3}));
        // From the city picker, Tab passes the disabled weather button and the
        // signed-out save button by, and ends in the mix's rows.
        page->cityPicker()->setFocus();
        // Focus can arrive a little after setFocus(), and Tab keys sent before that would start
        // from another widget.
        QVERIFY(f.until([&] { return QApplication::focusWidget() == page->cityPicker(); }));
        QStringList order;
        // Stops on reaching the list, with 20 as a limit in case Tab never gets there. The name is
        // recorded after each key, so the city picker is not in the result and the list is its
        // last entry.
        for (int i = 0; i < 20 && QApplication::focusWidget() != page->list(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        QCOMPARE(order, (QStringList{"activity:resting", "activity:walking", "activity:running", "activity:workout", "bpmField",
                                     "matchBpmMix", "openCapsule", "playMix", page->list()->objectName()}));
        // Enter on a chip chooses its activity.
        QTest::keyClick(page->activityChips().at(2), Qt::Key_Return);
        // The chip was not clicked or focused by the walk's end, so the key is sent straight to
        // it; walking was chosen until now.
        f.settle();
        QCOMPARE(page->selectedActivity(), QStringLiteral("running"));
    }

    void aLanguageSwitchRelabelsInPlace()
    {
        begin();
        QPointer<MoodScreen> page = open();
        page->chooseCity(6);
        page->bpmField()->setText(QStringLiteral("95"));
        // The new code must be in place before announce() tells the widgets to take their texts
        // again. QVERIFY leaves just the lambda here, so a failed switch is recorded and the test
        // goes on.
        auto language = [&](const char *code) {
            QVERIFY(f.finish(f.locale->setCode(QString::fromLatin1(code))));
            Restyle::announce();
            f.settle();
        };
        language("zh");
        QVERIFY(page); // the same screen, relabelled
        QCOMPARE(page->weatherButton()->text(), QStringLiteral("生成天气歌单"));
        QCOMPARE(page->activityChips().at(1)->text(), QStringLiteral("步行"));
        QCOMPARE(page->mixTitle(), QStringLiteral("心情"));
        QCOMPARE(page->mixInfo(), QStringLiteral("选择城市、活动或时光胶囊，生成一份专属歌单。"));
        // What the user typed and chose before the switch must survive it, so the tempo is still
        // 95 and the city still entry 6, whose name reads the same in Chinese.
        QCOMPARE(page->bpmField()->text(), QStringLiteral("95"));
        QCOMPARE(page->cityPicker()->currentText(), QStringLiteral("New Delhi"));
        // A fetched mix keeps the server's texts whatever the language.
        QVERIFY(openCapsule(page, {1}));
        language("en");
        QCOMPARE(page->mixTitle(), QStringLiteral("Time Capsule · 2021"));
        // The screen's own labels go back to English while the title above, which came with the
        // reply, does not change.
        QCOMPARE(page->weatherButton()->text(), QStringLiteral("Get a sky mix"));
        QCOMPARE(page->playMixButton()->text(), QStringLiteral("Play mix (1)"));
    }

    void selectionTogglesInsteadOfPlaying()
    {
        begin();
        QPointer<MoodScreen> page = open();
        QVERIFY(openCapsule(page, {1, 2, 3, 4}));
        // There is no toolbar until something is selected, and it goes away again with the last
        // selected row.
        QVERIFY(!page->selectionToolbar());
        click(page, 0, CatalogRowPainter::Check);
        QCOMPARE(page->selectionToolbar()->countText(), QStringLiteral("1 / 4"));
        click(page, 2);
        // Row 2 holds song 3. With song 1 already selected, a tap on the row adds it and does not
        // start the player.
        QCOMPARE(page->selectedIds(), QSet<qint64>({1, 3}));
        QVERIFY(!f.playerShown());
        QCOMPARE(page->rows()->at(2).selected, true);
        click(page, 0);
        QCOMPARE(page->selectedIds(), QSet<qint64>({3}));

        // Finds a button by the start of its label and returns null when none matches, so callers
        // must ask for one that is on show. The toolbar is fetched anew on each call, because
        // clearing the selection removes it and selecting brings another.
        auto button = [&](const QString &text) -> QAbstractButton * {
            for (QAbstractButton *b : page->selectionToolbar()->buttons()) {
                if (b->text().startsWith(text))
                    return b;
            }
            return nullptr;
        };
        button(QStringLiteral("Select all"))->click();
        f.settle();
        QCOMPARE(page->selectedIds().size(), 4);
        button(QStringLiteral("Add to queue"))->click();
        f.settle();
        QCOMPARE(f.snack(), QStringLiteral("Added to queue · 4"));
        // Adding to the queue leaves the selection alone, so the toolbar is still there to be
        // cleared.
        button(QStringLiteral("Clear"))->click();
        f.settle();
        QVERIFY(!page->selectionToolbar());

        // A new mix empties the selection; a selection plays on its own.
        click(page, 1, CatalogRowPainter::Check);
        click(page, 3, CatalogRowPainter::Check);
        button(QStringLiteral("Play"))->click();
        QVERIFY(f.playsFinish(1));
        // Rows 1 and 3 hold songs 2 and 4, and just those two are queued. The label is still the
        // title of the mix they came from.
        QCOMPARE(ids(f.player->queue()), QStringLiteral("2 4"));
        QCOMPARE(f.player->queueLabel(), QStringLiteral("Time Capsule · 2021"));
        // Playing opened the player page, so it is popped to get back to the mood screen.
        f.nav->pop();
        f.settle();
        QVERIFY(openCapsule(page, {5, 6}));
        QVERIFY(page->selectedIds().isEmpty());
        QVERIFY(!page->selectionToolbar());
    }
};

// Provides main() and runs the slots above. The moc output follows because the class with Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(MoodScreenTest)
#include "test_mood_screen.moc"
