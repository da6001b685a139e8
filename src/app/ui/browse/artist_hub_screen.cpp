/*
 * Sends one text query to two backend endpoints, artists first and then songs, and shows both
 * answers as rows of a single list. search() fills m_artists and m_tracks, and setBusyState() then
 * has rebuildRows() turn them into rows. An artist or song row carries in ref its index in the
 * matching list, which the click handlers use to get from a row back to its data, so a change to
 * either list needs a rebuild. A generation counter decides which of several overlapping searches
 * may write its results.
 */
#include "ui/browse/artist_hub_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/browse/artist_detail_screen.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/artist_search_field.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/song_selection.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/play_tracks.h"
#include "ui/widgets/clm_button.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
using Kind = CatalogRow::Kind;

// The heading refs: which section a heading row opens.
constexpr int kArtistsHeading = 0;
// The click handlers test for this value alone: the songs heading plays the whole list, while the
// artists heading does nothing.
constexpr int kSongsHeading = 1;

// An artist map's name as text ("" when it has none).
QString nameOf(const JsonMap &artist)
{
    const JsonValue name = artist.value(QStringLiteral("name"));
    return Json::isAbsent(name) ? QString() : Json::textForm(name);
}
} // namespace

ArtistHubScreen::ArtistHubScreen(QString query, QWidget *parent) : CatalogPage(parent)
{
    setObjectName(QStringLiteral("ArtistHubScreen"));
    // The songs are read through a callback, so the selection sees the list that search() puts in
    // place later. The second callback plays the tracks it is given, labelled with the field's
    // text at that moment.
    m_selection = new SongSelection(
        this, [this]() -> const QList<Track> & { return m_tracks; },
        [this](QList<Track> tracks) { fireAndForget(playTracks(std::move(tracks), this->query())); });
    // fixTabOrder() uses m_field, so this callback must not run before the field is made below.
    m_selection->setToolbarChanged([this]() { fixTabOrder(); });

    m_field = new ArtistSearchField(headerWidget());
    m_field->setText(query);
    header()->addWidget(m_field);
    m_errorLine = makeErrorLine(headerWidget());
    header()->addWidget(m_errorLine);

    QPointer<ArtistHubScreen> self(this);
    connect(m_field, &ArtistSearchField::submitted, this, [self]() {
        // Enter searches even while a search runs; the newest one wins.
        if (self)
            fireAndForget(self->search());
    });
    connect(list(), &VirtualList::activated, this, &ArtistHubScreen::onActivated);
    connect(list(), &VirtualList::longPressed, m_selection, &SongSelection::toggleRow);
    connect(list(), &VirtualList::buttonClicked, this, &ArtistHubScreen::onButton);

    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    fixTabOrder();

    if (!query.trimmed().isEmpty()) {
        // After the first frame: the page shows before the search starts.
        m_firstFrame = Scheduler::instance().singleShot(0, [self]() {
            if (Navigator::stillShown(self))
                fireAndForget(self->search());
        });
    }
}

ArtistHubScreen::~ArtistHubScreen() = default;

QString ArtistHubScreen::query() const { return m_field->text().trimmed(); }

QCoro::Task<> ArtistHubScreen::search()
{
    const QString q = query();
    if (q.isEmpty())
        co_return;
    // If a first search holds 1 and a second raises m_generation to 2, the first finds 1 != 2 when
    // its reply comes and returns without touching the results.
    const int generation = ++m_generation;
    m_error.reset();
    setErrorLine(m_errorLine, QString());
    setBusyState(true);

    // The page or the client can be destroyed while a reply is awaited, so after a co_await they
    // are reached through guarded pointers and not through `this`.
    QPointer<ArtistHubScreen> self(this);
    QPointer<ApiClient> api(apiClient());
    JsonList artists;
    QList<Track> songs;
    std::optional<QString> failure;
    try {
        // Thrown inside the try, so a missing client ends in the same error line and busy reset as
        // a failed request.
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        const ApiClient::Query params{{QStringLiteral("q"), q}, {QStringLiteral("limit"), QStringLiteral("40")}};
        const JsonValue artistReply = co_await api->get(QStringLiteral("/api/artists"), params);
        // A closed page or a newer search would drop the songs: do not ask.
        if (!Navigator::stillShown(self) || generation != self->m_generation || !api)
            co_return;
        const JsonValue songReply = co_await api->get(QStringLiteral("/api/tracks/search"), params);

        // Lower-cased names already listed. If the artist search finds "Nova" and the songs are by
        // "nova", "Kilo" and "KILO", only "Kilo" is added. Artists the backend found are kept even
        // when two share a name.
        QSet<QString> names;
        for (const JsonValue &item : artistReply.toArray()) {
            if (!item.isMap())
                continue;
            artists.append(item);
            names.insert(nameOf(item.toMap()).toLower());
        }
        songs = playableTracksFromMaps(songReply.toArray());
        // The songs' artists that the artist search did not find, once each.
        for (const Track &song : std::as_const(songs)) {
            const QString key = song.artistName.toLower();
            if (key.isEmpty() || names.contains(key))
                continue;
            names.insert(key);
            // There is no mbid entry, so openArtist() opens such an artist by name alone.
            JsonMap added;
            added.insert(QStringLiteral("id"), 0);
            added.insert(QStringLiteral("name"), song.artistName);
            added.insert(QStringLiteral("slug"), QString());
            added.insert(QStringLiteral("country"), JsonValue(nullptr));
            artists.append(added);
        }
    } catch (...) {
        // Shown in red above the earlier results.
        logSetAside(lcUi, "searching artists and songs");
        failure = errorText(std::current_exception());
    }

    // An overtaken search drops its failure as well as its results, and leaves the busy state to
    // the newer search.
    if (!Navigator::stillShown(self) || generation != self->m_generation)
        co_return;
    if (failure) {
        self->m_error = failure;
        setErrorLine(self->m_errorLine, *failure);
    } else {
        // Both lists are replaced together, after both requests have succeeded; a failure in
        // either keeps the earlier pair.
        self->m_artists = std::move(artists);
        self->m_tracks = std::move(songs);
        self->m_selection->reset();
        self->m_selection->updateToolbar();
    }
    // Comes last because it rebuilds the rows from the lists set above.
    self->setBusyState(false);
}

