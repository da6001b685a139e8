/*
 * Loads an artist's songs, albums and eras and turns them into a header and a flat list of rows.
 * Every filter change goes through load(), which marks the page as loading, waits for the reply
 * and, if it is still the newest load, stores the result and calls refresh(). Header, rows and
 * body are each derived from the same members, so state is changed first and drawn afterwards.
 * Each album or song row carries an index into m_albums or m_tracks, which the tap and button
 * handlers use to find their item. A generation counter settles loads that overlap.
 */
#include "ui/browse/artist_detail_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/song_selection.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/play_tracks.h"
#include "ui/kit/clm_colors.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {
using Kind = CatalogRow::Kind;

// Refs of the two heading rows, which tell one heading from the other.
constexpr int kAlbumsHeading = 0;
constexpr int kSongsHeading = 1;

QString separator() { return QStringLiteral(" · "); }
} // namespace

ArtistDetailScreen::ArtistDetailScreen(QString name, QWidget *parent) : CatalogPage(parent), m_name(std::move(name))
{
    setObjectName(QStringLiteral("ArtistDetailScreen"));
    // The selection reads the songs through a getter, so it sees the current m_tracks after each
    // load. The explicit reference return type matters: without it the lambda would return a copy
    // of the list.
    m_selection = new SongSelection(
        this, [this]() -> const QList<Track> & { return m_tracks; },
        [this](QList<Track> tracks) { fireAndForget(playTracks(std::move(tracks), m_name)); });
    setTitle(m_name);

    m_titlePlay = new ClmButton(Icons::PlayCircle, this);
    m_titlePlay->setObjectName(QStringLiteral("titlePlayAll"));
    m_titlePlay->setFocusPolicy(Qt::StrongFocus);
    titleActions()->addWidget(m_titlePlay);

    QWidget *head = headerWidget();
    m_summary = makeMutedLine(head);
    m_summary->setObjectName(QStringLiteral("catalogSummary"));
    header()->addWidget(m_summary);
    m_playAll = new BusyButton(BusyButton::Kind::Filled, head);
    m_playAll->setObjectName(QStringLiteral("playAll"));
    m_playAll->setLeadingIcon(Icons::Play);
    header()->addWidget(m_playAll, 0, Qt::AlignLeft);
    m_eraHeading = new PlainLabel(head);
    m_eraHeading->setObjectName(QStringLiteral("eraHeading"));
    header()->addWidget(m_eraHeading);
    m_chips = new ArtistEraChips(head);
    header()->addWidget(m_chips);
    m_playEra = new BusyButton(BusyButton::Kind::Outlined, head);
    m_playEra->setObjectName(QStringLiteral("playEra"));
    m_playEra->setLeadingIcon(Icons::Play);
    header()->addWidget(m_playEra, 0, Qt::AlignLeft);

    connect(m_titlePlay, &QAbstractButton::clicked, this, &ArtistDetailScreen::playAll);
    connect(m_playAll, &QAbstractButton::clicked, this, &ArtistDetailScreen::playAll);
    connect(m_playEra, &QAbstractButton::clicked, this, [this]() {
        if (m_selectedEra)
            fireAndForget(playTracks(m_tracks, m_name + separator() + *m_selectedEra));
    });
    // Choosing "all" loads with no filter, which drops an album filter as well as an era.
    connect(m_chips, &ArtistEraChips::allChosen, this, [this]() { fireAndForget(load()); });
    connect(m_chips, &ArtistEraChips::eraChosen, this, [this](const QString &era) { fireAndForget(load(era)); });
    // Changed chips are different focus targets, so the tab chain must be built again.
    connect(m_chips, &ArtistEraChips::chipsChanged, this, &ArtistDetailScreen::fixTabOrder);
    connect(list(), &VirtualList::activated, this, &ArtistDetailScreen::onActivated);
    connect(list(), &VirtualList::longPressed, m_selection, &SongSelection::toggleRow);
    connect(list(), &VirtualList::buttonClicked, this, &ArtistDetailScreen::onButton);

    m_selection->setToolbarChanged([this]() { fixTabOrder(); });
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    fixTabOrder();
    // The coroutine runs at once up to its first wait, so the loading state is already set up when
    // the constructor returns.
    fireAndForget(load());
}

