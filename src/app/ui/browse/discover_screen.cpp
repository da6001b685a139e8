/*
 * Runs the Discover page: it fetches the feed and a chosen mood's tracks, keeps them as state and
 * shows that state under the header. Requests are coroutines that change members, then call
 * rebuild(), which throws away the old area and makes a new one. Since replies can arrive late,
 * each kind of request has a generation counter; after a wait, a coroutine goes on only if the
 * screen still exists and its number is still the current one. Playing and queueing hand the raw
 * track maps to the player helpers.
 */
#include "ui/browse/discover_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/player_state.h"
#include "ui/browse/discover_error.h"
#include "ui/browse/discover_header.h"
#include "ui/browse/discover_spotlight.h"
#include "ui/browse/discover_track_section.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/progress_ring.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString kPulse = QStringLiteral("/api/discover/pulse");
const QString kFeed = QStringLiteral("/api/discover");
const QString kLive = QStringLiteral("/api/discover/live");
const QString kTrending = QStringLiteral("/api/discover/trending");
const QString kStyle = QStringLiteral("/api/discover/style");
// The live lists that replace the feed's own when they are not empty, in order.
const QStringList kLiveKeys{QStringLiteral("jamendo_tracks"), QStringLiteral("fresh_tracks")};

// A list value that is present (not absent or null) but not a list.
bool presentButNotList(const JsonValue &value) { return !Json::isAbsent(value) && !value.isArray(); }

ApiClient::Query pulseQuery(const QString &window) { return {{QStringLiteral("window"), window}}; }

ApiClient::Query liveQuery() { return {{QStringLiteral("limit"), QStringLiteral("24")}}; }

// A kind other than "genre" is sent as a collection id.
ApiClient::Query styleQuery(const QString &kind, const QString &id)
{
    return {{kind == QLatin1String("genre") ? QStringLiteral("genre_id") : QStringLiteral("collection_id"), id}};
}

} // namespace

DiscoverScreen::DiscoverScreen(QWidget *parent) : TabPage(QStringLiteral("discover.title"), QString(), parent)
{
    setObjectName(QStringLiteral("DiscoverScreen"));
    QVBoxLayout *outer = body();
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("discoverScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("discoverContent"));
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 24);
    m_column->setSpacing(12);
    m_header = new DiscoverHeader([this](QString query) { fireAndForget(load(std::move(query))); }, content);
    m_header->setObjectName(QStringLiteral("discoverHeader"));
    m_column->addWidget(m_header);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll);
    // m_loading starts out true, so this first build shows the spinner. It needs m_scroll and
    // m_column, which is why it comes after the page is put together.
    rebuild();
    fireAndForget(load());
}

DiscoverScreen::~DiscoverScreen() = default;

// The cards take their height from the window, not from their own place in the page, so they have
// to be told when it may have changed.
void DiscoverScreen::resizeEvent(QResizeEvent *event)
{
    TabPage::resizeEvent(event);
    if (m_stateArea)
        for (DiscoverSpotlight *card : m_stateArea->findChildren<DiscoverSpotlight *>())
            card->fitHeight();
}

QLineEdit *DiscoverScreen::searchField() const { return m_header->searchField(); }

void DiscoverScreen::clearSelections()
{
    for (QSet<qint64> &set : m_selection)
        set.clear();
}