int ArtistHubScreen::artistRow(int index) const { return rows()->find(Kind::Artist, index); }

int ArtistHubScreen::songRow(int index) const { return rows()->find(Kind::Song, index); }

void ArtistHubScreen::setBusyState(bool busy)
{
    m_busy = busy;
    setBusy(busy);
    m_field->setButtonEnabled(!busy);
    rebuildRows();
}

// Builds the whole list anew. With 2 artists and 3 songs, row 0 is the artists heading, rows 1 and
// 2 the artists, row 3 the songs heading and rows 4 to 6 the songs, so row 5 stands for
// m_tracks[1].
void ArtistHubScreen::rebuildRows()
{
    const AppStrings s = strings();
    QList<CatalogRow> out;
    if (!m_artists.isEmpty()) {
        out.append(CatalogRow::heading(s.t(QStringLiteral("artists.artists")), QString(), kArtistsHeading));
        const QString subtitle = s.t(QStringLiteral("artists.open_catalog"));
        for (int i = 0; i < m_artists.size(); ++i) {
            CatalogRow row;
            row.kind = Kind::Artist;
            row.title = nameOf(m_artists.at(i).toMap());
            row.leading = CatalogRow::initial(row.title);
            row.subtitle = subtitle;
            row.ref = i;
            out.append(row);
        }
    }
    if (!m_tracks.isEmpty()) {
        out.append(CatalogRow::heading(s.t(QStringLiteral("artists.songs")), s.t(QStringLiteral("artists.play_all")), kSongsHeading));
        for (int i = 0; i < m_tracks.size(); ++i) {
            CatalogRow row = m_selection->songRow(m_tracks.at(i), i);
            row.subtitle = m_tracks.at(i).artistName;
            out.append(row);
        }
    }
    // The note waits for the search to end, and an empty field gets none, as nothing was asked
    // for.
    if (!m_busy && m_artists.isEmpty() && m_tracks.isEmpty() && !query().isEmpty()) {
        CatalogRow note;
        note.kind = Kind::Note;
        note.title = s.t(QStringLiteral("artists.empty"));
        out.append(note);
    }
    rows()->setRows(std::move(out));
}

const QSet<qint64> &ArtistHubScreen::selectedIds() const { return m_selection->ids(); }

void ArtistHubScreen::openArtist(int artistIndex)
{
    if (artistIndex < 0 || artistIndex >= m_artists.size())
        return;
    const JsonMap artist = m_artists.at(artistIndex).toMap();
    const JsonValue mbid = artist.value(QStringLiteral("mbid"));
    std::optional<QString> id;
    // A missing or null mbid leaves the id unset, which the history page takes as an artist known
    // by name.
    if (mbid.isString())
        id = mbid.toString();
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new ArtistHistoryScreen(nameOf(artist), id)));
}

void ArtistHubScreen::onActivated(int row)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &r = rows()->at(row);
    if (r.kind == Kind::Artist) {
        openArtist(r.ref);
    } else if (r.kind == Kind::Song && r.ref >= 0 && r.ref < m_tracks.size()) {
        // While songs are selected, a click on a song changes the selection; with none selected it
        // opens the song's artist.
        if (!m_selection->isEmpty()) {
            m_selection->toggle(r.ref);
            return;
        }
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new ArtistDetailScreen(m_tracks.at(r.ref).artistName)));
    } else if (r.kind == Kind::Heading && r.ref == kSongsHeading) {
        fireAndForget(playTracks(m_tracks, query()));
    }
}

void ArtistHubScreen::onButton(int row, int id)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &r = rows()->at(row);
    if (r.kind == Kind::Heading && id == CatalogRowPainter::Action && r.ref == kSongsHeading) {
        fireAndForget(playTracks(m_tracks, query()));
        return;
    }
    if (r.kind != Kind::Song || r.ref < 0 || r.ref >= m_tracks.size())
        return;
    if (id == CatalogRowPainter::Check) {
        m_selection->toggle(r.ref);
    } else if (id == CatalogRowPainter::Play) {
        // All songs, from this one, under its artist's name.
        fireAndForget(playTracks(m_tracks, m_tracks.at(r.ref).artistName, r.ref));
    }
}

// Row texts are translated when the rows are built, so a language change needs a rebuild and not
// just a repaint.
void ArtistHubScreen::restyle()
{
    const AppStrings s = strings();
    setTitle(s.t(QStringLiteral("artists.title")));
    m_field->setHint(s.t(QStringLiteral("artists.search_hint")));
    m_field->setButtonTip(s.t(QStringLiteral("common.search")));
    rebuildRows();
}

// The order is back button, selection toolbar, input, search button, list. It has to be set again
// whenever the toolbar comes or goes.
void ArtistHubScreen::fixTabOrder() { setTabChain({}, {m_field->edit(), m_field->button()}); }