ArtistDetailScreen::~ArtistDetailScreen() = default;

// The filters are taken by value because they are read again after the wait, when a caller's own
// strings may be gone. Old tracks and albums stay in place until a reply succeeds, so a failed
// load changes the filter and the error but not the stored catalogue.
QCoro::Task<bool> ArtistDetailScreen::load(std::optional<QString> era, std::optional<QString> album)
{
    // The constructor's load is generation 1. If the user picks an era before its reply, that load
    // becomes 2; when reply 1 arrives, 1 != 2 and it is dropped without touching the page.
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    m_selectedEra = era;
    m_selectedAlbum = album;
    m_selection->reset();
    m_selection->updateToolbar();
    refresh();

    // The page can be destroyed during the wait, so after it only locals and this guarded pointer
    // may be used, not `this` or members directly.
    QPointer<ArtistDetailScreen> self(this);
    QPointer<ApiClient> api(apiClient());
    // At most 150 songs are asked for, so the counts and "play all" cover what was returned, not
    // necessarily the artist's whole work.
    ApiClient::Query params{{QStringLiteral("name"), m_name}, {QStringLiteral("limit"), QStringLiteral("150")}};
    if (era && !era->isEmpty())
        params.append({QStringLiteral("era"), *era});
    if (album && !album->isEmpty())
        params.append({QStringLiteral("album"), *album});

    QList<Track> tracks;
    JsonList albums;
    QStringList eras;
    std::optional<QString> failure;
    try {
        // Thrown inside the try block so that a missing client, a failed request and a malformed
        // reply all end in the same error text.
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        const JsonValue reply = co_await api->get(QStringLiteral("/api/artists/catalog"), params);
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The catalogue reply is not a map"));
        const JsonMap map = reply.toMap();
        tracks = playableTracksFromMaps(map.value(QStringLiteral("tracks")).toArray());
        for (const JsonValue &item : map.value(QStringLiteral("albums")).toArray()) {
            // Entries that are not maps are left out here, because the rows and openAlbum() call
            // toMap() on each stored album without checking.
            if (item.isMap())
                albums.append(item);
        }
        for (const JsonValue &item : map.value(QStringLiteral("eras")).toArray()) {
            if (!Json::isAbsent(item))
                eras.append(Json::textForm(item));
        }
    } catch (...) {
        // Shown in place of the catalogue.
        logSetAside(lcUi, "loading an artist's catalogue");
        failure = errorText(std::current_exception());
    }

    // The pointer is tested before m_generation is read through it. An overtaken load also leaves
    // m_loading alone, since the newer load still needs it.
    if (!Navigator::stillShown(self) || generation != self->m_generation)
        co_return false;
    self->m_loading = false;
    if (failure) {
        self->m_error = failure;
    } else {
        self->m_tracks = std::move(tracks);
        // Reset once more along with the tracks it refers to, so nothing picked from the previous
        // list carries over to the new one.
        self->m_selection->reset();
        if (!album)
            self->m_albums = std::move(albums);
        if (!era && !album)
            self->m_eras = std::move(eras);
    }
    self->m_selection->updateToolbar();
    self->refresh();
    co_return !failure;
}

QCoro::Task<> ArtistDetailScreen::openAlbum(int index)
{
    if (index < 0 || index >= m_albums.size())
        co_return;
    // Title and label are built before the load, while the index still surely fits the list; a
    // reply can replace m_albums, and the page may be gone afterwards.
    const QString title = albumTitle(m_albums.at(index).toMap());
    const QString label = m_name + separator() + title;
    QPointer<ArtistDetailScreen> self(this);
    const bool loaded = co_await load(std::nullopt, title);
    // False from load() covers both a failure and a newer load, so an album the user has already
    // moved on from does not start playing.
    if (!loaded || !Navigator::stillShown(self) || self->m_tracks.isEmpty())
        co_return;
    co_await self->playTracks(self->m_tracks, label);
}

QList<Track> ArtistDetailScreen::albumTracks(const JsonMap &album)
{
    const JsonValue own = album.value(QStringLiteral("tracks"));
    // A missing or non-array track list counts as no tracks, which is what disables the row's play
    // button.
    return own.isArray() ? playableTracksFromMaps(own.toArray()) : QList<Track>();
}

