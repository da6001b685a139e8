/*
 * Runs the catalogue search page: one list of artists, albums and songs from a plain or an AI
 * search, with suggestions while the user types. search() gathers its results in locals over
 * several requests, then stores them together in m_tracks, m_artists and m_albums, from which
 * rebuildRows() makes the rows. A row's ref is an index into the list of its kind, by which
 * onActivated() and onButton() find the item again. Separate generation counters for searches,
 * suggestions and album choices let a reply notice that a newer action has replaced it.
 */
#include "ui/browse/search_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/locale_state.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/browse/search_field_row.h"
#include "ui/browse/search_results.h"
#include "ui/browse/search_suggestions.h"
#include "ui/browse/song_selection.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/song_select.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
const QString kName = QStringLiteral("name");
// The ref of the "Songs" heading (Enter on it plays all).
constexpr int kSongsHeading = 1;
} // namespace

SearchScreen::SearchScreen(QString initialQuery, bool ai, QWidget *parent) : CatalogPage(parent)
{
    setObjectName(QStringLiteral("SearchScreen"));
    // The first callback returns a reference to m_tracks, so the selection reads the current list
    // at each call and not a copy from construction.
    m_selection = new SongSelection(
        this, [this]() -> const QList<Track> & { return m_tracks; }, [this](QList<Track> tracks) { playList(std::move(tracks)); });
    // Has to run before the lines below: field(), restyle() and fixTabOrder() all reach into
    // widgets made there.
    buildHeader();
    field()->setText(initialQuery);

    connect(list(), &VirtualList::activated, this, &SearchScreen::onActivated);
    connect(list(), &VirtualList::longPressed, m_selection, &SongSelection::toggleRow);
    connect(list(), &VirtualList::buttonClicked, this, &SearchScreen::onButton);
    m_selection->setToolbarChanged([this]() { fixTabOrder(); });

    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    fixTabOrder();

    // A blank query leaves the page idle. Any other is searched from a timer of 0, not inside the
    // constructor, and the guard covers a page destroyed before the timer fires.
    if (!initialQuery.trimmed().isEmpty()) {
        QPointer<SearchScreen> self(this);
        m_firstSearch = Scheduler::instance().singleShot(0, [self, initialQuery, ai]() {
            if (self)
                fireAndForget(self->search(initialQuery, ai));
        });
    }
}

SearchScreen::~SearchScreen() = default;

void SearchScreen::buildHeader()
{
    m_fieldRow = new SearchFieldRow(QString(), headerWidget());
    header()->addWidget(m_fieldRow);

    m_suggestions = new SearchSuggestions(headerWidget());
    header()->addWidget(m_suggestions);

    m_errorLine = makeErrorLine(headerWidget());
    header()->addWidget(m_errorLine);
    m_replyLine = new PlainLabel(headerWidget());
    m_replyLine->setObjectName(QStringLiteral("aiReply"));
    m_replyLine->setWordWrap(true);
    m_replyLine->setFont(PlayerStyle::font(15));
    // Stays hidden until a search brings a reply that is not empty, so it takes no room in the
    // header.
    m_replyLine->hide();
    header()->addWidget(m_replyLine);

    QPointer<SearchScreen> self(this);
    // Submitting runs a search also while one is under way; the buttons wait.
    connect(field(), &QLineEdit::returnPressed, this, [self]() {
        if (self)
            fireAndForget(self->search(self->field()->text()));
    });
    // textEdited reports only changes made by the user, so the setText() calls in the constructor
    // and in onSuggestionPicked() ask for no suggestions.
    connect(field(), &QLineEdit::textEdited, this, [self](const QString &text) {
        if (self)
            fireAndForget(self->suggest(text));
    });
    connect(searchButton(), &QAbstractButton::clicked, this, [self]() {
        if (self && !self->m_busy)
            fireAndForget(self->search(self->field()->text()));
    });
    connect(aiButton(), &QAbstractButton::clicked, this, [self]() {
        if (self && !self->m_busy)
            fireAndForget(self->search(self->field()->text(), true));
    });
    connect(m_suggestions, &SearchSuggestions::picked, this, &SearchScreen::onSuggestionPicked);
}

// Tab: the back button, the selection toolbar (when shown), the field and
// its buttons, the suggestions (hidden rows are passed over), the list.
void SearchScreen::fixTabOrder()
{
    QList<QWidget *> after{field(), aiButton(), searchButton()};
    // All kMaxShown rows are chained whether shown or not, so the order need not be rebuilt when
    // the suggestions change.
    for (int i = 0; i < SearchSuggestions::kMaxShown; ++i)
        after.append(m_suggestions->row(i));
    setTabChain({}, after);
}

