// The Discover feed's sections, built from the feed map and the screen's
// state (the loading and the actions are in discover_screen.cpp).
#include "ui/browse/discover_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/discover_mood_chip.h"
#include "ui/browse/discover_rail_tiles.h"
#include "ui/browse/discover_spotlight.h"
#include "ui/browse/discover_track_section.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/player/play_tracks.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace DiscoverFeed;

namespace {

// Returns a function that looks the text up in whichever strings it is handed, so the caller can
// ask again after a change of language. The name is copied into a `QString` first, so the function
// does not depend on the pointer it was given.
DiscoverTrackSection::Text key(const char *k)
{
    const QString name = QLatin1String(k);
    return [name](const AppStrings &s) { return s.t(name); };
}

// The same shape as `key` for texts that do not depend on the language, such as a count or a
// style's label.
DiscoverTrackSection::Text fixed(const QString &text)
{
    return [text](const AppStrings &) { return text; };
}

// Empty when the field is absent or the scope has no `ApiClient`, which `abs` needs to form the
// address. Callers pass the result on without a check, so a tile may be given an empty cover.
QString coverOf(const JsonMap &map, const char *field)
{
    ApiClient *api = AppScope::current()->read<ApiClient>();
    const JsonValue value = map.value(QLatin1String(field));
    if (!api || Json::isAbsent(value))
        return {};
    return abs(*api, DiscoverFeed::text(value));
}

// Takes charge of `page` in both cases: it goes to the navigator found from `context`, or is
// deleted when there is none. Callers can therefore pass a newly made page without a parent and
// must not use it afterwards.
void push(QWidget *context, QWidget *page)
{
    if (Navigator *nav = Navigator::of(context))
        fireAndForget(nav->push(page));
    else
        delete page;
}

} // namespace

