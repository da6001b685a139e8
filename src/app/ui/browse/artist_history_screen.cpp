/*
 * Shows one artist as a page, with a header above a list of albums, timeline entries and songs,
 * and plays what is chosen there. The constructor builds the widgets and starts the load; apply
 * stores the result in m_history, from which updateHeader and rebuildRows derive what is shown.
 * Rows point back into m_history by index, so a new history needs new rows. Playing goes through
 * play or playAlbum, and both raise a counter that makes an album fetch still under way give up.
 */
#include "ui/browse/artist_history_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/browse/artist_history_merge.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/path_segment.h"
#include "ui/browse/song_selection.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/song_select.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
using Merge = ArtistHistoryMerge;
using Kind = CatalogRow::Kind;

QString key(const char *name) { return QString::fromLatin1(name); }

// The picture's stand-in: a rounded square with the name's first letter.
class LetterTile : public PlainLabel {
public:
    explicit LetterTile(QWidget *parent = nullptr) : PlainLabel(parent)
    {
        setObjectName(QStringLiteral("pictureLetter"));
        setAlignment(Qt::AlignCenter);
        setFont(PlayerStyle::font(34, QFont::Bold));
        restyle();
        Restyle::follow(this, [this]() { restyle(); });
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The painter has its own block so that it has ended before the label paints its text:
            // Qt allows one active painter at a time on a widget.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(Painting::roundedRect(QRectF(rect()), 16), Painting::withAlpha(ClmColors::accent, 0.18));
        }
        PlainLabel::paintEvent(event);
    }

private:
    void restyle()
    {
        // The ink is set on the label and has to be renewed at each restyle, while the tile's fill
        // reads its colour when painting and needs just the update.
        PlayerStyle::setInk(this, ClmColors::fg);
        update();
    }
};

} // namespace