// Joins the two reasons to wait, so an album that finishes does not end the busy state of a search
// still running, nor the reverse. Call it after changing either flag.
void SearchScreen::updateBusy() { setBusy(m_busy || m_albumBusy); }

// Makes a pending album request outdated; playList() and openAlbum() start with it. The raised
// number makes the waiting openAlbum() drop its reply, and as that call then no longer clears
// m_albumBusy, the flag is cleared here. The result is the number the new choice compares with
// after its own wait.
quint64 SearchScreen::newAlbumChoice()
{
    if (m_albumBusy) {
        m_albumBusy = false;
        updateBusy();
    }
    return ++m_albumGeneration;
}

QLineEdit *SearchScreen::field() const { return m_fieldRow->field(); }

ClmButton *SearchScreen::aiButton() const { return m_fieldRow->aiButton(); }

ClmButton *SearchScreen::searchButton() const { return m_fieldRow->searchButton(); }

void SearchScreen::restyle()
{
    const AppStrings s = strings();
    setTitle(s.t(QStringLiteral("discover.search_title")));
    m_fieldRow->restyle(s);
    PlayerStyle::setInk(m_replyLine, ClmColors::fg);
    // The headings and subtitles are texts of the UI language.
    rebuildRows();
}

// Makes all rows anew in the order artists, albums, songs; an empty list leaves out its heading as
// well. Refs start at 0 in each group, so a ref has a meaning only together with the row's kind: 1
// is the second album on an album row, but marks the "Songs" heading on a heading row.
void SearchScreen::rebuildRows()
{
    const AppStrings s = strings();
    QList<CatalogRow> rows;
    if (!m_artists.isEmpty()) {
        rows.append(CatalogRow::heading(s.t(QStringLiteral("search.artists"))));
        const QString open = s.t(QStringLiteral("artist.open_history"));
        for (int i = 0; i < m_artists.size(); ++i) {
            CatalogRow row;
            row.kind = CatalogRow::Kind::Artist;
            row.title = SearchResults::textOf(m_artists.at(i).value(kName));
            row.leading = CatalogRow::initial(row.title);
            row.subtitle = open;
            row.ref = i;
            rows.append(row);
        }
    }
    if (!m_albums.isEmpty()) {
        rows.append(CatalogRow::heading(s.t(QStringLiteral("search.albums"))));
        for (int i = 0; i < m_albums.size(); ++i) {
            const JsonMap &album = m_albums.at(i);
            CatalogRow row;
            row.kind = CatalogRow::Kind::Album;
            row.title = SearchResults::textOf(album.value(QStringLiteral("title")));
            // The owner's username comes first; the artist name stands in when that is absent or
            // empty.
            row.subtitle = SearchResults::textOf(album.value(QStringLiteral("owner_username")));
            if (row.subtitle.isEmpty())
                row.subtitle = SearchResults::textOf(album.value(QStringLiteral("artist_name")));
            row.ref = i;
            rows.append(row);
        }
    }
    if (!m_tracks.isEmpty()) {
        rows.append(CatalogRow::heading(s.t(QStringLiteral("search.songs")), s.t(QStringLiteral("artists.play_all")), kSongsHeading));
        for (int i = 0; i < m_tracks.size(); ++i) {
            const Track &t = m_tracks.at(i);
            // The selection makes the row; the subtitle is then set to the artist's name as a
            // link, whose click reaches onButton() as Link.
            CatalogRow row = m_selection->songRow(t, i);
            row.subtitle = t.artistName;
            row.subtitleLink = true;
            rows.append(row);
        }
    }
    // The local list hides the method of the same name, hence "this->".
    this->rows()->setRows(rows);
}

// Null while there is no toolbar or when it is of another type.
SongSelectToolbar *SearchScreen::selectionToolbar() const { return qobject_cast<SongSelectToolbar *>(toolbar()); }

const QSet<qint64> &SearchScreen::selectedIds() const { return m_selection->ids(); }

void SearchScreen::setSuggestions(const QList<JsonMap> &suggestions) { m_suggestions->setSuggestions(suggestions); }

