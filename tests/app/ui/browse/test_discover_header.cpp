/*
 * Tests the header on its own by pushing it as a page, with a callback that records submitted
 * text. Return and the search icon hand the field's raw text to that callback, while the tool
 * buttons trim it and open pages themselves. Optional buttons and reduced motion are steered by a
 * set of hooks shared by all headers, which has to be filled before a header is built and is reset
 * around each test. The glow is driven by the fixture's clock, so its tests advance time instead
 * of waiting for it.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/artist_hub_screen.h"
#include "ui/browse/artist_search_field.h"
#include "ui/browse/discover_header.h"
#include "ui/browse/discover_hero.h"
#include "ui/browse/search_field_row.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"

#include <QAction>
#include <QJsonArray>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

namespace {
const QString kSearch = QStringLiteral("/api/discover/search");
const QString kAiSearch = QStringLiteral("/api/discover/ai-search");

// The glow's numbers come out of floating-point arithmetic, so they are compared within an
// absolute tolerance and not for equality.
bool near(double a, double b) { return qAbs(a - b) < 1e-9; }
} // namespace

class DiscoverHeaderTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Each text the header submits, in order, blank ones included. The test object is reused
    // between tests, so init empties the list.
    QStringList m_submitted;

    // The header itself is the page, so "nothing opened" can be checked by comparing the current
    // page with it. Hooks that decide what is shown must be set before this call.
    DiscoverHeader *open()
    {
        auto *header = new DiscoverHeader([this](QString text) { m_submitted << text; });
        fireAndForget(f.nav->push(header));
        f.settle();
        return header;
    }

    // A missing button gives null and a warning with its name, so the log tells which lookup
    // failed.
    ClmButton *buttonNamed(DiscoverHeader *header, const QString &name)
    {
        auto *b = header->findChild<ClmButton *>(name);
        if (!b)
            qWarning() << "no button" << name;
        return b;
    }

    // QApplication::focusWidget() is null while no window of the application is active, so tests
    // that check focus or send keys to a focused button activate the window first.
    void focusWindow()
    {
        f.nav->activateWindow();
        QApplication::setActiveWindow(f.nav.get());
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        m_submitted.clear();
        // hooks() returns a reference to shared state, so assigning to it affects the headers of
        // later tests too.
        DiscoverHeader::hooks() = {};
    }
    void cleanup()
    {
        // Hooks set by a test may hold references to its local variables, which are gone by now.
        // Clearing them before the teardown keeps the header's last moments from calling into
        // them.
        DiscoverHeader::hooks() = {};
        f.tearDown();
    }

    void enterAndTheSearchIconSubmitTheFieldsText()
    {
        DiscoverHeader *header = open();
        QLineEdit *field = header->searchField();
        // The field is reachable both directly and through its row; the two must be the same
        // object.
        QCOMPARE(field, header->searchRow()->field());
        QCOMPARE(field->objectName(), QStringLiteral("discoverSearchField"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Search stations & tracks"));

        QTest::keyClicks(field, QStringLiteral("  night drive "));
        QTest::keyClick(field, Qt::Key_Return);
        // The spaces are still there: the header submits what was typed and leaves trimming to the
        // receiver.
        QCOMPARE(m_submitted, QStringList{QStringLiteral("  night drive ")});

        // The icon at the field's end: a click on it.
        QToolButton *icon = nullptr;
        // A line edit shows an added action as a tool button of its own. Matching on the default
        // action picks the right one if the field has others, such as a clear button.
        for (QToolButton *b : field->findChildren<QToolButton *>())
            if (b->defaultAction() == header->submitAction())
                icon = b;
        QVERIFY(icon);
        field->setText(QStringLiteral("lofi"));
        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(m_submitted.last(), QStringLiteral("lofi"));

        // Blank text goes through as it is: the screen reloads its feed then.
        field->clear();
        // This is the Enter key of the number pad; the main one is Key_Return, used above. Both
        // have to submit.
        QTest::keyClick(field, Qt::Key_Enter);
        header->submitAction()->trigger();
        // The last two entries are the blank submissions, one from the key and one from the
        // action.
        QCOMPARE(m_submitted, (QStringList{QStringLiteral("  night drive "), QStringLiteral("lofi"), QString(), QString()}));
        // Submitting opens nothing by itself.
        QCOMPARE(f.nav->currentPage(), header);
    }

    // The request column holds method and path with a space between, or nothing when blank text
    // must not cause a request. The row with "C++ & R&B" has characters with a meaning of their
    // own in a query string, so it fails if they are not encoded.
    void eachToolButtonOpensItsPageWithTheTrimmedText_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("query");
        QTest::newRow("artists") << "discoverArtistsButton" << "  Nova Lines " << "artists" << "GET /api/artists" << "Nova Lines";
        QTest::newRow("artists, blank") << "discoverArtistsButton" << "   " << "artists" << "" << "";
        QTest::newRow("ai search") << "discoverAiSearchButton" << " calm rain " << "ai" << "POST " + kAiSearch << "calm rain";
        QTest::newRow("ai search, blank") << "discoverAiSearchButton" << "" << "ai" << "" << "";
        QTest::newRow("search") << "discoverSearchButton" << "\tC++ & R&B  " << "search" << "GET " + kSearch << "C++ & R&B";
        QTest::newRow("search, blank") << "discoverSearchButton" << "  " << "search" << "" << "";
    }

    void eachToolButtonOpensItsPageWithTheTrimmedText()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, page);
        QFETCH(QString, request);
        QFETCH(QString, query);
        // Every route is set for every row, so a request sent to the wrong endpoint is answered
        // normally and is caught by the counts instead.
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", kSearch, FakeResponse::json(QJsonObject{{"tracks", QJsonArray{}}}));
        f.server->on("POST", "/api/discover/hit", FakeResponse::json(QJsonObject{{"ok", true}}));
        f.server->on("POST", kAiSearch, FakeResponse::json(QJsonObject{{"reply", "ok"}, {"tracks", QJsonArray{}}}));

        DiscoverHeader *header = open();
        header->searchField()->setText(text);
        QTest::mouseClick(buttonNamed(header, button), Qt::LeftButton);
        f.settle();
        QVERIFY(f.nav->currentPage() != header);
        if (page == QLatin1String("artists")) {
            auto *hub = qobject_cast<ArtistHubScreen *>(f.nav->currentPage());
            QVERIFY(hub);
            QCOMPARE(hub->searchField()->text(), query);
        } else {
            // Plain and AI search open the same type of page, so the type does not tell them
            // apart; the endpoint checks at the end do.
            auto *search = qobject_cast<SearchScreen *>(f.nav->currentPage());
            QVERIFY(search);
            QCOMPARE(search->field()->text(), query);
        }
        // Nothing was submitted: the buttons open pages, they do not reload.
        QVERIFY(m_submitted.isEmpty());
        // The field keeps what was typed.
        QCOMPARE(header->searchField()->text(), text);

        if (request.isEmpty()) {
            // Gives an unwanted request time to arrive before the zero counts are read.
            f.settle(100);
            QCOMPARE(f.server->count("GET", "/api/artists"), 0);
            QCOMPARE(f.server->count("GET", kSearch), 0);
            QCOMPARE(f.server->count("POST", kAiSearch), 0);
            return;
        }
        // Section 0 is the part before the first space and section 1 onwards is the rest, so "GET
        // /api/artists" splits into "GET" and "/api/artists".
        const QString method = request.section(' ', 0, 0);
        const QString path = request.section(' ', 1);
        QVERIFY(f.until([&] { return f.server->count(method.toUtf8(), path) == 1; }));
        const RecordedRequest sent = f.server->requests(method.toUtf8(), path).first();
        // The AI search sends its text as "q" in a JSON body, the others as "q" in the query
        // string.
        const QString q = method == QLatin1String("POST") ? sent.json().toObject().value("q").toString() : sent.queryValue("q");
        QCOMPARE(q, query);
        // The plain search and the AI search never stand in for each other.
        if (page == QLatin1String("ai"))
            QCOMPARE(f.server->count("GET", kSearch), 0);
        if (page == QLatin1String("search"))
            QCOMPARE(f.server->count("POST", kAiSearch), 0);
    }

    // No hook is set here, so the four optional buttons exist but stay hidden. click() works on a
    // hidden button as well, which reaches the case of an empty hook being invoked.
    void pagesNobodyProvidesHaveNoButton()
    {
        DiscoverHeader *header = open();
        for (const char *name : {"discoverFocusTimerButton", "discoverForYouChip", "discoverCommunityChip", "discoverNeloChip"}) {
            ClmButton *b = buttonNamed(header, QString::fromLatin1(name));
            QVERIFY(b);
            QVERIFY2(b->isHidden(), name);
            // Even pressed (a stale focus), it does nothing.
            b->click();
        }
        QVERIFY(header->findChild<QWidget *>(QStringLiteral("discoverShortcutChips"))->isHidden());
        f.settle();
        QCOMPARE(f.nav->currentPage(), header);
        // With the chips hidden, the last stop moves back to the search button, so whatever
        // follows the header in the tab order attaches to a visible widget.
        QCOMPARE(header->lastInTabOrder(), header->searchButton());
        // The built buttons stay.
        QVERIFY(header->artistsButton()->isVisible());
        QVERIFY(header->aiSearchButton()->isVisible());
        QVERIFY(header->searchButton()->isVisible());
    }

    void providedPagesShowTheirButtonsAndOpenOnClickAndEnter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("flow timer") << "discoverFocusTimerButton" << "Flow timer";
        QTest::newRow("for you") << "discoverForYouChip" << "For you";
        QTest::newRow("community") << "discoverCommunityChip" << "Community playlists";
        QTest::newRow("nelo") << "discoverNeloChip" << "Nelo";
    }

    void providedPagesShowTheirButtonsAndOpenOnClickAndEnter()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QStringList opened;
        QList<QWidget *> contexts;
        // Builds a hook that records its name and the widget it is given. The lists are captured
        // by reference and so must outlive any use of the hook, while the name is copied.
        const auto opener = [&](const QString &what) {
            return [&opened, &contexts, what](QWidget *context) {
                opened << what;
                contexts << context;
            };
        };
        DiscoverHeader::Hooks &h = DiscoverHeader::hooks();
        // Only the one under test is provided.
        if (name == QLatin1String("discoverFocusTimerButton"))
            h.openFocusTimer = opener(name);
        else if (name == QLatin1String("discoverForYouChip"))
            h.openForYou = opener(name);
        else if (name == QLatin1String("discoverCommunityChip"))
            h.openCommunityPlaylists = opener(name);
        else
            h.openNelo = opener(name);

        // The hook is already in place at this point, since the header is built inside open().
        DiscoverHeader *header = open();
        ClmButton *b = buttonNamed(header, name);
        QVERIFY(b && b->isVisible());
        // A chip carries its label as text and the tool button only as a tooltip. The accessible
        // name is the same label for both.
        const QString shown = name.endsWith(QLatin1String("Chip")) ? b->text() : b->toolTip();
        QCOMPARE(shown, label);
        QCOMPARE(b->accessibleName(), label);
        int visible = 0;
        for (ClmButton *other : {header->focusTimerButton(), header->forYouChip(), header->communityChip(), header->neloChip()})
            visible += other->isVisible() ? 1 : 0;
        // One hook must reveal exactly its own button and none of the other three.
        QCOMPARE(visible, 1);

        header->searchField()->setText(QStringLiteral("ignored"));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(opened, QStringList{name});
        // The opener receives the header itself, not the button that was pressed, and the field's
        // text is not submitted.
        QCOMPARE(contexts, QList<QWidget *>{header});

        focusWindow();
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
        QVERIFY(m_submitted.isEmpty());
    }

    void tabRunsThroughTheFieldTheToolsAndTheChips()
    {
        const auto nothing = [](QWidget *) {};
        // All four optional pages are provided, which gives the full run of eight stops. A hidden
        // button would be skipped and shift those after it.
        DiscoverHeader::hooks().openFocusTimer = nothing;
        DiscoverHeader::hooks().openForYou = nothing;
        DiscoverHeader::hooks().openCommunityPlaylists = nothing;
        DiscoverHeader::hooks().openNelo = nothing;
        DiscoverHeader *header = open();
        focusWindow();
        const QList<QWidget *> order{header->searchField(),   header->artistsButton(), header->aiSearchButton(),
                                     header->focusTimerButton(), header->searchButton(), header->forYouChip(),
                                     header->communityChip(), header->neloChip()};
        for (QWidget *w : order)
            QVERIFY2(!w->objectName().isEmpty(), qPrintable(w->metaObject()->className()));
        header->searchField()->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), order.first());
        for (int i = 1; i < order.size(); ++i) {
            // Each Tab goes to whichever widget has the focus at that moment, as real typing
            // would, so the loop fails at the first stop that is out of order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order.at(i));
        }
        QCOMPARE(header->lastInTabOrder(), header->neloChip());

        // Enter on a focused tool button opens its page.
        header->searchField()->setText(QStringLiteral(" x "));
        header->searchButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(header->searchButton(), Qt::Key_Return);
        f.settle();
        auto *search = qobject_cast<SearchScreen *>(f.nav->currentPage());
        QVERIFY(search);
        // The text " x " arrives trimmed, so the keyboard takes the same route as a mouse click on
        // the button.
        QCOMPARE(search->field()->text(), QStringLiteral("x"));
    }

    void theGlowFollowsItsSwing()
    {
        const DiscoverHero::Glow low = DiscoverHero::glowAt(0);
        QVERIFY(near(low.centre.x(), 0.85) && near(low.centre.y(), -1.1));
        QVERIFY(near(low.radius, 1.15) && near(low.opacity, 0.14));
        const DiscoverHero::Glow high = DiscoverHero::glowAt(1);
        QVERIFY(near(high.centre.x(), 0.65) && near(high.centre.y(), -1.1));
        QVERIFY(near(high.radius, 1.27) && near(high.opacity, 0.22));
        const DiscoverHero::Glow still = DiscoverHero::stillGlow();
        QVERIFY(near(still.centre.x(), 0.85) && near(still.centre.y(), -1.1));
        // The still glow is not simply the middle of the swing. Its opacity of 0.18 lies halfway
        // between 0.14 and 0.22, but the centre is that of the low end and the radius is 1.2 where
        // halfway would be 1.21.
        QVERIFY(near(still.radius, 1.2) && near(still.opacity, 0.18));
    }

    void theGlowBreathesWhileSeenAndPausesWhenUnseen()
    {
        DiscoverHeader *header = open();
        DiscoverHero *hero = header->hero();
        QCOMPARE(hero->objectName(), QStringLiteral("discoverHero"));
        Pulse *pulse = hero->glowPulse();
        QVERIFY(pulse);
        QCOMPARE(pulse->period(), DiscoverHero::kGlowPeriodMs);
        QVERIFY(pulse->isRunning());
        QVERIFY(pulse->ticker()->isTicking());

        // Half a period should bring the value to about a half. The wide band leaves room for
        // easing and for the step between frames.
        f.clock->advance(DiscoverHero::kGlowPeriodMs / 2);
        const double half = pulse->value();
        QVERIFY2(half > 0.3 && half < 0.7, qPrintable(QString::number(half)));
        QVERIFY(near(hero->glow().opacity, DiscoverHero::glowAt(half).opacity));
        // Forwards, then backwards.
        f.clock->advance(DiscoverHero::kGlowPeriodMs);
        // One and a half periods have now passed, so the value should be near the middle again on
        // its way back. A pulse that ran up once and stopped at the top would fail.
        QVERIFY(pulse->value() < 0.7);

        // Covered by another page: no frames, the value holds.
        auto *cover = new QWidget();
        fireAndForget(f.nav->push(cover));
        f.settle();
        // A covered page must not ask for frames. The frame count is compared across 3000 of clock
        // time, which also catches a ticker that reports idle but still runs.
        QVERIFY(!pulse->ticker()->isTicking());
        const qint64 frames = pulse->ticker()->frames();
        f.clock->advance(3000);
        QCOMPARE(pulse->ticker()->frames(), frames);

        f.nav->pop();
        f.settle(400);
        QVERIFY(pulse->ticker()->isTicking());
    }

    void reducedMotionLeavesTheGlowStill()
    {
        int asked = 0;
        DiscoverHeader::hooks().reduceMotion = [&asked]() {
            ++asked;
            return true;
        };
        DiscoverHeader *header = open();
        // The hook is asked once while the header is built, and the answer holds for the life of
        // that header.
        QCOMPARE(asked, 1);
        DiscoverHero *hero = header->hero();
        QVERIFY(!hero->glowPulse());
        QVERIFY(hero->findChildren<Pulse *>().isEmpty());
        // With reduced motion no pulse or ticker is created at all, so there is nothing that a
        // later show or restyle could start.
        QVERIFY(hero->findChildren<AnimationTicker *>().isEmpty());
        f.clock->advance(5000);
        QVERIFY(near(hero->glow().opacity, 0.18) && near(hero->glow().radius, 1.2));

        // The choice is read once: a later change waits for a new header.
        DiscoverHeader::hooks().reduceMotion = []() { return false; };
        Restyle::announce();
        f.settle();
        QVERIFY(!hero->glowPulse());
        // This header has no parent and is not given to the navigator, so the test deletes it
        // itself. It sees the changed hook because it is built after the change.
        auto *again = new DiscoverHeader([](QString) {});
        QVERIFY(again->hero()->glowPulse());
        delete again;
    }

    void aLanguageSwitchRelabelsInPlace()
    {
        DiscoverHeader::hooks().openForYou = [](QWidget *) {};
        DiscoverHeader *header = open();
        QLineEdit *field = header->searchField();
        ClmButton *chip = header->forYouChip();
        DiscoverHero *hero = header->hero();
        // Field, hero, chip and pulse are remembered so that the checks after the switch can show
        // they are the same objects. A rebuild would lose the typed text and restart the glow.
        Pulse *pulse = hero->glowPulse();
        field->setText(QStringLiteral("keep me"));
        QCOMPARE(hero->titleLine()->text(), QStringLiteral("Discover"));
        QCOMPARE(hero->kicker()->text(), QStringLiteral("PICKED FOR YOU"));
        QCOMPARE(hero->brandLine()->text(), QStringLiteral("Calimora"));

        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        // The labels are read only after this announcement and a settle, since that is when the
        // widgets take up the new language.
        Restyle::announce();
        f.settle();
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(header->searchField(), field);
        QCOMPARE(field->text(), QStringLiteral("keep me"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Rechercher des stations et des titres"));
        QCOMPARE(header->hero(), hero);
        QCOMPARE(hero->glowPulse(), pulse);
        QCOMPARE(hero->titleLine()->text(), QStringLiteral("Découvrir"));
        QCOMPARE(hero->kicker()->text(), fr.t(QStringLiteral("home.recommended_kicker")));
        QCOMPARE(hero->subtitle()->text(), fr.t(QStringLiteral("discover.subtitle")));
        QCOMPARE(header->forYouChip(), chip);
        QCOMPARE(chip->text(), QStringLiteral("Pour vous"));
        QCOMPARE(header->aiSearchButton()->toolTip(), QStringLiteral("Recherche IA"));
        QCOMPARE(header->artistsButton()->toolTip(), fr.t(QStringLiteral("artists.title")));
        QCOMPARE(header->searchButton()->toolTip(), fr.t(QStringLiteral("discover.search_title")));
        QVERIFY(chip->isVisible());
        // Relabelling must not reveal a button whose page is not provided; only the chip with a
        // hook stays visible.
        QVERIFY(header->neloChip()->isHidden());
    }
};

// Each of the two test sources has its own main(), so they build as separate programs.
QTEST_MAIN(DiscoverHeaderTest)
#include "test_discover_header.moc"