ArtistHistoryScreen::ArtistHistoryScreen(QString name, std::optional<QString> mbid, std::optional<QString> jamendoArtistId, QWidget *parent)
    : CatalogPage(parent), m_name(std::move(name)), m_mbid(std::move(mbid)), m_jamendoArtistId(std::move(jamendoArtistId))
{
    setObjectName(QStringLiteral("artistHistoryScreen"));
    // The selection gets the song list through a callback, so it sees the list that apply has
    // stored last. The spelled-out return type matters: without it the lambda would return a copy
    // of the list.
    m_selection = new SongSelection(
        this, [this]() -> const QList<Track> & { return m_history.tracks; },
        [this](QList<Track> tracks) { fireAndForget(play(std::move(tracks))); });
    setTitle(m_name);

    m_playAllIcon = new ClmButton(Icons::PlayCircle, this);
    m_playAllIcon->setObjectName(QStringLiteral("playAllIcon"));
    m_playAllIcon->setFocusPolicy(Qt::StrongFocus);
    m_playAllIcon->setGlyphSize(28);
    titleActions()->addWidget(m_playAllIcon);

    QWidget *head = headerWidget();
    auto *top = new QHBoxLayout();
    top->setSpacing(16);
    m_picture = new NetworkImage(head);
    m_picture->setObjectName(QStringLiteral("artistPicture"));
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    m_picture->setRadius(16);
    m_picture->setDecodeMaxSide(kPictureSize * 3);
    m_letter = new LetterTile();
    m_picture->setFallback(m_letter);
    top->addWidget(m_picture, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addStretch(1);
    m_nameLabel = new PlainLabel(head);
    m_nameLabel->setObjectName(QStringLiteral("artistName"));
    m_nameLabel->setWordWrap(true);
    m_nameLabel->setMaxLines(2);
    m_nameLabel->setFont(PlayerStyle::font(22, QFont::Bold));
    texts->addWidget(m_nameLabel);
    m_summary = makeMutedLine(head);
    m_summary->setObjectName(QStringLiteral("artistSummary"));
    texts->addWidget(m_summary);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    header()->addLayout(top);

    m_bioHeading = new PlainLabel(head);
    m_bioHeading->setObjectName(QStringLiteral("bioHeading"));
    m_bioHeading->hide();
    header()->addWidget(m_bioHeading);
    m_bio = new PlainLabel(head);
    m_bio->setObjectName(QStringLiteral("bioText"));
    m_bio->setWordWrap(true);
    m_bio->setFont(PlayerStyle::font(14));
    m_bio->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bio->hide();
    header()->addWidget(m_bio);

    m_errorLine = makeErrorLine(head);
    header()->addWidget(m_errorLine);

    m_playAll = new BusyButton(BusyButton::Kind::Filled, head);
    m_playAll->setObjectName(QStringLiteral("playAllButton"));
    m_playAll->setLeadingIcon(Icons::Play);
    header()->addWidget(m_playAll, 0, Qt::AlignLeft);

    // Tab runs through the title bar, the header's button, then the list.
    setTabChain({m_playAllIcon}, {m_playAll});

    QPointer<ArtistHistoryScreen> self(this);
    // Both buttons share this handler. play takes its list by value, so what it was given stays
    // the same if the page's history is replaced later.
    const auto playAll = [self]() {
        if (self)
            fireAndForget(self->play(self->m_history.tracks));
    };
    connect(m_playAllIcon, &QAbstractButton::clicked, this, playAll);
    connect(m_playAll, &QAbstractButton::clicked, this, playAll);
    connect(list(), &VirtualList::activated, this, &ArtistHistoryScreen::onActivated);
    connect(list(), &VirtualList::longPressed, m_selection, &SongSelection::toggleRow);
    connect(list(), &VirtualList::buttonClicked, this, &ArtistHistoryScreen::onButton);

    updateHeader();
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    // A QCoro task runs at once up to its first wait, so the load is started last, when the
    // widgets it touches exist.
    fireAndForget(load());
}

ArtistHistoryScreen::~ArtistHistoryScreen() = default;

// Trimming first keeps a leading space from being taken as the initial.
QString ArtistHistoryScreen::initialOf(const QString &name) { return CatalogRow::initial(name.trimmed()); }

QString ArtistHistoryScreen::errorText() const { return m_errorLine->text(); }

// Null when there is no toolbar or when it is of another type.
SongSelectToolbar *ArtistHistoryScreen::selectionToolbar() const { return qobject_cast<SongSelectToolbar *>(toolbar()); }

const QSet<qint64> &ArtistHistoryScreen::selectedIds() const { return m_selection->ids(); }

QString ArtistHistoryScreen::albumTitle(const JsonMap &album)
{
    // A missing, null or empty title falls back to "Album", so rows and play labels have a name to
    // show.
    return Merge::nonEmptyText(album.value(key("title"))).value_or(QStringLiteral("Album"));
}

// --- loading ---

QCoro::Task<> ArtistHistoryScreen::load()
{
    // The page can be destroyed during the wait. After it, members are reached through self, and
    // only once stillShown has agreed.
    QPointer<ArtistHistoryScreen> self(this);
    m_loading = true;
    m_error.reset();
    m_nothingFound = false;
    showLoading();
    // Arguments are made before the wait: GCC 12 may destroy temporaries of
    // an awaited call twice.
    QPointer<ApiClient> api(apiClient());
    // The loader asks this before each step too, so closing the page also spares the requests not
    // yet made.
    std::function<bool()> stillWanted = [self]() { return Navigator::stillShown(self); };
    try {
        ArtistHistory found = co_await ArtistHistoryLoader::load(api, m_name, m_mbid, m_jamendoArtistId, stillWanted);
        // A page that was closed meanwhile takes nothing.
        if (!Navigator::stillShown(self))
            co_return;
        self->apply(std::move(found));
    } catch (...) {
        logSetAside(lcUi(), "loading an artist's page");
        if (!Navigator::stillShown(self))
            co_return;
        // Failed requests are already passed over inside the loader, so what arrives here is
        // another kind of exception. m_loading is cleared first, since restyle leaves the rows
        // alone while it is set.
        self->m_loading = false;
        self->m_error = formatApiError(std::current_exception());
        self->showList();
        self->updateHeader();
        self->rebuildRows();
    }
}

void ArtistHistoryScreen::apply(ArtistHistory history)
{
    // The history goes in before the selection is reset, because the selection reads its songs
    // from there, and both come before rebuildRows, which asks the selection for each song's row.
    m_history = std::move(history);
    m_selection->reset();
    m_loading = false;
    // Songs, albums and a biography count as a find. A history with just a timeline gets the empty
    // message, yet its timeline rows are still built.
    m_nothingFound = m_history.isEmpty();
    m_error = m_nothingFound ? std::optional<QString>(strings().t(QStringLiteral("artists.empty"))) : std::nullopt;
    showList();
    updateHeader();
    rebuildRows();
    m_selection->update();
    Q_EMIT loaded();
}

// --- the view ---

void ArtistHistoryScreen::restyle()
{
    const AppStrings s = strings();
    const QString playAllText = s.t(QStringLiteral("artist.play_all_songs"));
    m_playAllIcon->setToolTip(playAllText);
    m_playAllIcon->setAccessibleName(playAllText);
    m_playAllIcon->setColor(ClmColors::legible(ClmColors::accent, ClmColors::bg));
    m_playAll->setText(playAllText);
    m_bioHeading->setText(s.t(QStringLiteral("artist.ai_bio")));
    // The text is set before the font, which is chosen to suit that text.
    m_bioHeading->setFont(PlayerStyle::display(18, m_bioHeading->text()));
    PlayerStyle::setInk(m_bioHeading, ClmColors::fg);
    PlayerStyle::setInk(m_nameLabel, ClmColors::fg);
    PlayerStyle::setInk(m_bio, ClmColors::fg);
    // m_error holds finished text, so the nothing-found message is fetched again along with the
    // other strings. A message made from an exception stays as it was.
    if (m_nothingFound)
        m_error = s.t(QStringLiteral("artists.empty"));
    updateHeader();
    // During a load there are no results to list, and rebuilding would put up a lone songs
    // heading.
    if (!m_loading)
        rebuildRows();
}

void ArtistHistoryScreen::updateHeader()
{
    const AppStrings s = strings();
    const ArtistHistory &h = m_history;
    ApiClient *api = apiClient();
    // Completing the picture's address takes the client, so without one the URL is empty.
    m_picture->setUrl(api ? abs(*api, h.imageUrl) : QString());
    m_letter->setText(initialOf(m_name));
    m_nameLabel->setText(m_name);

    // The parts appear in a fixed order: history, country, songs, albums. With country PT, 12
    // songs and no albums the line has three parts, since the song count is shown even at zero but
    // the album count is not.
    QStringList parts{s.t(QStringLiteral("artist.history"))};
    if (h.country && !h.country->isEmpty())
        parts.append(*h.country);
    parts.append(QString::number(h.tracks.size()) + QLatin1Char(' ') + s.t(QStringLiteral("search.songs")));
    if (!h.albums.isEmpty())
        parts.append(QString::number(h.albums.size()) + QLatin1Char(' ') + s.t(QStringLiteral("search.albums")));
    m_summary->setText(parts.join(QStringLiteral(" · ")));

    const bool hasBio = h.aiBlurb && !h.aiBlurb->isEmpty();
    m_bio->setText(hasBio ? *h.aiBlurb : QString());
    m_bioHeading->setVisible(hasBio);
    m_bio->setVisible(hasBio);

    setErrorLine(m_errorLine, m_error.value_or(QString()));
    const bool canPlay = !h.tracks.isEmpty();
    // Both play buttons depend on the songs alone; an artist with albums but no songs leaves them
    // disabled.
    m_playAllIcon->setEnabled(canPlay);
    m_playAll->setEnabled(canPlay);
}

// Builds the whole list anew from m_history. A row's ref is an index within its own section, not a
// row number: with two albums and no timeline, the rows are heading, two albums, heading, so the
// first song is row 4 with ref 0.
void ArtistHistoryScreen::rebuildRows()
{
    const AppStrings s = strings();
    const ArtistHistory &h = m_history;
    QList<CatalogRow> out;
    if (!h.albums.isEmpty()) {
        out.append(CatalogRow::heading(s.t(QStringLiteral("search.albums"))));
        const QString tracksWord = s.t(QStringLiteral("common.tracks"));
        for (int i = 0; i < h.albums.size(); ++i) {
            const JsonMap &album = h.albums.at(i);
            CatalogRow row;
            row.kind = Kind::Album;
            row.title = albumTitle(album);
            // The count may come as a number or as text, and Merge::text reads both. An absent
            // count shows as 0.
            row.subtitle = Merge::text(album.value(key("track_count"))).value_or(QStringLiteral("0")) + QLatin1Char(' ') + tracksWord;
            row.action = s.t(QStringLiteral("common.play"));
            row.ref = i;
            out.append(row);
        }
    }
    if (!h.timeline.isEmpty()) {
        out.append(CatalogRow::heading(s.t(QStringLiteral("artist.history"))));
        // At most kTimelineRows entries are listed. The explicit int is needed because Qt 6 sizes
        // are of a wider type than the constant's use here.
        const int shown = qMin<int>(kTimelineRows, h.timeline.size());
        for (int i = 0; i < shown; ++i) {
            const JsonMap &entry = h.timeline.at(i);
            // The title is read only when the label is absent or null; a label that is present but
            // empty is kept.
            std::optional<QString> title = Merge::text(entry.value(key("label")));
            if (!title)
                title = Merge::text(entry.value(key("title")));
            CatalogRow row;
            row.kind = Kind::Timeline;
            row.title = title.value_or(QString());
            row.subtitle = Merge::text(entry.value(key("date"))).value_or(QString());
            row.ref = i;
            out.append(row);
        }
    }
    // This heading is added even when there are no songs, unlike the two above.
    out.append(CatalogRow::heading(s.t(QStringLiteral("search.songs"))));
    for (int i = 0; i < h.tracks.size(); ++i) {
        const Track &track = h.tracks.at(i);
        CatalogRow row = m_selection->songRow(track, i);
        // The artist is known from the page, so the album title tells more; the artist's name
        // stands in when there is none.
        row.subtitle = track.albumTitle && !track.albumTitle->isEmpty() ? *track.albumTitle : track.artistName;
        out.append(row);
    }
    rows()->setRows(std::move(out));
}

// --- selection ---

void ArtistHistoryScreen::queueSelection() { m_selection->queue(); }

// --- the list's rows ---

void ArtistHistoryScreen::onActivated(int row)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &c = rows()->at(row);
    // The kind decides which list ref points into, and the range is checked against that list
    // before use. Headings and timeline rows match neither branch, so activating them does
    // nothing.
    if (c.kind == Kind::Album && c.ref >= 0 && c.ref < m_history.albums.size()) {
        fireAndForget(playAlbum(m_history.albums.at(c.ref)));
    } else if (c.kind == Kind::Song && c.ref >= 0 && c.ref < m_history.tracks.size()) {
        // With nothing selected a tap plays; while selecting, it selects.
        if (m_selection->isEmpty())
            playFrom(c.ref);
        else
            m_selection->toggle(c.ref);
    }
}