// Runs a search in up to three steps: the main request, the report of a plain search, and the
// MusicBrainz supplement. The old rows stay on the page until all steps are done. After the waits
// it checks that the page exists and that its number is still the latest; an overtaken search
// returns without clearing m_busy, which by then belongs to the newer one.
QCoro::Task<> SearchScreen::search(QString query, bool ai)
{
    const QString q = query.trimmed();
    // Returns before the counter is raised, so a blank query does not disturb a search under way.
    if (q.isEmpty())
        co_return;
    ApiClient *client = apiClient();
    if (!client)
        co_return;
    // From here on, an earlier search that is still waiting finds another number and gives up.
    const quint64 generation = ++m_searchGeneration;
    // A suggestion reply still on its way is not shown over the search.
    ++m_suggestGeneration;
    m_busy = true;
    m_error.reset();
    setErrorLine(m_errorLine, QString());
    setSuggestions({});
    updateBusy();
    // Switched on again only by the search that reaches the end, so an overtaken one does not
    // enable them early.
    m_fieldRow->setButtonsEnabled(false);

    QPointer<SearchScreen> self(this);
    // The client may be destroyed during a wait as well, so the later requests test this pointer
    // first.
    QPointer<ApiClient> api(client);
    QList<Track> tracks;
    QList<JsonMap> artists;
    QList<JsonMap> albums;
    std::optional<QString> reply;
    std::optional<QString> error;
    try {
        JsonValue body;
        if (ai) {
            AppScope *scope = AppScope::current();
            // Without a scope or a locale state the request goes out with "en".
            LocaleState *locale = scope ? scope->read<LocaleState>() : nullptr;
            JsonMap request;
            request.insert(QStringLiteral("q"), q);
            request.insert(QStringLiteral("locale"), locale ? locale->locale() : QStringLiteral("en"));
            const QString path = QStringLiteral("/api/discover/ai-search");
            body = co_await client->post(path, JsonValue(request));
            const JsonValue text = body.toMap().value(QStringLiteral("reply"));
            // A reply of another type leaves the optional unset, and the reply line is then
            // hidden.
            if (text.isString())
                reply = text.toString();
        } else {
            ApiClient::Query query;
            query.append({QStringLiteral("q"), q});
            const QString path = QStringLiteral("/api/discover/search");
            body = co_await client->get(path, query);
            // Every search that succeeded is reported, also one a newer
            // search has overtaken (only its results are not shown).
            try {
                // The report has a try block of its own: when it fails, that is logged and the
                // results already in body are still used. It is awaited, so the results appear
                // only after it has ended.
                JsonMap hit;
                hit.insert(QStringLiteral("q"), q);
                const QString hitPath = QStringLiteral("/api/discover/hit");
                const JsonValue hitBody(hit);
                if (api)
                    co_await api->post(hitPath, hitBody);
            } catch (...) {
                logSetAside(lcUi, "Reporting a search");
            }
            // Reporting was one more wait, so an overtaken search stops here before it reads the
            // results.
            if (!self || generation != self->m_searchGeneration)
                co_return;
        }
        const JsonMap map = body.toMap();
        tracks = SearchResults::playableTracks(map.value(QStringLiteral("tracks")));
        artists = SearchResults::maps(map.value(QStringLiteral("artists")));
        albums = SearchResults::maps(map.value(QStringLiteral("albums")));
    } catch (...) {
        error = formatApiError(std::current_exception());
        // The lists are emptied together, so an error is never shown beside part of a result.
        tracks.clear();
        artists.clear();
        albums.clear();
        reply.reset();
    }
    // Needed besides the check above, because an AI search and a failed request arrive here
    // without having passed it.
    if (!self || generation != self->m_searchGeneration)
        co_return;

    // The supplement is an extra: it is skipped after an error, and its own failure is logged
    // without setting one, so the main results still show.
    if (!error && SearchResults::wantsArtistSupplement(!artists.isEmpty(), q)) {
        try {
            ApiClient::Query query;
            query.append({QStringLiteral("q"), q});
            query.append({QStringLiteral("limit"), QStringLiteral("8")});
            query.append({QStringLiteral("live"), QStringLiteral("1")});
            const QString path = QStringLiteral("/api/musicbrainz/artists/search");
            if (!api)
                co_return;
            const JsonValue found = co_await api->get(path, query);
            SearchResults::mergeArtistSupplement(artists, found);
        } catch (...) {
            logSetAside(lcUi, "Adding MusicBrainz artists to a search");
        }
        if (!self || generation != self->m_searchGeneration)
            co_return;
    }
    if (!Navigator::stillShown(self))
        co_return;

    // Nothing waits from here on, so lists, selection and rows change in one go. The page was just
    // found to be still there, so its members are used directly. The lists must be set and the old
    // selection reset before rebuildRows(), which reads both.
    m_tracks = tracks;
    m_artists = artists;
    m_albums = albums;
    m_reply = reply;
    m_error = error;
    m_selection->reset();
    m_busy = false;
    updateBusy();
    m_fieldRow->setButtonsEnabled(true);
    setErrorLine(m_errorLine, m_error.value_or(QString()));
    m_replyLine->setText(m_reply.value_or(QString()));
    // An empty reply counts as none.
    m_replyLine->setVisible(m_reply && !m_reply->isEmpty());
    rebuildRows();
    m_selection->update();
    // New results start at the top, wherever the old list was scrolled to.
    list()->verticalScrollBar()->setValue(0);
}