// Works in stages: the pulse first, the plain feed if the pulse fails or is malformed, then the
// live lists laid over the feed, and the trending tracks if there are none yet. A failure of the
// plain feed is the one that reaches the user; the other stages log theirs and carry on. The query
// is taken by value because the coroutine can outlive the caller's argument.
QCoro::Task<> DiscoverScreen::load(std::optional<QString> query)
{
    ApiClient *api = AppScope::current()->read<ApiClient>();
    // Kept so that a search can put the flag back: if the feed is still on its way the spinner
    // stays, otherwise the page returns to what it had.
    const bool loadUnderWay = m_loading;
    // A mood reply still on its way belongs to a section that is gone.
    ++m_styleGeneration;
    m_loading = true;
    m_error.reset();
    clearSelections();
    m_styleKey.reset();
    m_styleLabel.clear();
    m_styleTracks = JsonList();
    m_styleLoading = false;

    const QString trimmed = query ? query->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        m_loading = loadUnderWay;
        rebuild();
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new SearchScreen(trimmed, false)));
        co_return;
    }
    // Only a load of the feed overtakes the one under way; a search leaves
    // it running, and its feed still arrives.
    const quint64 generation = ++m_feedGeneration;
    rebuild();

    // The screen may be deleted during a wait. The checks below test this pointer before they read
    // m_feedGeneration, and that order must stay, since the counter is a member of the screen.
    QPointer<DiscoverScreen> self(this);
    const QString window = m_window;
    JsonMap feed;
    JsonList trending;
    bool fallback = false;
    try {
        const JsonValue reply = co_await api->get(kPulse, pulseQuery(window));
        const JsonValue trend = reply.toMap().value(QLatin1String("trending"));
        // A missing or null trending list is acceptable and leaves the list empty, to be fetched
        // on its own further down. One of another type discredits the whole reply.
        if (!reply.isMap() || presentButNotList(trend)) {
            fallback = true;
        } else {
            feed = reply.toMap();
            trending = DiscoverFeed::asMaps(trend);
        }
    } catch (...) {
        logSetAside(lcApi(), "loading the Discover pulse; asking for the plain feed");
        // A flag, because C++ does not allow co_await inside a catch handler; the second request
        // has to wait until the handler is left.
        fallback = true;
    }
    if (!self || generation != m_feedGeneration)
        co_return;

    std::exception_ptr failure;
    if (fallback) {
        try {
            const JsonValue reply = co_await api->get(kFeed);
            if (!reply.isMap())
                throw FormatError(QStringLiteral("The feed is not a map"));
            feed = reply.toMap();
        } catch (...) {
            logSetAside(lcApi(), "loading the Discover feed");
            failure = std::current_exception();
        }
        if (!self || generation != m_feedGeneration)
            co_return;
    }
    // m_data and m_trending keep their earlier values here, but rebuild() looks at the error
    // first, so the error view is what shows.
    if (failure) {
        m_error = formatApiError(failure);
        m_loading = false;
        rebuild();
        co_return;
    }

    try {
        const JsonValue reply = co_await api->get(kLive, liveQuery());
        if (reply.isMap()) {
            const JsonMap live = reply.toMap();
            for (const QString &key : kLiveKeys) {
                const JsonValue list = live.value(key);
                if (presentButNotList(list))
                    throw FormatError(QStringLiteral("A live list is not a list"));
                // An empty live list does not wipe out the feed's own: if the feed has ten fresh
                // tracks and the live reply has none, the ten remain. When the second list is
                // malformed, a first one already inserted stays in.
                if (list.isArray() && !list.toArray().isEmpty())
                    feed.insert(key, list);
            }
        }
    } catch (...) {
        logSetAside(lcApi(), "loading the live Discover lists");
    }
    if (!self || generation != m_feedGeneration)
        co_return;

    if (trending.isEmpty()) {
        try {
            const JsonValue reply = co_await api->get(kTrending);
            const JsonValue tracks = reply.toMap().value(QLatin1String("tracks"));
            if (reply.isMap() && tracks.isArray())
                trending = DiscoverFeed::asMaps(tracks);
        } catch (...) {
            logSetAside(lcApi(), "loading the trending tracks");
        }
        if (!self || generation != m_feedGeneration)
            co_return;
    }

    // The members are set together after the last wait, so an overtaken load leaves no
    // half-updated feed behind.
    m_data = feed;
    m_trending = trending;
    m_error.reset();
    m_loading = false;
    rebuild();
}