QString ArtistDetailScreen::albumTitle(const JsonMap &album)
{
    const JsonValue title = album.value(QStringLiteral("title"));
    return Json::isAbsent(title) ? QStringLiteral("Album") : Json::textForm(title);
}

// An album with neither year nor count, and no playable tracks of its own, reads "0 tracks" when
// the word is "tracks".
QString ArtistDetailScreen::albumSubtitle(const JsonMap &album, const QString &tracksWord)
{
    QString out;
    const JsonValue year = album.value(QStringLiteral("release_year"));
    if (!Json::isAbsent(year))
        out = Json::textForm(year) + separator();
    const JsonValue count = album.value(QStringLiteral("track_count"));
    out += Json::isAbsent(count) ? QString::number(albumTracks(album).size()) : Json::textForm(count);
    return out + QLatin1Char(' ') + tracksWord;
}

// Rows are looked up by kind and index because headings shift them: with two albums, the headings
// are rows 0 and 3, the albums rows 1 and 2, and song 0 is row 4.
int ArtistDetailScreen::albumRow(int index) const { return rows()->find(Kind::Album, index); }

int ArtistDetailScreen::songRow(int index) const { return rows()->find(Kind::Song, index); }

// The rows are rebuilt before showBody(), so the list already has its new contents when it comes
// into view.
void ArtistDetailScreen::refresh()
{
    updateHeader();
    rebuildRows();
    showBody();
}

void ArtistDetailScreen::showBody()
{
    // Loading is tested first, so the loading view wins over an error or an older catalogue.
    if (m_loading) {
        showLoading();
    } else if (m_error) {
        showMessage(*m_error);
        // The failure's text in red, where the catalogue would be.
        if (auto *message = findChild<PlainLabel *>(QStringLiteral("centerMessage")))
            PlayerStyle::setInk(message, errorInk());
    } else {
        showList();
    }
}

void ArtistDetailScreen::updateHeader()
{
    const AppStrings s = strings();
    const bool hasTracks = !m_tracks.isEmpty();
    m_titlePlay->setEnabled(hasTracks);
    m_titlePlay->setToolTip(s.t(QStringLiteral("artists.play_all")));
    m_titlePlay->setAccessibleName(m_titlePlay->toolTip());
    m_titlePlay->setColor(ClmColors::fg);

    // The album part is added only when there are albums: 12 songs and 3 albums read "12 songs · 3
    // albums" in English, 12 songs alone just "12 songs".
    QString summary = QString::number(m_tracks.size()) + QLatin1Char(' ') + s.t(QStringLiteral("artists.songs"));
    if (!m_albums.isEmpty())
        summary += separator() + QString::number(m_albums.size()) + QLatin1Char(' ') + s.t(QStringLiteral("artists.albums"));
    m_summary->setText(summary);

    m_playAll->setText(s.t(QStringLiteral("artists.play_all")));
    m_playAll->setEnabled(hasTracks);

    const bool hasEras = !m_eras.isEmpty();
    const QString byEra = s.t(QStringLiteral("artists.by_era"));
    m_eraHeading->setText(byEra);
    m_eraHeading->setFont(Fonts::display(18, byEra));
    PlayerStyle::setInk(m_eraHeading, ClmColors::fg);
    m_eraHeading->setVisible(hasEras);
    m_chips->setEras(m_eras);
    m_chips->setAllLabel(s.t(QStringLiteral("artists.all_years")));
    // With an album filter neither the "all" chip nor an era chip is marked, since the songs shown
    // match neither.
    m_chips->setSelection(!m_selectedEra && !m_selectedAlbum, m_selectedEra);
    m_chips->setVisible(hasEras);

    const bool eraShown = hasEras && m_selectedEra.has_value();
    // The era may be unset, and an empty optional must not be dereferenced. The old text can stay
    // then, because the button is hidden below.
    if (m_selectedEra)
        m_playEra->setText(s.t(QStringLiteral("artists.play_era")) + QLatin1Char(' ') + *m_selectedEra);
    m_playEra->setEnabled(hasTracks);
    m_playEra->setVisible(eraShown);
    headerWidget()->updateGeometry();
}

