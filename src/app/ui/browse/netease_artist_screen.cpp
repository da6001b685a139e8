/*
 * Shows one NetEase artist, fed by two chained requests: a name lookup that gives an artist id,
 * then that artist's tracks. reload() marks the page as loading and starts load(), which stores
 * its outcome in the members and calls showState() to turn them into a loading view, a message
 * with a retry button, or the song list. Each row carries the index of its track in m_tracks, so a
 * row and the play-all button both end in play() with that list and a start index. A generation
 * counter lets only the latest load change the page.
 */
#include "ui/browse/netease_artist_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/json.h"
#include "platform/log.h"
#include "state/player_state.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

const QString NetEaseArtistScreen::kNotFoundText = QStringLiteral("没有找到该歌手的可试听网易源");
const QString NetEaseArtistScreen::kRetryText = QStringLiteral("重试");
const QString NetEaseArtistScreen::kNoPlayableText = QStringLiteral("No playable result（网易源多数需 VIP / 无试听授权）");
const QString NetEaseArtistScreen::kBrandText = QStringLiteral("NetEase · 网易云");
const QString NetEaseArtistScreen::kPlayAllText = QStringLiteral("播放全部（网易）");

NetEaseArtistScreen::NetEaseArtistScreen(QString name, QWidget *parent) : CatalogPage(parent), m_name(std::move(name))
{
    setObjectName(QStringLiteral("neteaseArtistScreen"));
    setTitle(m_name);

    // The count of songs with the source at its right end.
    auto *countRow = new QWidget(headerWidget());
    countRow->setObjectName(QStringLiteral("neteaseCountRow"));
    auto *countLine = new QHBoxLayout(countRow);
    countLine->setContentsMargins(0, 0, 0, 0);
    m_count = new PlainLabel(countRow);
    m_count->setObjectName(QStringLiteral("neteaseSongCount"));
    m_count->setFont(PlayerStyle::font(14));
    // Wrapping also gives the header a height for its width, which the list
    // needs to place it.
    m_count->setWordWrap(true);
    m_brand = new PlainLabel(kBrandText, countRow);
    m_brand->setObjectName(QStringLiteral("neteaseBrand"));
    m_brand->setFont(PlayerStyle::font(12));
    // The count alone has a stretch factor, so it takes the spare width and pushes the brand to
    // the right edge.
    countLine->addWidget(m_count, 1);
    countLine->addWidget(m_brand);
    header()->addWidget(countRow);

    // The button sits in a row widget of its own, which showState() shows or hides as a whole.
    m_playAllRow = new QWidget(headerWidget());
    auto *playAllLine = new QVBoxLayout(m_playAllRow);
    playAllLine->setContentsMargins(0, 0, 0, 0);
    m_playAll = new BusyButton(BusyButton::Kind::Filled, m_playAllRow);
    m_playAll->setObjectName(QStringLiteral("neteasePlayAll"));
    m_playAll->setFocusPolicy(Qt::StrongFocus);
    m_playAll->setLeadingIcon(Icons::Play);
    m_playAll->setText(kPlayAllText);
    playAllLine->addWidget(m_playAll, 0, Qt::AlignLeft);
    header()->addWidget(m_playAllRow);

    m_noResult = new PlainLabel(kNoPlayableText, headerWidget());
    m_noResult->setObjectName(QStringLiteral("neteaseNoResult"));
    m_noResult->setWordWrap(true);
    m_noResult->setAlignment(Qt::AlignCenter);
    m_noResult->setFont(PlayerStyle::font(14));
    // The header's layout already puts its spacing above this label, so the margin adds only the
    // rest up to 32: a spacing of 12 would leave 20.
    m_noResult->setContentsMargins(0, 32 - header()->spacing(), 0, 0);
    header()->addWidget(m_noResult);

    // Inside the list's viewport a label would take the Text role; the inks
    // are set on WindowText.
    for (PlainLabel *label : {m_count, m_brand, m_noResult})
        label->setForegroundRole(QPalette::WindowText);

    // Tab: back, play all, then the songs.
    setTabOrder(backButton(), m_playAll);
    setTabOrder(m_playAll, list());

    // m_tracks is read at the click and passed by value, so a later reload that replaces the list
    // does not change the queue being started.
    connect(m_playAll, &QAbstractButton::clicked, this, [this]() { fireAndForget(play(m_tracks, 0)); });
    auto playRow = [this](int row) {
        // Rows that are not songs are passed over. For a song, ref leads back to its place in
        // m_tracks.
        if (!rows()->isValidRow(row) || rows()->at(row).kind != CatalogRow::Kind::Song)
            return;
        fireAndForget(play(m_tracks, rows()->at(row).ref));
    };
    connect(list(), &VirtualList::activated, this, playRow);
    connect(list(), &VirtualList::buttonClicked, this, [playRow](int row, int button) {
        if (button == CatalogRowPainter::Play)
            playRow(row);
    });

    // Has to come after the three labels are made, since it sets the ink of each.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    showLoading();
    // showLoading() above covers the time until the queued call runs; the guard keeps that call
    // from reaching a destroyed page.
    QPointer<NetEaseArtistScreen> self(this);
    // The first load runs after the page's first frame.
    QMetaObject::invokeMethod(
        this, [self]() {
            if (self)
                self->reload();
        },
        Qt::QueuedConnection);
}