QCoro::Task<> DiscoverScreen::loadStyle(DiscoverFeed::Mood mood)
{
    ApiClient *api = AppScope::current()->read<ApiClient>();
    const quint64 generation = ++m_styleGeneration;
    m_styleLoading = true;
    m_styleKey = mood.key;
    m_styleLabel = mood.label;
    m_styleTracks = JsonList();
    // The selection belongs to the previous mood's rows and would mean nothing for the new ones.
    m_selection[Style].clear();
    rebuild();

    QString id = mood.key;
    // The request wants the bare id, so "g:12" is sent as "12"; m_styleKey keeps the prefixed
    // form.
    if (id.startsWith(QLatin1String("g:")) || id.startsWith(QLatin1String("c:")))
        id = id.mid(2);
    const ApiClient::Query query = styleQuery(mood.kind, id);
    QPointer<DiscoverScreen> self(this);
    JsonList tracks;
    QString label = mood.label;
    bool ok = false;
    try {
        const JsonValue reply = co_await api->get(kStyle, query);
        if (reply.isMap()) {
            const JsonMap map = reply.toMap();
            tracks = DiscoverFeed::asMaps(map.value(QLatin1String("tracks")));
            const JsonValue title = map.value(QLatin1String("label"));
            if (!Json::isAbsent(title))
                label = DiscoverFeed::text(title);
            ok = true;
        }
    } catch (...) {
        logSetAside(lcApi(), "loading a mood's tracks");
    }
    if (!self || generation != m_styleGeneration)
        co_return;
    // On failure the section ends up empty under the mood's own label, set before the request. A
    // label in the reply replaces it on success.
    m_styleTracks = ok ? tracks : JsonList();
    if (ok)
        m_styleLabel = label;
    m_styleLoading = false;
    rebuild();
}

void DiscoverScreen::chooseMood(std::optional<DiscoverFeed::Mood> mood)
{
    if (!mood) {
        // Makes a mood reply still under way stale. Such a reply returns without touching the
        // members, so m_styleLoading has to be cleared here.
        ++m_styleGeneration;
        m_moodFilter.reset();
        m_styleKey.reset();
        m_styleLabel.clear();
        m_styleTracks = JsonList();
        m_styleLoading = false;
        m_selection[Style].clear();
        rebuild();
        return;
    }
    // Set first, because loadStyle() rebuilds the page before it starts to wait.
    m_moodFilter = mood->key;
    fireAndForget(loadStyle(*mood));
}

void DiscoverScreen::playRow(JsonList maps, QString label, int row)
{
    // The player counts playable tracks only, so the row is translated: if row 1 alone has no
    // audio, a tap on row 3 starts at index 2.
    const std::optional<int> start = DiscoverFeed::playableIndex(maps, row);
    if (!start)
        return;
    fireAndForget(playTrackMaps(this, std::move(maps), std::move(label), *start));
}

void DiscoverScreen::playList(JsonList maps, QString label)
{
    fireAndForget(playTrackMaps(this, std::move(maps), std::move(label), 0));
}

void DiscoverScreen::enqueueMaps(JsonList maps)
{
    queueTracks(this, playableTracksFromMaps(maps));
}

QCoro::Task<> DiscoverScreen::playChannel(JsonMap channel)
{
    const QString slug = DiscoverFeed::text(channel.value(QLatin1String("slug")));
    if (slug.isEmpty())
        co_return;
    PlayerState *player = AppScope::current()->read<PlayerState>();
    QPointer<DiscoverScreen> self(this);
    try {
        co_await player->startChannel(slug);
    } catch (...) {
        // The player keeps its own error text for a failed start.
        logSetAside(lcPlayback(), "starting a Discover channel");
    }
    if (!self)
        co_return;
    // Reached after a failed start too, so the player screen opens in both cases.
    if (Navigator *nav = Navigator::of(self.data()))
        PlayerScreen::open(nav);
}

void DiscoverScreen::rebuild()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int scrolled = bar->value();
    if (m_stateArea) {
        // The old area may hold the very button whose click led here, so it is deleted later, from
        // the event loop. Hiding it takes it out of the layout until then.
        m_stateArea->hide();
        m_stateArea->deleteLater();
        m_stateArea = nullptr;
    }
    QWidget *area = nullptr;
    if (m_error) {
        // Retry reads the search field at the moment of the click: text in it opens the search, a
        // blank field loads the feed again.
        area = new DiscoverError(*m_error, [this]() { fireAndForget(load(searchField()->text())); });
    } else if (m_loading) {
        area = new QWidget();
        area->setObjectName(QStringLiteral("discoverLoading"));
        auto *center = new QVBoxLayout(area);
        center->setContentsMargins(0, 64, 0, 64);
        center->addWidget(new ProgressRing(area), 0, Qt::AlignCenter);
    } else if (m_data) {
        area = buildBody(*m_data);
    } else {
        area = new QWidget();
        area->setObjectName(QStringLiteral("discoverEmpty"));
    }
    m_stateArea = area;
    m_column->addWidget(area, 1);
    // Puts the page back where the user had scrolled to; the bar limits the value to its range.
    bar->setValue(scrolled);
}