// Builds a new widget tree with no parent, so the caller has to place or delete it. The sections
// appear in the order of the calls below, and one with nothing to show is left out. The content
// comes from two places: the feed in `data`, and the screen's own fields for the chosen style and
// the trending tracks.
QWidget *DiscoverScreen::buildBody(const JsonMap &data)
{
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("discoverBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    const DiscoverTrackSection::Actions actions = trackActions();
    // Callbacks handed to the sections hold this guarded pointer and do nothing once the screen is
    // gone.
    QPointer<DiscoverScreen> self(this);
    // Shared by the sections that differ only in name, texts, tracks and selection. It captures by
    // reference, so it must stay local to this function. Each section gets a pointer to the
    // screen's own entry in `m_selection`, so two sections must not share a `which`, and the ticks
    // are kept outside the widgets, which are made anew with each body.
    auto catalogue = [&](const char *name, DiscoverTrackSection::Text title, DiscoverTrackSection::Text subtitle,
                         const JsonList &tracks, const QString &label, Selection which) {
        DiscoverTrackSection::Options options;
        options.title = std::move(title);
        options.subtitle = std::move(subtitle);
        auto *section = new DiscoverTrackSection(options, tracks, label, &m_selection[which], actions, body);
        section->setObjectName(QLatin1String(name));
        column->addWidget(section);
    };

    // Read once and used twice: for the chips here and by `addStations` further down.
    const QList<Mood> moodList = moods(data);
    if (!moodList.isEmpty())
        addMoods(column, moodList);
    // Depends on the key alone, so the section is there while its tracks load and also when none
    // were found.
    if (m_styleKey)
        column->addWidget(styleSection());

    if (!m_trending.isEmpty()) {
        DiscoverTrackSection::Options options;
        options.title = key("discover.living_chart");
        options.headerButton = key("common.play_all");
        // The button plays this copy, the list as it was when the body was built, even if
        // `m_trending` is replaced later. It is the whole list, whatever `options.limit` is.
        const JsonList trending = m_trending;
        options.headerAction = [self, trending]() {
            if (self)
                self->playList(trending, QStringLiteral("Living chart"));
        };
        // This section has no selection: it is passed a null pointer below in place of an entry of
        // `m_selection`, so selecting and the toolbar have to stay off.
        options.selectable = false;
        options.limit = 10;
        options.playSelected = false;
        options.toolbar = false;
        auto *section = new DiscoverTrackSection(options, m_trending, QStringLiteral("Living chart"), nullptr, actions, body);
        section->setObjectName(QStringLiteral("discoverLivingChart"));
        column->addWidget(section);
    }

    // Unlike the other lists this one sits a level deeper, under `tracks` in a map; any other
    // shape skips the section. Its subtitle is the bare count, so 12 tracks give "12".
    const JsonValue week = data.value(QLatin1String("new_this_week"));
    if (week.isMap()) {
        const JsonList tracks = listAt(week.toMap(), "tracks");
        if (!tracks.isEmpty())
            catalogue("discoverFreshWeek", key("discover.fresh_week"), fixed(QString::number(tracks.size())), tracks,
                      QStringLiteral("Fresh week"), Week);
    }
    addArtistRail(column, "discover.popular_artists", listAt(data, "popular_artists"), "discoverPopularArtists");
    const JsonList chart = listAt(data, "most_played");
    if (!chart.isEmpty())
        column->addWidget(chartSection(chart));
    addArtistRail(column, "discover.new_artists", listAt(data, "new_artists"), "discoverNewArtists");
    addStations(column, data, moodList);
    addAlbums(column, listAt(data, "albums"));

    const JsonList jamendo = listAt(data, "jamendo_tracks");
    if (!jamendo.isEmpty())
        catalogue("discoverJamendo", fixed(QStringLiteral("Jamendo CC")), fixed(QStringLiteral("Creative Commons")), jamendo,
                  QStringLiteral("Jamendo CC"), Jamendo);
    const JsonList audius = listAt(data, "audius_tracks");
    if (!audius.isEmpty())
        catalogue("discoverAudius", fixed(QStringLiteral("Audius Open")), fixed(QStringLiteral("Official API")), audius,
                  QStringLiteral("Audius"), Audius);
    const JsonList archive = listAt(data, "archive_tracks");
    if (!archive.isEmpty())
        catalogue("discoverArchive", fixed(QStringLiteral("Internet Archive")), fixed(QStringLiteral("Public domain / CC")),
                  archive, QStringLiteral("Archive"), Archive);

    const JsonValue freshValue = data.value(QLatin1String("fresh_tracks"));
    // Falls back to `tracks` only when `fresh_tracks` is absent; when it is present it is used,
    // whatever it holds.
    const JsonList fresh = asMaps(Json::isAbsent(freshValue) ? data.value(QLatin1String("tracks")) : freshValue);
    if (!fresh.isEmpty()) {
        DiscoverTrackSection::Options options;
        // Read from the search field as the body is built. Spaces alone count as no search, so the
        // title then stays the one for fresh tracks.
        const bool results = !searchField()->text().trimmed().isEmpty();
        options.title = key(results ? "discover.results" : "discover.fresh_tracks");
        options.toolbar = false;
        auto *section = new DiscoverTrackSection(options, fresh, QStringLiteral("Discover"), &m_selection[Fresh], actions, body);
        section->setObjectName(QStringLiteral("discoverFresh"));
        column->addWidget(section);
    }
    column->addSpacing(48);
    // Takes up spare height, so a short feed stays at the top and its sections are not spread
    // apart.
    column->addStretch(1);
    return body;
}

// Adds one row of chips: "All" first, then one for each mood in the order given. The caller skips
// the call when there are no moods, so "All" does not appear alone.
void DiscoverScreen::addMoods(QVBoxLayout *column, const QList<Mood> &moodList)
{
    auto *section = new QWidget();
    section->setObjectName(QStringLiteral("discoverMoods"));
    auto *inner = new QVBoxLayout(section);
    inner->setContentsMargins(16, 0, 0, 0);
    inner->addWidget(discoverSectionTitle(key("discover.moods"), section));
    auto *rail = new DiscoverRail(44, section);
    // Marked only while neither a mood filter nor a style is set.
    auto *all = new DiscoverMoodChip(discoverStrings().t(QStringLiteral("common.all")), !m_moodFilter && !m_styleKey, rail);
    all->setObjectName(QStringLiteral("discoverMoodAll"));
    // The chip holds plain text, not a function like the section titles, so its text has to be set
    // again here. The new word may be wider or narrower, hence the call to update the geometry.
    Restyle::follow(all, [all]() {
        all->setText(discoverStrings().t(QStringLiteral("common.all")));
        all->updateGeometry();
    });
    QPointer<DiscoverScreen> self(this);
    connect(all, &QAbstractButton::clicked, this, [self]() {
        // No mood means the choice is cleared.
        if (self)
            self->chooseMood(std::nullopt);
    });
    rail->addTile(all);
    for (const Mood &mood : moodList) {
        auto *chip = new DiscoverMoodChip(mood.label, m_styleKey && *m_styleKey == mood.key, rail);
        // The mood is captured by value, since `mood` refers to an entry of a list that does not
        // outlive the building of the body.
        connect(chip, &QAbstractButton::clicked, this, [self, mood]() {
            if (self)
                self->chooseMood(mood);
        });
        rail->addTile(chip);
    }
    inner->addWidget(rail);
    column->addWidget(section);
}

// Has three states. While loading it is busy, with no tracks and no text about being empty. Loaded
// with tracks, it gets a count and the rows to play or queue all of them. Loaded with none, it has
// just the text for an empty section. The caller must have checked that a style is chosen, and
// gives the section its parent by adding it to a layout.
QWidget *DiscoverScreen::styleSection()
{
    DiscoverTrackSection::Options options;
    const QString label = m_styleLabel;
    options.title = fixed(label);
    options.busy = m_styleLoading;
    if (!m_styleLoading && !m_styleTracks.isEmpty()) {
        const int n = int(m_styleTracks.size());
        // The number is fixed now but the word is looked up on each call, so the line can follow
        // the language: "12 tracks" in English.
        options.subtitle = [n](const AppStrings &s) { return QString::number(n) + QLatin1Char(' ') + s.t(QStringLiteral("discover.tracks")); };
        options.playAllRow = true;
        options.queueAllRow = true;
    }
    if (!m_styleLoading)
        options.emptyText = key("discover.empty");
    const DiscoverTrackSection::Actions actions = trackActions();
    QPointer<DiscoverScreen> self(this);
    // An empty list is passed while loading, so tracks still held from before do not show under
    // the new label.
    auto *section = new DiscoverTrackSection(options, m_styleLoading ? JsonList() : m_styleTracks, label,
                                             &m_selection[Style], actions);
    section->setObjectName(QStringLiteral("discoverStyle"));
    return section;
}

// The title names the chart on show and the button the one it switches to: with the window at
// "all", the title is the all-time chart and the button the weekly one. Any other value counts as
// weekly.
QWidget *DiscoverScreen::chartSection(const JsonList &tracks)
{
    const bool allTime = m_window == QLatin1String("all");
    DiscoverTrackSection::Options options;
    options.title = key(allTime ? "discover.all_time_chart" : "discover.weekly_chart");
    options.headerButton = key(allTime ? "discover.weekly_chart" : "discover.all_time_chart");
    QPointer<DiscoverScreen> self(this);
    options.headerAction = [self]() {
        if (self)
            self->switchWindow();
    };
    options.playAllRow = true;
    const DiscoverTrackSection::Actions actions = trackActions();
    auto *section = new DiscoverTrackSection(options, tracks, QStringLiteral("Chart"), &m_selection[Chart], actions);
    section->setObjectName(QStringLiteral("discoverChart"));
    return section;
}

// Goes from "week" to "all", and from any other value to "week". The field is changed before
// `load()` starts, and `chartSection` takes its title and button from it when the body is next
// built.
void DiscoverScreen::switchWindow()
{
    m_window = m_window == QLatin1String("week") ? QStringLiteral("all") : QStringLiteral("week");
    fireAndForget(load());
}

// Used for both the popular and the new artists; `titleKey` is looked up in the strings, while
// `name` is only the widget's object name. An empty list adds nothing, not even the title.
void DiscoverScreen::addArtistRail(QVBoxLayout *column, const char *titleKey, const JsonList &artists, const char *name)
{
    if (artists.isEmpty())
        return;
    auto *section = new QWidget();
    section->setObjectName(QLatin1String(name));
    auto *inner = new QVBoxLayout(section);
    inner->setContentsMargins(16, 0, 0, 0);
    inner->addWidget(discoverSectionTitle(key(titleKey), section));
    auto *rail = new DiscoverRail(132, section);
    QPointer<DiscoverScreen> self(this);
    for (const JsonValue &value : artists) {
        const JsonMap artist = value.toMap();
        const QString artistName = DiscoverFeed::text(artist.value(QLatin1String("name")));
        const JsonValue mbidValue = artist.value(QLatin1String("mbid"));
        // An absent field stays "no value" and is not turned into an empty text, so the history
        // page can tell the two apart.
        const std::optional<QString> mbid =
            Json::isAbsent(mbidValue) ? std::nullopt : std::optional<QString>(DiscoverFeed::text(mbidValue));
        rail->addTile(new DiscoverRailTile(DiscoverRailTile::Kind::Artist, artistName, {}, coverOf(artist, "image_url"),
                                           [self, artistName, mbid]() {
                                               if (self)
                                                   push(self, new ArtistHistoryScreen(artistName, mbid));
                                           }, rail));
    }
    inner->addWidget(rail);
    column->addWidget(section);
}

// Adds up to two sections: a spotlight card for one station and a rail of the stations that pass
// the mood filter.
void DiscoverScreen::addStations(QVBoxLayout *column, const JsonMap &data, const QList<Mood> &moodList)
{
    const JsonList all = channels(data);
    const JsonList shown = shownStations(all, moodList, m_moodFilter);
    QPointer<DiscoverScreen> self(this);
    // Makes the click handler for one station. The channel is copied into it, because the handler
    // outlives both the loop and the lists it came from.
    auto play = [self](JsonMap channel) {
        return [self, channel]() {
            if (self)
                fireAndForget(self->playChannel(channel));
        };
    };
    // Chosen from the filtered and the full list together and placed before the check for an empty
    // rail, so the card does not depend on the rail being shown.
    if (const std::optional<JsonMap> featured = spotlight(shown, all)) {
        auto *card = new DiscoverSpotlight(*featured, coverOf(*featured, "cover_url"), play(*featured));
        auto *holder = new QWidget();
        holder->setObjectName(QStringLiteral("discoverSpotlightSection"));
        auto *inner = new QVBoxLayout(holder);
        inner->setContentsMargins(16, 0, 16, 0);
        inner->addWidget(card);
        column->addWidget(holder);
    }
    if (shown.isEmpty())
        return;
    auto *section = new QWidget();
    section->setObjectName(QStringLiteral("discoverStations"));
    auto *inner = new QVBoxLayout(section);
    inner->setContentsMargins(16, 0, 0, 0);
    inner->addWidget(discoverSectionTitle(key("common.stations"), section));
    auto *rail = new DiscoverRail(178, section);
    for (const JsonValue &value : shown) {
        const JsonMap channel = value.toMap();
        QString subtitle = DiscoverFeed::firstText(channel, {"genre", "collection"});
        // "Station" stands in only when both fields are absent. The test is on the fields, not on
        // the text, so a field that is present but blank does not bring it in.
        if (Json::isAbsent(channel.value(QLatin1String("genre"))) && Json::isAbsent(channel.value(QLatin1String("collection"))))
            subtitle = QStringLiteral("Station");
        rail->addTile(new DiscoverRailTile(DiscoverRailTile::Kind::Station, DiscoverFeed::text(channel.value(QLatin1String("name"))),
                                           subtitle, coverOf(channel, "cover_url"), play(channel), rail));
    }
    inner->addWidget(rail);
    column->addWidget(section);
}

void DiscoverScreen::addAlbums(QVBoxLayout *column, const JsonList &albums)
{
    if (albums.isEmpty())
        return;
    auto *section = new QWidget();
    section->setObjectName(QStringLiteral("discoverAlbums"));
    auto *inner = new QVBoxLayout(section);
    inner->setContentsMargins(16, 0, 0, 0);
    inner->addWidget(discoverSectionTitle(key("discover.albums"), section));
    auto *rail = new DiscoverRail(168, section);
    QPointer<DiscoverScreen> self(this);
    for (const JsonValue &value : albums) {
        const JsonMap album = value.toMap();
        const QString title = DiscoverFeed::text(album.value(QLatin1String("title")));
        const JsonValue id = album.value(QLatin1String("id"));
        // Accepts whole numbers above 0 and doubles from 1 up, which lose their fraction: 42 and
        // 42.0 both give 42, while 0, 0.5 or a text give none. The bound of 9.0e18 lies below the
        // largest `qint64`, about 9.22e18, so the cast cannot overflow.
        std::optional<qint64> albumId;
        if (id.isInteger() && id.toInteger() > 0)
            albumId = id.toInteger();
        else if (id.isDouble() && id.toDouble() >= 1 && id.toDouble() < 9.0e18)
            albumId = qint64(id.toDouble());
        rail->addTile(new DiscoverRailTile(DiscoverRailTile::Kind::Album, title,
                                           DiscoverFeed::text(album.value(QLatin1String("owner_username"))),
                                           coverOf(album, "cover_url"), [self, albumId, title]() {
                                               // An album without a usable id still gets its tile,
                                               // but a click on it does nothing.
                                               if (self && albumId)
                                                   push(self, new AlbumDetailScreen(*albumId, title));
                                           }, rail));
    }
    inner->addWidget(rail);
    column->addWidget(section);
}

// Makes the set of callbacks through which the track sections reach the screen. Each takes its
// list by value so that it can be moved onward, and each checks the guarded pointer first, so a
// section that outlives the screen can still call them.
DiscoverTrackSection::Actions DiscoverScreen::trackActions()
{
    DiscoverTrackSection::Actions actions;
    QPointer<DiscoverScreen> self(this);
    actions.playRow = [self](JsonList maps, QString label, int row) {
        if (self)
            self->playRow(std::move(maps), std::move(label), row);
    };
    actions.playList = [self](JsonList maps, QString label) {
        if (self)
            self->playList(std::move(maps), std::move(label));
    };
    actions.enqueue = [self](JsonList maps) {
        if (self)
            self->enqueueMaps(std::move(maps));
    };
    actions.download = [self](JsonList maps) {
        // The download runs on its own and nobody waits for its result.
        if (self)
            fireAndForget(downloadTrackMaps(self, std::move(maps)));
    };
    return actions;
}