QCoro::Task<> SearchScreen::suggest(QString text)
{
    // Raised before the test for empty text, so clearing the field also outdates requests on their
    // way; otherwise a late reply for "ab" could put suggestions under an empty field.
    const quint64 generation = ++m_suggestGeneration;
    const QString q = text.trimmed();
    if (q.isEmpty()) {
        setSuggestions({});
        co_return;
    }
    ApiClient *client = apiClient();
    if (!client)
        co_return;
    QPointer<SearchScreen> self(this);
    JsonValue reply;
    try {
        ApiClient::Query query;
        query.append({QStringLiteral("q"), q});
        const QString path = QStringLiteral("/api/discover/suggest");
        reply = co_await client->get(path, query);
    } catch (...) {
        // A failed fetch leaves the suggestions shown as they are and puts no error on the page.
        logSetAside(lcUi, "Fetching search suggestions");
        co_return;
    }
    if (!Navigator::stillShown(self))
        co_return;
    // Typing "a" and then "ab" starts requests 1 and 2. If the reply to 1 comes last, 1 differs
    // from 2 and it is counted as dropped.
    if (generation != m_suggestGeneration) {
        ++m_suggestDropped;
        co_return;
    }
    ++m_suggestApplied;
    setSuggestions(SearchResults::maps(reply.toMap().value(QStringLiteral("suggestions"))));
}

// The field takes the suggestion's text in either case. An artist then opens the history page and
// starts no search, even when there is no navigator; any other kind is searched as a plain query.
void SearchScreen::onSuggestionPicked(const JsonMap &suggestion)
{
    const QString text = SearchResults::textOf(suggestion.value(QStringLiteral("text")));
    field()->setText(text);
    if (SearchResults::textOf(suggestion.value(QStringLiteral("kind"))) == QLatin1String("artist")) {
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new ArtistHistoryScreen(text)));
        return;
    }
    fireAndForget(search(text));
}

// The row and its ref are both checked against their lists before use. A song starts the whole
// list at its own index, so the songs after it are in the queue too.
void SearchScreen::onActivated(int index)
{
    if (!rows()->isValidRow(index))
        return;
    const CatalogRow &row = rows()->at(index);
    switch (row.kind) {
    case CatalogRow::Kind::Heading:
        if (row.ref == kSongsHeading)
            playList(m_tracks);
        break;
    case CatalogRow::Kind::Artist:
        if (row.ref >= 0 && row.ref < m_artists.size())
            openArtist(m_artists.at(row.ref));
        break;
    case CatalogRow::Kind::Album:
        if (row.ref >= 0 && row.ref < m_albums.size())
            fireAndForget(openAlbum(m_albums.at(row.ref)));
        break;
    case CatalogRow::Kind::Song:
        if (row.ref >= 0 && row.ref < m_tracks.size())
            playList(m_tracks, row.ref);
        break;
    default:
        break;
    }
}

void SearchScreen::onButton(int index, int id)
{
    if (!rows()->isValidRow(index))
        return;
    const CatalogRow &row = rows()->at(index);
    // Headings are handled first because their ref is a marker and not an index: the 1 of the
    // "Songs" heading would otherwise pass as the second track.
    if (row.kind == CatalogRow::Kind::Heading) {
        if (id == CatalogRowPainter::Action && row.ref == kSongsHeading)
            playList(m_tracks);
        return;
    }
    if (row.kind != CatalogRow::Kind::Song || row.ref < 0 || row.ref >= m_tracks.size())
        return;
    switch (id) {
    case CatalogRowPainter::Check:
        m_selection->toggle(row.ref);
        break;
    case CatalogRowPainter::Play:
        playList(m_tracks, row.ref);
        break;
    case CatalogRowPainter::Link:
        openSongArtist(m_tracks.at(row.ref));
        break;
    default:
        break;
    }
}

