/*
 * Checks the menus of the player page: the sheet with further functions, the context menu of the
 * current track, and posting a story. PlayerParts::install() fills the hooks through which the
 * tests open a sheet. Entries are then found by object name in whichever sheet is open, chosen
 * with choose(), and judged by what follows: the current page, the snack bar text, the queue, or
 * the requests the fake server recorded. Being signed in is nothing more than a token on the API
 * object.
 */
#include "../player_ui_fixture.h"
#include "state/audio_effects_state.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/plain_label.h"
#include "ui/player/pending_page.h"
#include "ui/player/player_menu_entry.h"
#include "ui/player/player_menus.h"
#include "ui/player/player_parts.h"
#include "domain/api/story_post.h"
#include "ui/widgets/beat_visualizer.h"

#include <QtTest>


class PlayerMenusTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Owned here, while the scope gets only a raw pointer. It is built on the fixture's player and
    // local store, so it can be made only after setUp().
    std::unique_ptr<AudioEffectsState> effects;
    QPointer<PlayerScreen> screen;

    void openScreen()
    {
        screen = PlayerScreen::open(f.nav.get());
        f.settle();
    }

    // A sheet that has closed may still be a child of the window for a while, hence the check for
    // isOpen(). The result is null when no sheet is open.
    BottomSheet *sheet() const
    {
        for (BottomSheet *s : f.nav->window()->findChildren<BottomSheet *>())
            if (s->isOpen())
                return s;
        return nullptr;
    }

    // Direct children come in the order in which they were added, and titles() relies on that to
    // compare the order of the menu. Without a sheet the list is empty.
    QList<PlayerMenuEntry *> entries() const
    {
        BottomSheet *s = sheet();
        return s ? s->content()->findChildren<PlayerMenuEntry *>(QString(), Qt::FindDirectChildrenOnly) : QList<PlayerMenuEntry *>();
    }

    PlayerMenuEntry *entry(const QString &name) const
    {
        BottomSheet *s = sheet();
        return s ? s->content()->findChild<PlayerMenuEntry *>(name) : nullptr;
    }

    QStringList titles() const
    {
        QStringList out;
        for (PlayerMenuEntry *e : entries())
            out << e->text();
        return out;
    }

    // Chooses an entry and lets the sheet close.
    void choose(const QString &name)
    {
        PlayerMenuEntry *e = entry(name);
        QVERIFY2(e, qPrintable(name));
        e->click();
        // The wait gives the sheet time to close and the chosen action time to run, so tests can
        // check for a closed sheet right afterwards.
        f.settle(400);
    }

    // Queues one complete track object, for tests that set fields which a list of ids cannot
    // express.
    bool playTrack(const Track &track) { return f.finish(f.player->playQueue({track}, QStringLiteral("Test queue"), false, 0)); }

    void signIn()
    {
        f.api->setToken(QStringLiteral("tok-123"));
    }

    // Builds the expected snack bar text around a failure message, including the "Exception: "
    // part that the code under test puts in front of it.
    static QString storyFailed(const QString &message) { return QStringLiteral("Story failed: Exception: ") + message; }

