/*
 * Shows one album as a header above a list of tracks, and lets the user play, queue or cache the
 * whole album or a hand-picked part of it. The constructor wires the signals and queues a single
 * load, whose result ends in either an error message or the filled list. Rows point back into the
 * track list by index, while the selection is kept by track id. Taps go through one path that
 * either toggles a track or starts playback, and the header buttons act on the list that the
 * selection mode yields. Work that waits on the network runs in coroutines that may outlast the
 * page, so they hold guarded pointers.
 */
#include "ui/browse/album_detail_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "domain/cache/cache_entry.h"
#include "domain/cache/smart_cache.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/json.h"
#include "platform/log.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/browse/album_header.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Stands in for the title until the album is loaded when the caller gave none, and labels a queue
// started without an album.
const QString kFallbackTitle = QStringLiteral("Album");
} // namespace

AlbumDetailScreen::AlbumDetailScreen(qint64 albumId, std::optional<QString> title, QWidget *parent)
    : CatalogPage(parent), m_albumId(albumId), m_givenTitle(std::move(title))
{
    setObjectName(QStringLiteral("albumDetailScreen"));
    // Search hands over an empty title when it has none: that reads as none.
    if (m_givenTitle && m_givenTitle->trimmed().isEmpty())
        m_givenTitle.reset();

    m_selectButton = new BusyButton(BusyButton::Kind::Link, this);
    m_selectButton->setObjectName(QStringLiteral("albumSelectButton"));
    m_selectButton->setFocusPolicy(Qt::StrongFocus);
    m_selectButton->setText(QStringLiteral("Select"));
    titleActions()->addWidget(m_selectButton);

    m_header = new AlbumHeader(headerWidget());
    header()->addWidget(m_header);

    // Tab: the title bar, the header's buttons, then the tracks.
    setTabOrder(backButton(), m_selectButton);
    setTabOrder(m_selectButton, m_header->playButton());
    setTabOrder(m_header->playButton(), m_header->queueButton());
    setTabOrder(m_header->queueButton(), m_header->cacheButton());
    setTabOrder(m_header->cacheButton(), list());

    // Guarded because the load suspends on the network, and the page may be destroyed before the
    // reply arrives.
    QPointer<AlbumDetailScreen> self(this);
    connect(m_selectButton, &QAbstractButton::clicked, this, [this]() { setSelecting(!m_selecting); });
    connect(m_header, &AlbumHeader::playClicked, this, [this]() { fireAndForget(playSelected(false)); });
    connect(m_header, &AlbumHeader::queueClicked, this, [this]() { fireAndForget(playSelected(true)); });
    connect(m_header, &AlbumHeader::cacheClicked, this, [this]() { fireAndForget(cacheSelected()); });
    connect(list(), &VirtualList::activated, this, [this](int row) { onRow(row, false); });
    connect(list(), &VirtualList::longPressed, this, [this](int row) { onRow(row, true); });
    connect(list(), &VirtualList::buttonClicked, this, [this](int row, int button) {
        if (button != CatalogRowPainter::Check || !rows()->isValidRow(row))
            return;
        // The row number is not used as a track index directly: the list also holds blank tail
        // rows, so the row's own ref is read and range-checked.
        const int ref = rows()->at(row).ref;
        if (ref >= 0 && ref < m_tracks.size())
            toggleSelected(m_tracks.at(ref).id);
    });

    setTitle(pageTitle());
    showLoading();
    // The album loads once, after the page's first frame.
    QMetaObject::invokeMethod(
        this, [self]() { fireAndForget(load(self)); }, Qt::QueuedConnection);
}

AlbumDetailScreen::~AlbumDetailScreen() = default;