// Songs, play all, the selection and fetched albums end here. Starting to play outdates an album
// still loading, so it cannot replace this queue when it arrives. The queue is named by the label,
// else by the trimmed field text, else "Search"; a label that is given but empty is kept as it is.
void SearchScreen::playList(QList<Track> tracks, int index, std::optional<QString> label)
{
    newAlbumChoice();
    QString name = label.value_or(QString());
    if (!label) {
        name = field()->text().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Search");
    }
    fireAndForget(playTracks(std::move(tracks), name, index));
}

void SearchScreen::openArtist(const JsonMap &artist)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    const QString name = SearchResults::textOf(artist.value(kName));
    const JsonValue mbidValue = artist.value(QStringLiteral("mbid"));
    // Only a text counts as an mbid. As with an empty Jamendo id below, anything else is passed on
    // as no value, not as an empty text.
    const std::optional<QString> mbid = mbidValue.isString() ? std::optional<QString>(mbidValue.toString()) : std::nullopt;
    const QString jamendo = SearchResults::textOf(artist.value(QStringLiteral("jamendo_artist_id")));
    fireAndForget(nav->push(new ArtistHistoryScreen(name, mbid, jamendo.isEmpty() ? std::nullopt : std::optional<QString>(jamendo))));
}

// A source of "netease" in any letter case, or a negative id, leads to the NetEase page. Other
// tracks go through openArtist() with a map of the name alone, so neither an mbid nor a Jamendo id
// is passed on.
void SearchScreen::openSongArtist(const Track &track)
{
    if ((track.source && track.source->toLower() == QLatin1String("netease")) || track.id < 0) {
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new NetEaseArtistScreen(track.artistName)));
        return;
    }
    JsonMap artist;
    artist.insert(kName, track.artistName);
    openArtist(artist);
}

// Handles two kinds of album: a positive numeric id, such as 42, opens the detail page; anything
// else, such as 0, falls through to the Jamendo id, whose tracks are fetched and played at once.
// The map is taken by value, so it does not depend on m_albums, which a search may replace during
// the wait.
QCoro::Task<> SearchScreen::openAlbum(JsonMap album)
{
    // Taken before the kinds are told apart, so opening a detail page also outdates an album still
    // loading.
    const quint64 generation = newAlbumChoice();
    const JsonValue id = album.value(QStringLiteral("id"));
    if (Json::isNumber(id) && id.toDouble() > 0) {
        // An id held as a floating-point number, such as 42.0, is converted to the whole number
        // 42.
        const qint64 albumId = id.isInteger() ? id.toInteger() : qint64(id.toDouble());
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new AlbumDetailScreen(albumId, SearchResults::textOf(album.value(QStringLiteral("title"))))));
        co_return;
    }
    const std::optional<QString> path = SearchResults::jamendoAlbumPath(SearchResults::textOf(album.value(QStringLiteral("jamendo_album_id"))));
    QPointer<ApiClient> api(apiClient());
    // Leaves before the busy flag is set, so there is nothing to undo.
    if (!path || !api)
        co_return;
    const JsonValue titleValue = album.value(QStringLiteral("title"));
    // Only an absent title becomes "Album"; an empty one stays empty and reaches playList() as the
    // label.
    const QString title = Json::isAbsent(titleValue) ? QStringLiteral("Album") : SearchResults::textOf(titleValue);
    QPointer<SearchScreen> self(this);
    // newAlbumChoice() has cleared the flag of any earlier album, so from here it stands for this
    // request alone.
    m_albumBusy = true;
    updateBusy();
    QList<Track> tracks;
    try {
        const QString albumPath = *path;
        const JsonValue reply = co_await api->get(albumPath);
        tracks = SearchResults::playableTracks(reply.toMap().value(QStringLiteral("tracks")));
    } catch (...) {
        const QString text = formatApiError(std::current_exception());
        // Only the latest choice on a page still shown may clear the flag and tell the failure.
        // For an overtaken one the flag may already stand for another album, so the failure is
        // just logged.
        if (Navigator::stillShown(self) && generation == self->m_albumGeneration) {
            self->m_albumBusy = false;
            self->updateBusy();
            SnackBarHost::showText(self, text);
        } else {
            logSetAside(lcUi, "Fetching an album the page no longer waits for");
        }
        co_return;
    }
    // A newer choice (another album, a song, Play all) stands.
    if (!Navigator::stillShown(self) || generation != self->m_albumGeneration)
        co_return;
    // Cleared before playList(), which calls newAlbumChoice() again and then only has to raise the
    // number.
    self->m_albumBusy = false;
    self->updateBusy();
    self->playList(tracks, 0, title);
}