void ArtistHistoryScreen::onButton(int row, int button)
{
    if (!rows()->isValidRow(row))
        return;
    const CatalogRow &c = rows()->at(row);
    if (c.kind == Kind::Album && button == CatalogRowPainter::Play && c.ref >= 0 && c.ref < m_history.albums.size()) {
        fireAndForget(playAlbum(m_history.albums.at(c.ref)));
    } else if (c.kind == Kind::Song && c.ref >= 0 && c.ref < m_history.tracks.size()) {
        // The row's play button plays even while songs are selected, whereas a tap on the row
        // would then toggle it.
        if (button == CatalogRowPainter::Check)
            m_selection->toggle(c.ref);
        else if (button == CatalogRowPainter::Play)
            playFrom(c.ref);
    }
}

// The whole list is handed over, not just the one song: choosing the third of 10 songs passes all
// 10 with start 2.
void ArtistHistoryScreen::playFrom(int index) { fireAndForget(play(m_history.tracks, std::nullopt, index)); }

// --- playing ---

quint64 ArtistHistoryScreen::newAlbumChoice()
{
    // The busy line shows only an album's fetch.
    setBusy(false);
    // Each choice gets a new number, and a fetch holding an older one is stale. If album A got 7
    // and album B then got 8, A's reply finds 7 against 8 and is dropped.
    return ++m_albumGeneration;
}