// Minutes are not split into hours: 65 gives "1:05" and 3725 gives "62:05". Zero or a negative
// length gives an empty string, so the row shows no time.
QString AlbumDetailScreen::durationText(qint64 seconds)
{
    if (seconds < 1)
        return QString();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The loaded album's title wins over the one handed in, so the title can change once when the load
// ends.
QString AlbumDetailScreen::pageTitle() const
{
    if (m_album)
        return m_album->title;
    return m_givenTitle.value_or(kFallbackTitle);
}

// The tracks the header buttons act on: the whole album outside selection mode, only the ticked
// tracks inside it.
QList<Track> AlbumDetailScreen::workingList() const
{
    if (!m_selecting)
        return m_tracks;
    // An empty selection plays nothing (tracksForIds would give every track).
    if (m_selectedIds.isEmpty())
        return {};
    return tracksForIds(m_tracks, m_selectedIds);
}

// Static, with the page passed as a guarded pointer, so that resuming after the request does not
// rely on a live object.
QCoro::Task<> AlbumDetailScreen::load(QPointer<AlbumDetailScreen> self)
{
    if (!self)
        co_return;
    self->m_loading = true;
    self->m_errorText.reset();
    self->showLoading();
    ApiClient *api = AppScope::current()->read<ApiClient>();
    const QString path = QStringLiteral("/api/albums/") + QString::number(self->m_albumId);
    // The reply is gathered in locals and moved into the page only on success, so a reply that
    // fails halfway leaves no partial album behind.
    std::optional<Album> album;
    QList<Track> tracks;
    std::optional<QString> error;
    try {
        const JsonValue reply = co_await api->get(path);
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The album reply is not an object"));
        const JsonMap map = reply.toMap();
        album = Album::fromJson(map);
        const JsonValue maps = map.value(QStringLiteral("tracks"));
        // A missing track list is accepted and gives an empty album; a value of another type is an
        // error.
        if (!Json::isAbsent(maps)) {
            if (!maps.isArray())
                throw TypeError(QStringLiteral("The album's tracks are not a list"));
            tracks = playableTracksFromMaps(maps.toArray());
        }
    } catch (...) {
        // Shown on the page.
        logSetAside(lcUi, "Loading an album");
        error = ::errorText(std::current_exception());
    }
    // The page may have gone during the request, so this check must come before any further use of
    // self.
    if (!Navigator::stillShown(self))
        co_return;
    self->m_loading = false;
    if (error) {
        self->m_errorText = error;
    } else {
        self->m_album = std::move(album);
        self->m_tracks = std::move(tracks);
    }
    self->showLoaded();
}

// Expects the load to have settled: a stored error takes precedence, and the header and rows are
// filled only without one.
void AlbumDetailScreen::showLoaded()
{
    setTitle(pageTitle());
    if (m_errorText) {
        // No retry here: the page stays on its message until it is closed.
        showMessage(*m_errorText);
        return;
    }
    // Stays empty when there is no scope, client or album; the header is still filled.
    QString cover;
    if (AppScope *scope = AppScope::current(); scope && m_album) {
        if (ApiClient *api = scope->read<ApiClient>())
            cover = abs(*api, m_album->coverUrl);
    }
    const QString owner = m_album ? m_album->ownerUsername : QString();
    m_header->setAlbum(cover, pageTitle(), QString::number(m_tracks.size()) + QStringLiteral(" tracks \u00B7 @") + owner);
    m_header->setSelecting(m_selecting, int(m_selectedIds.size()));
    fillRows();
    showList();
}

// Rebuilds every row from the tracks and the selection state. Needed when the mode changes, since
// that alters the leading number and the tick box of each song; a single tick goes through
// syncSelection instead.
void AlbumDetailScreen::fillRows()
{
    QList<CatalogRow> out;
    out.reserve(m_tracks.size() + 2);
    for (int i = 0; i < m_tracks.size(); ++i) {
        const Track &t = m_tracks.at(i);
        CatalogRow row;
        row.kind = CatalogRow::Kind::Song;
        row.title = t.title;
        row.subtitle = t.artistName;
        row.leading = m_selecting ? QString() : QString::number(i + 1);
        row.trailing = durationText(t.durationSec);
        row.selectable = m_selecting;
        row.selected = m_selecting && m_selectedIds.contains(t.id);
        // A tap on the row plays it.
        row.playable = false;
        row.card = true;
        // The index into m_tracks, by which taps and ticks find their track again.
        row.ref = i;
        out.append(row);
    }
    if (!m_tracks.isEmpty()) {
        // Room below the last track: blank rows, as the list's rows share one height.
        const int blanks = (kTailRoom + kRowHeight - 1) / kRowHeight;
        for (int i = 0; i < blanks; ++i) {
            CatalogRow blank;
            blank.kind = CatalogRow::Kind::Note;
            out.append(blank);
        }
    }
    rows()->setRows(std::move(out));
}

// Leaving selection mode drops the ticks, so the next selection starts empty. Setting the current
// mode again does nothing and keeps them.
void AlbumDetailScreen::setSelecting(bool on)
{
    if (m_selecting == on)
        return;
    m_selecting = on;
    if (!on)
        m_selectedIds.clear();
    m_selectButton->setText(on ? QStringLiteral("Done") : QStringLiteral("Select"));
    m_selectButton->updateGeometry();
    m_header->setSelecting(m_selecting, int(m_selectedIds.size()));
    fillRows();
}

void AlbumDetailScreen::toggleSelected(qint64 id)
{
    toggleSongId(m_selectedIds, id);
    syncSelection();
}

// Updates the ticks on the existing rows and the header's count without rebuilding the list.
// Matching is by id, so a track listed twice is ticked in both places.
void AlbumDetailScreen::syncSelection()
{
    rows()->updateSelection([this](const CatalogRow &row) {
        return row.ref >= 0 && row.ref < m_tracks.size() && m_selectedIds.contains(m_tracks.at(row.ref).id);
    });
    m_header->setSelecting(m_selecting, int(m_selectedIds.size()));
}

void AlbumDetailScreen::onRow(int row, bool longPress)
{
    if (!rows()->isValidRow(row) || rows()->at(row).kind != CatalogRow::Kind::Song)
        return;
    // Read before setSelecting below, which replaces the rows.
    const int ref = rows()->at(row).ref;
    if (ref < 0 || ref >= m_tracks.size())
        return;
    // A long press (Ctrl+click, Space) starts selecting with that track.
    if (longPress && !m_selecting)
        setSelecting(true);
    // After a long press has switched the mode on, this call ticks the pressed track instead of
    // playing it. In selection mode a long press toggles like a tap.
    tapTrack(ref);
}

void AlbumDetailScreen::tapTrack(int index)
{
    if (index < 0 || index >= m_tracks.size())
        return;
    if (m_selecting) {
        toggleSelected(m_tracks.at(index).id);
        return;
    }
    PlayerState *player = AppScope::current()->read<PlayerState>();
    // Queues the whole album and starts at the tapped track, so the tracks around it remain in the
    // queue.
    fireAndForget(PlayerScreen::playAndOpen(this, player->playQueue(m_tracks, pageTitle(), false, index)));
}

// Queueing finishes without suspending and leaves the user on this page; playing starts the
// working list from its first track and opens the player.
QCoro::Task<> AlbumDetailScreen::playSelected(bool enqueue)
{
    const QList<Track> tracks = workingList();
    if (tracks.isEmpty())
        co_return;
    PlayerState *player = AppScope::current()->read<PlayerState>();
    if (enqueue) {
        player->enqueueAll(tracks);
        SnackBarHost::showText(this, QStringLiteral("Queued %1 tracks").arg(tracks.size()));
        co_return;
    }
    const QString label = m_album ? m_album->title : kFallbackTitle;
    // playAndOpen keeps its own guard on this page.
    co_await PlayerScreen::playAndOpen(this, player->playQueue(tracks, label, false, 0));
}

// The list is copied when the run starts, so later changes to the selection do not affect it.
QCoro::Task<> AlbumDetailScreen::cacheSelected() { return cacheTracks(QPointer<AlbumDetailScreen>(this), workingList()); }

QCoro::Task<> AlbumDetailScreen::cacheTracks(QPointer<AlbumDetailScreen> self, QList<Track> tracks)
{
    // The state object is guarded as well, since it could be destroyed while a download is
    // awaited; the run then ends without a message.
    QPointer<OfflineState> offline(AppScope::current()->read<OfflineState>());
    int cached = 0;
    int failed = 0;
    // One after another; the run goes on when the page closes, and only the
    // message at the end needs the page.
    for (const Track &track : std::as_const(tracks)) {
        if (!offline)
            co_return;
        try {
            co_await offline->cacheTrack(track);
        } catch (...) {
            // The cache tells its failures in its status line; this one is counted below.
            logSetAside(lcCache, "Caching an album track");
        }
        // Checked again because the await above may have resumed after the state was destroyed.
        if (!offline)
            co_return;
        // The cache reports a failed download in its status line only: count
        // what it really holds as a full copy now.
        const std::optional<CacheEntry> entry = offline->smartCache().entry(track.id);
        // An entry of another kind counts as failed, just like no entry at all.
        if (entry && entry->kind == CacheKind::full)
            ++cached;
        else
            ++failed;
    }
    if (!Navigator::stillShown(self))
        co_return;
    // With ten tracks of which eight are held in full, this reads "Cached 8 tracks for offline (2
    // failed)".
    QString text = QStringLiteral("Cached %1 tracks for offline").arg(cached);
    if (failed > 0)
        text += QStringLiteral(" (%1 failed)").arg(failed);
    SnackBarHost::showText(self, text);
}