NetEaseArtistScreen::~NetEaseArtistScreen() = default;

// Clears the outcome of the previous load first, so a retry shows the loading view and not the old
// message; m_tracks keeps its old songs until a load succeeds. Calls may overlap: when load 1
// returns after a second reload() has raised the number to 2, load() drops it.
void NetEaseArtistScreen::reload()
{
    m_loading = true;
    m_errorText.reset();
    m_notFound = false;
    showState();
    fireAndForget(load(QPointer<NetEaseArtistScreen>(this), ++m_generation));
}

// Static with a guarded pointer, because the page can be destroyed during either request. Results
// stay in locals, and the page is touched again only after the check behind the try block. It ends
// in an error text, in "not found" for an empty id, or in a new track list, which may be empty.
QCoro::Task<> NetEaseArtistScreen::load(QPointer<NetEaseArtistScreen> self, quint64 generation)
{
    if (!self)
        co_return;
    ApiClient *api = AppScope::current()->read<ApiClient>();
    // Copied before the first wait, after which self may be null.
    const QString name = self->m_name;
    QString artistId;
    QList<Track> tracks;
    std::optional<QString> error;
    try {
        ApiClient::Query lookup;
        lookup.append({QStringLiteral("name"), name});
        const JsonValue found = co_await api->get(QStringLiteral("/api/discover/netease-artist-lookup"), lookup);
        // Thrown inside the try block, so a lookup reply of the wrong shape ends as an error text
        // just like a failed request.
        if (!found.isMap())
            throw TypeError(QStringLiteral("The artist lookup reply is not an object"));
        const JsonValue id = found.toMap().value(QStringLiteral("artist_id"));
        // An absent id leaves artistId empty, which skips the second request and later counts as
        // not found.
        if (!Json::isAbsent(id))
            artistId = Json::textForm(id);
        if (!artistId.isEmpty()) {
            ApiClient::Query query;
            query.append({QStringLiteral("artist_id"), artistId});
            query.append({QStringLiteral("limit"), QStringLiteral("50")});
            const JsonValue reply = co_await api->get(QStringLiteral("/api/discover/netease-artist-tracks"), query);
            // A reply of another shape is no failure: it has no songs.
            if (reply.isMap()) {
                const JsonValue maps = reply.toMap().value(QStringLiteral("tracks"));
                if (maps.isArray())
                    tracks = playableTracksFromMaps(maps.toArray());
            }
        }
    } catch (...) {
        // Shown on the page with a retry.
        logSetAside(lcUi, "Loading a NetEase artist");
        // The text is made here because the exception is current only inside the handler.
        error = ::errorText(std::current_exception());
    }
    // After a newer reload() this load must not touch m_loading, which now belongs to the newer
    // one. The page is tested first, because the generation is read through the pointer.
    if (!Navigator::stillShown(self) || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    if (error) {
        self->m_errorText = error;
        self->m_notFound = false;
    } else if (artistId.isEmpty()) {
        self->m_notFound = true;
    } else {
        self->m_tracks = std::move(tracks);
    }
    self->showState();
}

// Turns the members into one view in a fixed order: loading wins over an error or "not found", and
// these win over the songs. Call it after changing any of them.
void NetEaseArtistScreen::showState()
{
    if (m_loading) {
        showLoading();
        return;
    }
    if (m_errorText || m_notFound) {
        // An error text that contains "404" is shown as "not found" too. m_errorText is read only
        // when m_notFound is false, and then the outer condition guarantees that it holds a text.
        const bool notFound = m_notFound || m_errorText->contains(QStringLiteral("404"));
        auto *retry = new BusyButton(BusyButton::Kind::Outlined);
        retry->setObjectName(QStringLiteral("neteaseRetry"));
        retry->setFocusPolicy(Qt::StrongFocus);
        retry->setLeadingIcon(Icons::Refresh);
        retry->setText(kRetryText);
        connect(retry, &QAbstractButton::clicked, this, [this]() { reload(); });
        showMessage(notFound ? kNotFoundText : *m_errorText, retry);
        return;
    }
    m_count->setText(QString::number(m_tracks.size()) + QStringLiteral(" 首热歌"));
    // Play all and the no-result note exclude each other: 0 tracks show the note, 1 or more the
    // button.
    m_playAllRow->setVisible(!m_tracks.isEmpty());
    m_noResult->setVisible(m_tracks.isEmpty());
    QList<CatalogRow> out;
    out.reserve(m_tracks.size());
    for (int i = 0; i < m_tracks.size(); ++i) {
        const Track &t = m_tracks.at(i);
        CatalogRow row;
        row.kind = CatalogRow::Kind::Song;
        row.title = t.title;
        row.subtitle = t.albumTitle.value_or(QString());
        // m_tracks is filled only from playableTracksFromMaps(), so every row can be marked
        // playable.
        row.playable = true;
        // Rows and m_tracks must change together, or a row would start another song.
        row.ref = i;
        out.append(row);
    }
    rows()->setRows(std::move(out));
    // The texts and the visible parts of the header have changed, so its layout is told that the
    // height may differ before the list is shown.
    headerWidget()->updateGeometry();
    showList();
}

// The list is taken by value because the coroutine keeps its parameters while it waits, when a
// caller's list could be gone. Starts count from 0, so 3 tracks accept 0 to 2.
QCoro::Task<> NetEaseArtistScreen::play(QList<Track> tracks, int start)
{
    if (tracks.isEmpty() || start < 0 || start >= tracks.size())
        co_return;
    PlayerState *player = AppScope::current()->read<PlayerState>();
    // Pushes the player at once, then tells a failed start in a snack bar
    // while this page is still there.
    co_await PlayerScreen::playAndOpen(this, player->playQueue(tracks, m_name, false, start));
}

// Runs once in the constructor and again at each restyle notice, so the inks follow the palette.
// The accent goes through legible() together with the page background it is drawn on.
void NetEaseArtistScreen::restyle()
{
    PlayerStyle::setInk(m_count, ClmColors::mutedInk());
    PlayerStyle::setInk(m_brand, ClmColors::legible(ClmColors::accent, ClmColors::bg));
    PlayerStyle::setInk(m_noResult, ClmColors::mutedInk());
}