private Q_SLOTS:
    // The install step has to come after the hooks are reset, or the reset would throw away what
    // it has just put in.
    void init()
    {
        f.setUp();
        effects = std::make_unique<AudioEffectsState>(f.player.get(), f.local.get());
        f.scope->provide<AudioEffectsState>(effects.get());
        PlayerScreen::hooks() = PlayerScreen::Hooks();
        PlayerMenus::pages() = PlayerMenus::Pages();
        PlayerParts::install();
    }

    // The fixture goes first because its scope still holds the raw pointer to the effects, which
    // therefore have to live until it is gone.
    void cleanup()
    {
        f.tearDown();
        effects.reset();
        PlayerScreen::hooks() = PlayerScreen::Hooks();
        PlayerMenus::pages() = PlayerMenus::Pages();
    }

    // Two values for each of three switches give eight rows. With eco mode off the sheet has seven
    // entries; with it on the visualizer entry drops out and six remain.
    void moreSheetEntries_data()
    {
        QTest::addColumn<bool>("eco");
        QTest::addColumn<bool>("visualizer");
        QTest::addColumn<bool>("sleeping");
        QTest::addColumn<QStringList>("expected");
        const QString karaoke = QStringLiteral("Stem Karaoke"), staff = QStringLiteral("AI Staff Export");
        const QString wave = QStringLiteral("Wave Transfer"), fx = QStringLiteral("Live Effects"), sleep = QStringLiteral("Sleep & Wake");
        // Every combination of eco mode, the visualizer shown or hidden and a
        // running sleep timer.
        for (bool eco : {false, true}) {
            for (bool visualizer : {true, false}) {
                for (bool sleeping : {false, true}) {
                    // The eco entry shows its state in the title itself, unlike the sleep entry,
                    // whose title stays the same while a timer runs.
                    QStringList expected{karaoke, staff, eco ? QStringLiteral("Eco-Streaming · on") : QStringLiteral("Eco-Streaming"), wave};
                    if (!eco)
                        expected << (visualizer ? QStringLiteral("Hide visualizer") : QStringLiteral("Show visualizer"));
                    expected << fx << sleep;
                    const QString name = QStringLiteral("eco %1, visualizer %2, sleeping %3")
                                             .arg(eco ? "on" : "off", visualizer ? "shown" : "hidden", sleeping ? "yes" : "no");
                    QTest::newRow(qPrintable(name)) << eco << visualizer << sleeping << expected;
                }
            }
        }
    }

    void moreSheetEntries()
    {
        QFETCH(bool, eco);
        QFETCH(bool, visualizer);
        QFETCH(bool, sleeping);
        QFETCH(QStringList, expected);
        QVERIFY(f.playQueue({1}));
        if (eco)
            QVERIFY(f.finish(f.eco->setEnabled(true)));
        if (sleeping)
            f.player->startSleepTimer(60000);
        openScreen();
        // The state is set up before the sheet opens, so the entries are built from it.
        screen->setShowVisualizer(visualizer);
        PlayerScreen::hooks().openMoreSheet(screen);
        QVERIFY(sheet());
        QCOMPARE(titles(), expected);
        QCOMPARE(entry("staffExportEntry")->subtitle(), QStringLiteral("Analyse audio → printable score PDF"));
        // An invalid QColor means that the entry has no colour of its own, so it stands for the
        // inactive state here and in the checks below.
        QCOMPARE(entry("ecoEntry")->iconColor(), eco ? QColor::fromRgba(0xFF3DDC97) : QColor());
        // The visualizer entry does not exist in eco mode, and entry() would return null for it.
        if (!eco)
            QCOMPARE(entry("visualizerEntry")->filled(), visualizer);
        QCOMPARE(entry("sleepEntry")->filled(), sleeping);
        QCOMPARE(entry("sleepEntry")->iconColor(), sleeping ? ClmColors::accent : QColor());
        QCOMPARE(entry("effectsEntry")->iconColor(), QColor());
    }

    void showVisualizerShowsItAgain()
    {
        QVERIFY(f.playQueue({1}));
        openScreen();
        screen->setShowVisualizer(false);
        PlayerScreen::hooks().openMoreSheet(screen);
        choose("visualizerEntry");
        QVERIFY(screen->showVisualizer());
        QVERIFY(!sheet());
        QCOMPARE(f.nav->currentPage(), screen.data());
    }

    // Covers the keyboard path: the entry has to accept focus by Tab, and Return on it has to act
    // like a click and close the sheet as well.
    void enterChoosesTheFocusedEntry()
    {
        QVERIFY(f.playQueue({1}));
        openScreen();
        screen->setShowVisualizer(false);
        PlayerScreen::hooks().openMoreSheet(screen);
        PlayerMenuEntry *e = entry("visualizerEntry");
        QVERIFY(e->focusPolicy() & Qt::TabFocus);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Return);
        f.settle(400);
        QVERIFY(screen->showVisualizer());
        QVERIFY(!sheet());
    }

    // There is no track to export, so no page may be pushed: the player page stays current after
    // the sheet has closed.
    void staffExportWithNothingPlayingOnlyCloses()
    {
        openScreen();
        PlayerScreen::hooks().openMoreSheet(screen);
        choose("staffExportEntry");
        QVERIFY(!sheet());
        QCOMPARE(f.nav->currentPage(), screen.data());
    }

    // A target page comes from a factory in PlayerMenus::pages(). While its slot is empty a
    // PendingPage with the entry's title opens, and once it is set the factory's widget opens.
    void aScreenNotThereYetOpensItsPendingPageAndAGivenOneOpensItself()
    {
        QVERIFY(f.playQueue({4}));
        openScreen();
        PlayerScreen::hooks().openMoreSheet(screen);
        choose("waveEntry");
        auto *pending = qobject_cast<PendingPage *>(f.nav->currentPage());
        QVERIFY(pending);
        QCOMPARE(pending->title(), QStringLiteral("Wave Transfer"));
        QCOMPARE(pending->findChild<PlainLabel *>("pendingMessage")->text(),
                 QStringLiteral("Wave Transfer is not available in this version yet."));
        // The pending page has to go first, so that the player page is current again when its
        // sheet is opened for the second time.
        Navigator::popFrom(pending);
        f.settle(400);

        // Stays empty unless the factory runs, so the comparison with 4 shows both that it was
        // called and that it got the current track.
        std::optional<qint64> exported;
        PlayerMenus::pages().staffExport = [&exported](Track t) -> QWidget * {
            exported = t.id;
            auto *page = new QWidget();
            page->setObjectName("staffExportPage");
            return page;
        };
        PlayerScreen::hooks().openMoreSheet(screen);
        choose("staffExportEntry");
        QCOMPARE(exported, std::optional<qint64>(4));
        QCOMPARE(f.nav->currentPage()->objectName(), QStringLiteral("staffExportPage"));
    }

    // The sheet is not reopened between the two checks, so the entry itself has to listen to the
    // effects and change its colour.
    void liveEffectsIconFollowsTheSwitchesWhileOpen()
    {
        QVERIFY(f.playQueue({1}));
        openScreen();
        PlayerScreen::hooks().openMoreSheet(screen);
        QCOMPARE(entry("effectsEntry")->iconColor(), QColor());
        QVERIFY(f.finish(effects->setAcoustic(true)));
        QCOMPARE(entry("effectsEntry")->iconColor(), ClmColors::accent);
    }

    void contextMenuEntriesAndInfo()
    {
        Track t = PlayerUiFixture::track(7, 185);
        t.artistName = QStringLiteral("Band");
        t.playCount = 3;
        QVERIFY(playTrack(t));
        openScreen();
        PlayerScreen::hooks().openContextMenu(screen);
        QCOMPARE(titles(), (QStringList{"Go to artist", "Add to favorites", "Add next in queue", "Share as Story", "Share",
                                        "Download", "Set as ringtone", "Comments", "Track 7"}));
        // The line is put together from artist, length and play count: 185 seconds become 3:05.
        // The entry is disabled, since it only informs.
        QCOMPARE(entry("infoEntry")->subtitle(), QStringLiteral("Band · 3:05 · 3 plays"));
        QVERIFY(!entry("infoEntry")->isEnabled());
        QCOMPARE(entry("favoriteEntry")->glyph(), Icons::HeartOutline);
    }

    // The album id adds an entry and the source decides which artist page opens. With an album
    // title present, the last entry shows that title in place of the track's.
    void contextMenuWithAnAlbumAndNetEaseArtist()
    {
        Track t = PlayerUiFixture::track(8);
        t.albumId = 31;
        t.albumTitle = QStringLiteral("Album X");
        t.source = QStringLiteral("NetEase");
        t.downloadCount = 2;
        QVERIFY(playTrack(t));
        openScreen();
        PlayerScreen::hooks().openContextMenu(screen);
        QCOMPARE(titles().mid(0, 2), (QStringList{"Go to artist", "Go to album"}));
        QCOMPARE(entries().last()->text(), QStringLiteral("Album X"));
        QCOMPARE(entries().last()->subtitle(), QStringLiteral("Artist 8 · 3:00 · Downloaded 2 times"));
        choose("artistEntry");
        QVERIFY(!sheet());
        QVERIFY(qobject_cast<NetEaseArtistScreen *>(f.nav->currentPage()));
    }

    void noContextMenuWithoutATrack()
    {
        openScreen();
        PlayerScreen::hooks().openContextMenu(screen);
        QVERIFY(!sheet());
    }

    // The current track is queued a second time and not moved, so {1, 2} becomes {1, 1, 2}, and
    // the message tells the user about the duplicate.
    void addNextInQueueInsertsADuplicateAfterTheCurrentEntry()
    {
        QVERIFY(f.playQueue({1, 2}));
        openScreen();
        PlayerScreen::hooks().openContextMenu(screen);
        choose("queueNextEntry");
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 1, 2}));
        QCOMPARE(f.snack(), QStringLiteral("Already in queue · kept next"));
    }

    void favouriteToggle()
    {
        QVERIFY(f.playQueue({5}));
        openScreen();
        PlayerScreen::hooks().openContextMenu(screen);
        choose("favoriteEntry");
        // Signed out, the action ends in a message asking the user to sign in. The route is added
        // only afterwards, for the second attempt.
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Sign in to favorite"));

        signIn();
        f.server->on("POST", "/api/favorites/5", FakeResponse::json(QJsonObject{{"ok", true}}));
        PlayerScreen::hooks().openContextMenu(screen);
        choose("favoriteEntry");
        // The first message may still be showing, so waiting for just any text could end at once.
        // The exact new text is awaited instead.
        QVERIFY(f.until([&] { return f.snack() == QStringLiteral("Add to favorites"); }));
        QCOMPARE(f.server->count("POST", "/api/favorites/5"), 1);
    }

    void storyPostSendsTheFrameAsAForm()
    {
        // A real visualizer is needed here, because the story sends a picture of its current
        // frame.
        PlayerScreen::hooks().beatVisualizer = [](PlayerScreen *, double bpm, qint64 seed) -> QWidget * {
            return new BeatVisualizer(bpm, seed);
        };
        f.server->on("POST", "/api/stories", FakeResponse::json(QJsonObject{{"id", 1}}, 201));
        signIn();
        QVERIFY(f.playQueue({9}));
        openScreen();
        QVERIFY(screen->visualizer());
        PlayerScreen::hooks().openContextMenu(screen);
        choose("storyEntry");
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Story posted to your feed"));

        const QList<RecordedRequest> sent = f.server->requests("POST", "/api/stories");
        QCOMPARE(sent.size(), 1);
        const RecordedRequest &r = sent.first();
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-123"));
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data"));
        const QByteArray &b = r.body;
        // Each search string includes the blank line after the part's header, so the name and the
        // value are checked together.
        const qsizetype trackId = b.indexOf("name=\"track_id\"\r\n\r\n9\r\n");
        const qsizetype caption = b.indexOf("name=\"caption\"\r\n\r\nListening to Track 9\r\n");
        const qsizetype visibility = b.indexOf("name=\"visibility\"\r\n\r\nfriends\r\n");
        const qsizetype media = b.indexOf("name=\"media\"; filename=\"viz_9.png\"");
        // A part that is not found gives -1, so the rising chain shows both that the four parts
        // are there and that they come in this order.
        QVERIFY(trackId >= 0 && caption > trackId && visibility > caption && media > visibility);
        // Searching from the media part onwards makes sure that the type belongs to the file, and
        // the last check finds the start of a PNG image after it.
        const qsizetype type = b.indexOf("Content-Type: application/octet-stream", media);
        QVERIFY(type > media);
        QVERIFY(b.indexOf("\x89PNG\r\n", type) > type);
    }

    // The last column tells where the attempt stops: 0 means that it was refused before a request
    // was sent, 1 that the server turned it down.
    void storyPostFailures_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("visualizer");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("requests");
        QTest::newRow("signed out") << false << true << QStringLiteral("Sign in to post a Story") << 0;
        QTest::newRow("hidden visualizer") << true << false << storyFailed(QStringLiteral("Nothing to capture — open the visualizer")) << 0;
        QTest::newRow("400") << true << true << storyFailed(QString(200, QLatin1Char('b'))) << 1;
    }

    void storyPostFailures()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, visualizer);
        QFETCH(QString, snack);
        QFETCH(int, requests);
        PlayerScreen::hooks().beatVisualizer = [](PlayerScreen *, double bpm, qint64 seed) -> QWidget * {
            return new BeatVisualizer(bpm, seed);
        };
        // The answer has 250 letters and a second line. The row "400" expects 200 letters and no
        // trace of the second line.
        f.server->on("POST", "/api/stories", FakeResponse::text(QByteArray(250, 'b') + "\nsecond line", 400));
        if (signedIn)
            signIn();
        QVERIFY(f.playQueue({9}));
        openScreen();
        screen->setShowVisualizer(visualizer);
        // Gives the page time to apply the hidden or shown visualizer before the story looks for a
        // frame to capture.
        f.settle();
        fireAndForget(PlayerMenus::_shareStory(screen));
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), snack);
        QCOMPARE(f.server->count("POST", "/api/stories"), requests);
    }

    void aStoryFailureReadsAsOneShortLine()
    {
        QCOMPARE(StoryPost::failureMessage("Bad request\r\n<html>trace</html>"), QStringLiteral("Bad request"));
        // 199 letters and a character of two code units at the cut: the
        // cut falls before it, never in its middle.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
        const QString cut = StoryPost::failureMessage((QString(199, QLatin1Char('a')) + emoji + QStringLiteral("tail")).toUtf8());
        QCOMPARE(cut, QString(199, QLatin1Char('a')));
        // The limit is 200 code units: 300 letters give exactly 200, while the text above stops at
        // 199 so as not to split the pair.
        QCOMPARE(StoryPost::failureMessage(QString(300, QLatin1Char('b')).toUtf8()).size(), 200);
    }

    // Status 307 asks the client to repeat the same request at the new address, which would hand
    // the form and the token to another server. The post has to fail instead.
    void aStoryRedirectedElsewhereKeepsTheTokenAndFails()
    {
        FakeBackend elsewhere;
        QVERIFY(elsewhere.start() != 0);
        // The second server would accept the post, so a client that followed the redirect would
        // show up in its list of requests and report success.
        elsewhere.on("POST", "/api/stories", FakeResponse::json(QJsonObject{{"id", 1}}, 201));
        FakeResponse moved = FakeResponse::empty(307);
        moved.headers.append({"Location", (elsewhere.baseUrl() + QStringLiteral("/api/stories")).toUtf8()});
        f.server->on("POST", "/api/stories", moved);
        signIn();
        QVERIFY(f.playQueue({9}));
        openScreen();
        fireAndForget(PlayerMenus::_shareStory(screen));
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QVERIFY2(f.snack().startsWith(QStringLiteral("Story failed: SocketException: ")), qPrintable(f.snack()));
        QCOMPARE(f.server->count("POST", "/api/stories"), 1);
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void closingTheScreenWhileAStoryPostsShowsNothing()
    {
        PlayerScreen::hooks().beatVisualizer = [](PlayerScreen *, double bpm, qint64 seed) -> QWidget * {
            return new BeatVisualizer(bpm, seed);
        };
        FakeResponse slow = FakeResponse::json(QJsonObject{{"id", 1}}, 201);
        // The delay keeps the answer back long enough for the page to be popped while the post is
        // still under way.
        slow.delayMs = 150;
        f.server->on("POST", "/api/stories", slow);
        signIn();
        QVERIFY(f.playQueue({9}));
        openScreen();
        fireAndForget(PlayerMenus::_shareStory(screen));
        Navigator::popFrom(screen);
        f.settle(400);
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/stories") == 1; }));
        // The condition is never true, so this just lets 300 ms pass. The delayed answer arrives
        // in that time, and its message would show if the code still tried to display one.
        f.until([] { return false; }, 300);
        QCOMPARE(f.snack(), QString());
    }
};

QTEST_MAIN(PlayerMenusTest)
#include "test_player_menus.moc"