// The order is the albums heading with its albums, if there are some, then the songs heading with
// the songs or a note. The songs heading is there even when both lists are empty.
void ArtistDetailScreen::rebuildRows()
{
    const AppStrings s = strings();
    QList<CatalogRow> out;
    if (!m_albums.isEmpty()) {
        out.append(CatalogRow::heading(s.t(QStringLiteral("artists.albums")), QString(), kAlbumsHeading));
        const QString tracksWord = s.t(QStringLiteral("artists.tracks"));
        for (int i = 0; i < m_albums.size(); ++i) {
            const JsonMap album = m_albums.at(i).toMap();
            CatalogRow row;
            row.kind = Kind::Album;
            row.title = albumTitle(album);
            row.subtitle = albumSubtitle(album, tracksWord);
            row.action = s.t(QStringLiteral("common.play"));
            // The row's button plays the tracks inside the album map without a load, so it is
            // enabled only if there are such tracks. Tapping the row itself still works without
            // them, as that loads the album first.
            row.actionEnabled = !albumTracks(album).isEmpty();
            row.ref = i;
            out.append(row);
        }
    }
    out.append(CatalogRow::heading(s.t(QStringLiteral("artists.songs")), QString(), kSongsHeading));
    for (int i = 0; i < m_tracks.size(); ++i) {
        CatalogRow row = m_selection->songRow(m_tracks.at(i), i);
        // Set after songRow() has filled the row, so a song here shows its album, or an empty
        // subtitle if it has none.
        row.subtitle = m_tracks.at(i).albumTitle.value_or(QString());
        out.append(row);
    }
    if (m_tracks.isEmpty()) {
        CatalogRow note;
        note.kind = Kind::Note;
        note.title = s.t(QStringLiteral("artists.empty"));
        out.append(note);
    }
    rows()->setRows(std::move(out));
}

const QSet<qint64> &ArtistDetailScreen::selectedIds() const { return m_selection->ids(); }

void ArtistDetailScreen::playAll() { fireAndForget(playTracks(m_tracks, m_name)); }

// A tap on an album loads and plays it. A tap on a song toggles it once something is selected;
// otherwise it plays the whole list from that song. Headings and notes do nothing.
void ArtistDetailScreen::onActivated(int row)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &r = rows()->at(row);
    if (r.kind == Kind::Album) {
        // This call rebuilds the rows before it first waits, so `r` must not be read after it.
        fireAndForget(openAlbum(r.ref));
    } else if (r.kind == Kind::Song && r.ref >= 0 && r.ref < m_tracks.size()) {
        if (!m_selection->isEmpty())
            m_selection->toggle(r.ref);
        else
            fireAndForget(playTracks(m_tracks, m_name, r.ref));
    }
}

void ArtistDetailScreen::onButton(int row, int id)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &r = rows()->at(row);
    if (r.kind == Kind::Album && id == CatalogRowPainter::Play && r.ref >= 0 && r.ref < m_albums.size()) {
        // Unlike openAlbum(), this leaves the page's filter and songs as they are and plays only
        // what the album map holds.
        const JsonMap album = m_albums.at(r.ref).toMap();
        fireAndForget(playTracks(albumTracks(album), m_name + separator() + albumTitle(album)));
        return;
    }
    if (r.kind != Kind::Song || r.ref < 0 || r.ref >= m_tracks.size())
        return;
    if (id == CatalogRowPainter::Check)
        m_selection->toggle(r.ref);
    else if (id == CatalogRowPainter::Play)
        fireAndForget(playTracks(m_tracks, m_name, r.ref));
}

// Redraws header and rows but does not choose the body again, so loading view, message or list
// stays as it is. The error ink therefore has to be renewed here, as showBody() is not run.
void ArtistDetailScreen::restyle()
{
    updateHeader();
    rebuildRows();
    if (m_error && !m_loading) {
        if (auto *message = findChild<PlainLabel *>(QStringLiteral("centerMessage")))
            PlayerStyle::setInk(message, errorInk());
    }
}

// Focus goes from the title's play button through play-all and the chips to the era button, in the
// order they appear.
void ArtistDetailScreen::fixTabOrder() { setTabChain({m_titlePlay}, QList<QWidget *>{m_playAll} << m_chips->focusChain() << m_playEra); }