QCoro::Task<> ArtistHistoryScreen::play(QList<Track> tracks, std::optional<QString> label, int start)
{
    // Each start of playback counts as a new choice, so a song or the whole list also overrides an
    // album still being fetched.
    newAlbumChoice();
    return playTracks(std::move(tracks), label.value_or(m_name), start);
}

// The album is taken by value, so it stays valid across the wait even if m_history is replaced
// meanwhile.
QCoro::Task<> ArtistHistoryScreen::playAlbum(JsonMap album)
{
    // Only the choice made last plays (this album, another, a song or all).
    const quint64 generation = newAlbumChoice();
    const QString title = albumTitle(album);
    // Songs the album brings along play without a request.
    const QList<Track> own = Merge::tracksOf(album.value(key("tracks")));
    if (!own.isEmpty()) {
        const std::optional<QString> label = m_name + QStringLiteral(" · ") + title;
        co_await play(own, label);
        co_return;
    }

    QString path;
    const JsonValue id = album.value(key("id"));
    // A positive number is an id of the backend's own albums: 42 leads to /api/albums/42.
    // Otherwise jamendo_album_id is used, or the id as text when that is absent, so an id of "abc"
    // leads to /api/discover/jamendo/album/abc.
    if (Json::isNumber(id) && id.toDouble() > 0) {
        const qint64 number = id.isInteger() ? id.toInteger() : qint64(id.toDouble());
        path = QStringLiteral("/api/albums/") + QString::number(number);
    } else {
        std::optional<QString> jamendoId = Merge::text(album.value(key("jamendo_album_id")));
        if (!jamendoId)
            jamendoId = Merge::text(id);
        // Without a usable id there is nothing to ask for, and the choice ends quietly. An earlier
        // fetch has been overridden all the same.
        const std::optional<QString> segment = jamendoId ? pathSegment(*jamendoId) : std::nullopt;
        if (!segment)
            co_return;
        path = QStringLiteral("/api/discover/jamendo/album/") + *segment;
    }

    QPointer<ArtistHistoryScreen> self(this);
    QPointer<ApiClient> api(apiClient());
    if (!api)
        co_return;
    // Switched on only after the early returns above, none of which would switch it off again.
    setBusy(true);
    QList<Track> tracks;
    try {
        const JsonValue reply = co_await api->get(path);
        tracks = Merge::tracksOf(reply.toMap().value(key("tracks")));
    } catch (...) {
        const QString message = formatApiError(std::current_exception());
        // Only the latest choice may clear the busy line and show a message, because the line may
        // by now belong to a newer album's fetch. A stale failure is just logged.
        if (Navigator::stillShown(self) && generation == self->m_albumGeneration) {
            self->setBusy(false);
            SnackBarHost::showText(self, message);
        } else {
            logSetAside(lcUi(), "loading an album the page no longer waits for");
        }
        co_return;
    }
    // The page is checked before its counter is read. This must happen before play, which raises
    // the counter itself and would make the comparison fail.
    if (!Navigator::stillShown(self) || generation != self->m_albumGeneration)
        co_return;
    self->setBusy(false);
    const std::optional<QString> label = title;
    co_await self->play(std::move(tracks), label);
}
