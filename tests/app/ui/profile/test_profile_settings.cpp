// The Profile tab's tiles, pickers and account actions against the fake
// backend, on the test's navigator.
#include "../player_ui_fixture.h"
#include "domain/media/media_tools.h"
#include "fake_audio_session.h"
#include "platform/fire_and_forget.h"
#include "state/audio_effects_state.h"
#include "state/auth_state.h"
#include "state/bluetooth_audio_state.h"
#include "state/session_state.h"
#include "state/sleep_wake_state.h"
#include "state/theme_state.h"
#include "ui/account/auth_gate.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/local/media_tools_screen.h"
#include "ui/local/picture_viewer_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/profile/profile_settings.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// Lets a badge travel in a QVariant, which the typed column and QFETCH of the tile table rely on.
Q_DECLARE_METATYPE(ProfileTile::Badge)

namespace {
using B = ProfileTile::Badge;
} // namespace

// Each test builds the states anew, signs in by token where it needs an account, and pushes either
// the full ProfileScreen or a bare page holding just the widget under test. Results are read from
// three sides: the widgets, the state objects, and the requests the fake server has logged. Tests
// that count requests clear the log after their own preparation, so the counts cover the action
// alone.
class ProfileSettingsTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Owned here and lent to the scope as raw pointers. The session also keeps to the auth object,
    // which therefore comes before it in init() and after it in cleanup().
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<ThemeState> theme;
    std::unique_ptr<SessionState> session;
    std::unique_ptr<BluetoothAudioState> route;
    std::unique_ptr<AudioEffectsState> effects;
    std::unique_ptr<SleepWakeState> alarm;

    // A page holding `widgets` (made on it), pushed on the navigator.
    QWidget *pushPage(const std::function<void(QWidget *, QVBoxLayout *)> &fill)
    {
        // Made without a parent, since the page is handed to the navigator below.
        auto *page = new QWidget();
        page->setObjectName(QStringLiteral("settingsPage"));
        auto *column = new QVBoxLayout(page);
        // Runs before the push and before this method returns, so callers may capture their locals
        // by reference and read them straight after.
        fill(page, column);
        // Takes up the spare height, so the widgets keep to the top at their own size.
        column->addStretch(1);
        // The push is started but not awaited; settle() then gives the page time to be shown.
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    ProfileScreen *pushProfile()
    {
        auto *profile = new ProfileScreen();
        fireAndForget(f.nav->push(profile));
        f.settle();
        return profile;
    }

    void signIn()
    {
        // Setting a token on the client is enough to count as signed in; no login request is made.
        // The next line expects the state to follow at once, without waiting.
        f.api->setToken(QStringLiteral("tok-mia"));
        QVERIFY(auth->signedIn());
    }

    // The deletion dialog opened from `actions`, `typed` in its field, closed
    // with `answer` (null: Escape).
    void answerDeletion(AccountActions *actions, const QString &typed, const QString &answer)
    {
        // Started without waiting for its result, because it goes on only when the dialog is
        // answered and the answer comes from the lines below.
        fireAndForget(actions->confirmDeleteAccount());
        f.settle();
        // Searched from the window, because the dialog does not sit inside the page. The QPointer
        // turns null when the field is destroyed, which the last line uses to tell that the dialog
        // has gone.
        QPointer<FormField> field = f.nav->window()->findChild<FormField *>(QStringLiteral("deleteAccountPassword"));
        QVERIFY(field);
        QVERIFY(field->obscured());
        // The field has to hold the focus before keys are sent, so typing starts when the dialog
        // is ready for it.
        QTRY_COMPARE(field->window()->focusWidget(), field->edit());
        QTest::keyClicks(field->edit(), typed);
        ModalDialog *dialog = ModalDialog::of(field);
        QVERIFY(dialog);
        // Tests for null and not for empty: QString() means Escape, while "yes" presses action
        // button 1 and other text, such as "no", presses button 0.
        if (answer.isNull())
            QTest::keyClick(field->edit(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->actionButton(answer == QLatin1String("yes") ? 1 : 0), Qt::LeftButton);
        f.settle();
        // Waits for the dialog to be destroyed, so that it cannot cover the page in the checks
        // that follow.
        QTRY_VERIFY(!field);
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        theme = std::make_unique<ThemeState>(f.api.get());
        session = std::make_unique<SessionState>(f.api.get(), f.player.get(), auth.get());
        // The factory supplies a fake session, so the route never opens a real one.
        route = std::make_unique<BluetoothAudioState>(f.player.get(), f.local.get(),
                                                      []() -> std::unique_ptr<AudioSession> { return std::make_unique<FakeAudioSession>(); });
        effects = std::make_unique<AudioEffectsState>(f.player.get(), f.local.get());
        alarm = std::make_unique<SleepWakeState>(f.player.get());
        f.scope->provide<AuthState>(auth.get());
        f.scope->provide<ThemeState>(theme.get());
        f.scope->provide<SessionState>(session.get());
        f.scope->provide<BluetoothAudioState>(route.get());
        f.scope->provide<AudioEffectsState>(effects.get());
        f.scope->provide<SleepWakeState>(alarm.get());
        // The pickers store their choices through this address, so it is answered for every test.
        // Tests can then count these requests without registering a reply of their own.
        f.server->on("PATCH", "/api/auth/me/settings", FakeResponse::json(QJsonObject{{"ok", true}}));
        // No ffmpeg is looked for on this machine.
        MediaTools::instance().forgetFfmpeg();
        // With no candidates there is no program to find, so the result does not depend on what is
        // installed.
        MediaTools::instance().setFfmpegCandidates({});
        // Any process the tools try to run ends at once with a default result.
        MediaTools::instance().setProcessRunner([](QString, QStringList) -> QCoro::Task<MediaTools::ProcessResult> {
            // The inner lambda is the coroutine. It captures nothing and takes no arguments, so
            // its task does not depend on the temporary lambda or on the outer call's parameters
            // after they are gone.
            return []() -> QCoro::Task<MediaTools::ProcessResult> { co_return MediaTools::ProcessResult(); }();
        });
    }

    void cleanup()
    {
        // The pages go with the navigator, before the states they were reading. The states follow
        // in reverse order of construction.
        f.nav.reset();
        f.settle();
        // MediaTools is a single instance for the whole process, so the stub runner would
        // otherwise stay in place for whatever uses it next.
        MediaTools::instance().setProcessRunner({});
        MediaTools::instance().forgetFfmpeg();
        alarm.reset();
        effects.reset();
        route.reset();
        session.reset();
        theme.reset();
        auth.reset();
        f.tearDown();
        // The bound palette is static too, and the swatch test leaves it on another theme, so each
        // test hands back the bright one.
        ClmColors::bind(QStringLiteral("bright"));
    }

    // Every tile: its texts, its badge, and the page it pushes (by Enter for
    // one, by click for the others); back returns to the tiles.
    void eachTileOpensItsPage_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<ProfileTile::Badge>("badge");
        QTest::addColumn<QString>("page");
        // Builds one row. The prefix keeps row names apart when an entry is listed for both forms:
        // "in historyEntry" and "out historyEntry".
        auto row = [](bool in, const char *name, const char *title, const char *subtitle, B badge, const QString &page) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(in ? "in" : "out", QLatin1String(name))))
                << in << QString::fromLatin1(name) << QString::fromUtf8(title) << QString::fromUtf8(subtitle) << badge << page;
        };
        // The 22 signed-in rows match the tile count checked in the test, so a tile added to the
        // list needs a row here and a new count there.
        row(true, "friendsEntry", "Friends", "See what your friends are playing", B::Accent, "FriendsScreen");
        row(true, "historyEntry", "Play history", "Everything you have listened to", B::Accent, "HistoryScreen");
        row(true, "favoritesEntry", "Favorites", "The songs you love", B::Accent, "LibraryScreen");
        row(true, "neloEntry", "Nelo", "Your AI music assistant", B::Accent, "NeloScreen");
        row(true, "forYouEntry", "For you", "Mixes and charts picked for your taste", B::Accent, "ForYouScreen");
        row(true, "aiCoverEntry", "AI cover", "Sing any song in your own voice", B::Accent, "AiCoverScreen");
        row(true, "aboutEntry", "What Calimora can do", "A quick tour of every feature", B::Accent, "AboutFeaturesScreen");
        row(true, "waveEntry", "Wave Transfer", "Hand your session over to another device", B::Accent, "WaveScreen");
        row(true, "watchRemoteEntry", "Watch remote", "Control playback from your watch", B::Secondary, "WatchRemoteScreen");
        row(true, "karaokeEntry", "Karaoke", "Sing along with vocals removed", B::Secondary, "KaraokeStemScreen");
        row(true, "musicDnaEntry", "Music DNA", "Your taste, decoded", B::Secondary, "MusicDnaScreen");
        row(true, "calibrateEntry", "Listening calibration", "Tune the sound to your ears", B::Secondary, "ListeningCalibrateScreen");
        row(true, "carModeEntry", "Car mode", "Big buttons and voice control for the road", B::Secondary, "CarModeScreen");
        // This tile and powerSaveEntry lead to the same page class, and they are the two with the
        // green badge.
        row(true, "ecoEntry", "Eco mode", "Lighter streams, less energy", B::Green, "EcoScreen");
        row(true, "effectsEntry", "Audio effects", "Equalizer, reverb and more", B::Secondary, "AudioEffectsScreen");
        row(true, "desktopPlaybackEntry", "Desktop playback", "Gapless, bit-perfect, global shortcuts, Hi-Res badge",
            B::Secondary, "DesktopPlaybackScreen");
        row(true, "mediaToolsEntry", "Media tools", "Convert audio/video, capture frames, effects & web download", B::Secondary,
            "MediaToolsScreen");
        row(true, "pictureViewerEntry", "Picture viewer", "Browse pictures & play a slideshow", B::Secondary,
            "PictureViewerScreen");
        row(true, "cloudNetworkEntry", "Cloud & Network", "WebDAV / SMB / FTP / SFTP / NFS media, casting to Chromecast & DLNA",
            B::Secondary, "CloudNetworkScreen");
        row(true, "sleepWakeEntry", "Sleep & wake", "Fall asleep and wake up to music", B::Secondary, "SleepWakeScreen");
        row(true, "offlineEntry", "Offline & nearby sharing", "Cached songs and sharing with devices nearby", B::Secondary,
            "OfflineScreen");
        row(true, "powerSaveEntry", "Power saving", "Less motion and lighter streams to save battery", B::Green, "EcoScreen");
        // Without an account four tiles remain, with the same texts, badges and pages as their
        // signed-in rows.
        row(false, "aboutEntry", "What Calimora can do", "A quick tour of every feature", B::Accent, "AboutFeaturesScreen");
        row(false, "neloEntry", "Nelo", "Your AI music assistant", B::Accent, "NeloScreen");
        row(false, "forYouEntry", "For you", "Mixes and charts picked for your taste", B::Accent, "ForYouScreen");
        row(false, "historyEntry", "Play history", "Everything you have listened to", B::Accent, "HistoryScreen");
    }

    void eachTileOpensItsPage()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(ProfileTile::Badge, badge);
        QFETCH(QString, page);
        // Done before the profile is made, so that it is built in the signed-in form from the
        // start.
        if (signedIn)
            signIn();
        QWidget *holder = pushProfile();
        auto *profile = static_cast<ProfileScreen *>(holder);
        // Counts the whole list, so a tile that is missing or extra fails every row of that form
        // and not just its own.
        QCOMPARE(profile->list()->findChildren<ProfileTile *>().size(), qsizetype(signedIn ? 22 : 4));
        ProfileTile *tile = profile->tile(name);
        QVERIFY(tile);
        QCOMPARE(tile->title(), title);
        QCOMPARE(tile->subtitle(), subtitle);
        QCOMPARE(tile->badge(), badge);
        if (name == QLatin1String("ecoEntry")) {
            // The keyboard opens it as a click does.
            tile->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tile, Qt::Key_Return);
        } else {
            tile->click();
        }
        // The page change is animated, so the full transition time passes before the current page
        // is read.
        f.settle(Navigator::kTransitionMs);
        QWidget *shown = f.nav->currentPage();
        // Comparing with the holder catches a tile that opens nothing, since the profile itself
        // would then still be on top.
        QVERIFY(shown && shown != holder);
        QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), page);
        // This page looks for its tools when it opens. The check waits for that to end, then
        // expects all five cards even though no ffmpeg was found.
        if (auto *tools = qobject_cast<MediaToolsScreen *>(shown)) {
            QTRY_VERIFY(tools->hasProbed());
            QCOMPARE(tools->cards().size(), 5);
        }
        // The viewer is left through its own back button, which puts that button under test as
        // well; the other pages are popped from the navigator.
        if (auto *viewer = qobject_cast<PictureViewerScreen *>(shown))
            QTest::mouseClick(viewer->backButton(), Qt::LeftButton);
        else
            QVERIFY(f.nav->pop());
        f.settle(Navigator::kTransitionMs);
        QTRY_COMPARE(f.nav->currentPage(), holder);
        // A condition that never holds makes this a plain 50 ms pause, so its result is ignored.
        f.until([] { return false; }, 50); // the pages' first loads end
    }

    // The signed-in table keeps its order, and a language switch relabels
    // keyed tiles while fixed texts stay English.
    void tilesFollowTheLanguage()
    {
        QList<ProfileTile *> tiles;
        pushPage([&](QWidget *p, QVBoxLayout *column) {
            // The bounds are positions counted from 1, both included: 7 is aboutEntry and 22 is
            // powerSaveEntry, which makes 22 - 7 + 1 = 16 tiles.
            tiles = ProfileTiles::signedIn(7, 22, p);
            for (ProfileTile *tile : std::as_const(tiles))
                column->addWidget(tile);
        });
        QCOMPARE(tiles.size(), 16);
        QCOMPARE(tiles.first()->objectName(), QStringLiteral("aboutEntry"));
        QCOMPARE(tiles.last()->objectName(), QStringLiteral("powerSaveEntry"));
        // Waits for the switch to complete, after the tiles exist, so the test covers relabelling
        // and not just building in French.
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        f.settle();
        const AppStrings fr(QStringLiteral("fr"));
        // Index 1 is position 8 of the full table, the wave tile. The expected text is read from
        // the string table, so a reworded translation does not break the test.
        QCOMPARE(tiles.at(1)->title(), fr.t(QStringLiteral("profile.wave")));
        // Index 9 is position 16, a tile whose title is fixed text and so is untouched by the
        // switch.
        QCOMPARE(tiles.at(9)->title(), QStringLiteral("Desktop playback"));
    }

    // The lyrics picker: a choice is stored and sent; an outside value is
    // shown as its own entry and kept; merely showing sends nothing.
    void lyricsPickerStoresAndKeepsOutsideValues()
    {
        signIn();
        // The value is one the picker does not list itself. It is set before the picker is made,
        // and the log is cleared afterwards so that this step does not count as a request from the
        // picker.
        QVERIFY(f.finish(auth->setLyricsDisplayLang(QStringLiteral("sv"))));
        f.server->clearLog();
        LyricsLanguagePicker *lyrics = nullptr;
        pushPage([&](QWidget *p, QVBoxLayout *column) { column->addWidget(lyrics = new LyricsLanguagePicker(p)); });
        Picker *box = lyrics->picker();
        // Fourteen entries of its own, at 0 to 13, and the outside value added last at index 14.
        QCOMPARE(box->count(), 15);
        QCOMPARE(box->itemText(0), QStringLiteral("AI auto (follows the interface)"));
        QCOMPARE(box->itemText(13), QStringLiteral("हिन्दी"));
        QCOMPARE(box->currentText(), QStringLiteral("sv"));
        QCOMPARE(box->currentData().toString(), QStringLiteral("sv"));
        // Choosing it again sends nothing and keeps it.
        Q_EMIT box->activated(14);
        // There is no event to wait for when nothing should be sent, so the test allows 100 ms for
        // a stray request to arrive and then counts.
        f.until([] { return false; }, 100);
        QCOMPARE(f.server->count("PATCH", "/api/auth/me/settings"), 0);
        QCOMPARE(auth->lyricsDisplayLang().value_or(QString()), QStringLiteral("sv"));

        // Emitting the signal stands for the user picking entry 1, whose stored value is
        // "original".
        Q_EMIT box->activated(1);
        QVERIFY(f.until([this] { return f.server->count("PATCH", "/api/auth/me/settings") == 1; }));
        QCOMPARE(f.server->requests("PATCH", "/api/auth/me/settings").first().json().toObject().value("lyrics_display_lang"),
                 QJsonValue("original"));
        QCOMPARE(auth->lyricsDisplayLang().value_or(QString()), QStringLiteral("original"));
        // The picker is redrawn from the state after the choice, so this is waited for and not
        // read at once.
        QTRY_COMPARE(box->currentData().toString(), QStringLiteral("original"));
        // Back to 14 entries: an outside value is listed just as long as it is the current one, so
        // "sv" cannot be chosen again from here.
        QCOMPARE(box->count(), 14); // the outside value has gone with it
    }

    // The UI-language picker shows the six languages by their own names and
    // follows the language set elsewhere without sending it back.
    void uiLanguagePickerFollowsTheLanguage()
    {
        UiLanguagePicker *picker = nullptr;
        pushPage([&](QWidget *p, QVBoxLayout *column) { column->addWidget(picker = new UiLanguagePicker(p)); });
        QCOMPARE(picker->picker()->count(), 6);
        QCOMPARE(picker->picker()->itemText(1), QStringLiteral("中文"));
        QCOMPARE(picker->picker()->currentData().toString(), QStringLiteral("en"));
        // Changes the language behind the picker's back; the picker has to pick it up from the
        // locale state.
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("ko"))));
        f.settle();
        QCOMPARE(picker->picker()->currentText(), QStringLiteral("한국어"));
        // Entry 5 is French. The choice goes the other way, from the picker to the locale state,
        // and is also written to the preferences.
        Q_EMIT picker->picker()->activated(5);
        QTRY_COMPARE(f.locale->locale(), QStringLiteral("fr"));
        QCOMPARE(f.env->preferences().getString("clm_ui_lang").value_or(QString()), QStringLiteral("fr"));
    }

    // Every palette has a swatch; the current one is marked; tapping it sends
    // the same id again.
    void currentSwatchSendsTheSameIdAgain()
    {
        signIn();
        // Makes winter the current theme first, then clears the log, so the one request counted
        // below comes from the swatch.
        QVERIFY(f.finish(theme->setTheme(QStringLiteral("winter"))));
        f.server->clearLog();
        PalettePicker *palettes = nullptr;
        pushPage([&](QWidget *p, QVBoxLayout *column) { column->addWidget(palettes = new PalettePicker(p)); });
        // Compared with the palette list itself, so a new palette must get a swatch without this
        // number being edited.
        QCOMPARE(palettes->swatches().size(), ClmPalette::all().size());
        QCOMPARE(palettes->swatches().first()->objectName(), QStringLiteral("swatch_bright"));
        QAbstractButton *winter = palettes->findChild<QAbstractButton *>(QStringLiteral("swatch_winter"));
        QVERIFY(winter);
        QCOMPARE(winter->width(), 104);
        winter->setFocus(Qt::TabFocusReason);
        // Opened by keyboard here, while the dark swatch below is clicked, so both ways in are
        // covered.
        QTest::keyClick(winter, Qt::Key_Return);
        // Exactly one request is expected although the theme does not change: picking the current
        // swatch is not skipped as a repeat.
        QVERIFY(f.until([this] { return f.server->count("PATCH", "/api/auth/me/settings") == 1; }));
        QCOMPARE(f.server->requests("PATCH", "/api/auth/me/settings").first().json().toObject().value("ui_theme"),
                 QJsonValue("winter"));
        QCOMPARE(theme->uiTheme(), QStringLiteral("winter"));
        palettes->findChild<QAbstractButton *>(QStringLiteral("swatch_dark"))->click();
        QTRY_COMPARE(theme->uiTheme(), QStringLiteral("dark"));
    }

    // Deleting the account: what is sent, and what the user is told.
    void deleteAccount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("signedOut");
        // An empty password is stopped before the request, so the status in this row is not used
        // and the account stays signed in.
        QTest::newRow("empty") << "" << "yes" << 200 << 0 << "Enter your password to continue" << false;
        // The null answer is what makes the helper press Escape; an empty string would press the
        // cancel button.
        QTest::newRow("escape") << "secret1x" << QString() << 200 << 0 << "" << false;
        QTest::newRow("cancel") << "secret1x" << "no" << 200 << 0 << "" << false;
        // The backend's "detail" text is what the user is shown, and a refusal leaves the account
        // signed in.
        QTest::newRow("refused") << "wrong-one" << "yes" << 403 << 1 << "Wrong password" << false;
        // The leading space is deliberate input: the request must carry the password exactly as
        // typed, untrimmed.
        QTest::newRow("deleted") << " secret1x" << "yes" << 200 << 1 << "Your account has been deleted." << true;
    }

    void deleteAccount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, snack);
        QFETCH(bool, signedOut);
        signIn();
        // Fills the favourites with two ids, so that it can be seen whether they are emptied on
        // deletion and kept in the other rows.
        f.server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{4, 9}}}));
        QVERIFY(f.finish(f.favorites->refresh()));
        QCOMPARE(f.favorites->ids().size(), 2);
        // Registered for every row, including those that must not send it; the request count below
        // tells them apart.
        f.server->on("DELETE", "/api/auth/account",
                     status == 200 ? FakeResponse::json(QJsonObject{{"ok", true}})
                                   : FakeResponse::json(QJsonObject{{"detail", "Wrong password"}}, status));
        ProfileScreen *profile = pushProfile();
        auto *actions = profile->list()->findChild<AccountActions *>();
        QVERIFY(actions);
        answerDeletion(actions, typed, answer);
        if (requests > 0)
            QVERIFY(f.until([this] { return f.server->count("DELETE", "/api/auth/account") > 0; }));
        // Allows 3000 ms for an expected message and 100 ms when none should show.
        QVERIFY(f.until([&] { return f.snack() == snack; }, snack.isEmpty() ? 100 : 3000));
        QCOMPARE(f.snack(), snack);
        QCOMPARE(f.server->count("DELETE", "/api/auth/account"), requests);
        // Guarded by the expected count, because first() may not be called on an empty list.
        if (requests > 0)
            QCOMPARE(f.server->requests("DELETE", "/api/auth/account").first().json().toObject().value("password"),
                     QJsonValue(typed));
        QCOMPARE(auth->signedIn(), !signedOut);
        // The favourites go together with the account: empty after a deletion, still two ids in
        // the other rows.
        QCOMPARE(f.favorites->ids().isEmpty(), signedOut);
        // The list is in the form that goes with the account.
        QTRY_COMPARE(profile->gate() != nullptr, signedOut);
        // The list is looked up again on each retry, so the check still works if the profile
        // replaces it while changing from 22 tiles to 4.
        QTRY_COMPARE(profile->list()->findChildren<ProfileTile *>().size(), qsizetype(signedOut ? 4 : 22));
    }

    // Signing out empties the favourites; no request goes to the backend.
    void signOutEmptiesTheFavourites()
    {
        signIn();
        f.server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{4, 9}}}));
        QVERIFY(f.finish(f.favorites->refresh()));
        QCOMPARE(f.favorites->ids().size(), 2);
        // Drops the request made by refresh() above, so the later count of zero covers the
        // sign-out alone.
        f.server->clearLog();
        ProfileScreen *profile = pushProfile();
        auto *actions = profile->list()->findChild<AccountActions *>();
        QVERIFY(actions);
        auto *signOut = actions->findChild<QAbstractButton *>(QStringLiteral("signOutButton"));
        QCOMPARE(signOut->text(), QStringLiteral("Sign out"));
        signOut->click();
        QTRY_VERIFY(!auth->signedIn());
        QTRY_VERIFY(f.favorites->ids().isEmpty());
        // The favourites were emptied locally and not by asking the backend for a new list.
        QCOMPARE(f.server->count("GET", "/api/favorites"), 0);
        QCOMPARE(f.snack(), QString());
        QTRY_VERIFY(profile->gate());
        QTRY_COMPARE(profile->list()->findChildren<ProfileTile *>().size(), qsizetype(4));
        // The account actions leave the list with the account, so the pointers taken from it above
        // must not be used from here on.
        QVERIFY(profile->list()->findChildren<AccountActions *>().isEmpty());
    }
};

QTEST_MAIN(ProfileSettingsTest)
#include "test_profile_settings.moc"
