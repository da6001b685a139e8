/*
 * Shows the signed-in user's favourites, playlists and albums on three tabs, with actions to play,
 * select, add and remove. reload() fetches the three lists, stores them in m_data and has
 * fillLists() turn them into rows; sync() then picks the sign-in gate, the spinner or the tabs.
 * Clicks come back as row numbers that index straight into m_data, so rows and data must keep the
 * same order. The ticked favourites live in m_selected as track ids, and the row ticks and the
 * selection toolbar are derived from it. Work that waits on the backend checks afterwards that the
 * screen is still there.
 */
#include "ui/library/library_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/history_screen.h"
#include "ui/library/library_lists.h"
#include "ui/library/playlist_ops.h"
#include "ui/player/pending_page.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/song_select.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// These are heights of whole rows. The painter takes 3 pixels off the top and bottom, so 68 leaves
// a card of 62 and 76 leaves one of 70, around buttons of 40 and an album cover of 48.
constexpr int kFavoriteRowHeight = 68;
constexpr int kPlaylistRowHeight = 68;
constexpr int kAlbumRowHeight = 76;

BusyButton *makeButton(QWidget *parent, const char *name, BusyButton::Kind kind, Icons::Name icon)
{
    auto *button = new BusyButton(kind, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setLeadingIcon(icon);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The album's first character ("A" for an empty title).
QString letterOf(const QString &title)
{
    if (title.isEmpty())
        return QStringLiteral("A");
    // QString counts UTF-16 units, and a character such as an emoji takes two. Cutting after one
    // would leave half a character, so a leading high surrogate brings its partner along: "Mix"
    // gives "M", a title that starts with an emoji gives the whole emoji.
    return title.left(title.at(0).isHighSurrogate() && title.size() > 1 ? 2 : 1);
}

// A query of one flag set to "true" (built outside the coroutines: GCC 12
// mishandles a string literal's initializer inside a coroutine's await).
ApiClient::Query flagQuery(const char *name) { return {{QString::fromLatin1(name), QStringLiteral("true")}}; }

// Missing tracks mean no favourites, while a reply or a track list of the wrong type throws, which
// load() catches. Single entries that are not maps are skipped, so one bad entry doesn't cost the
// rest of the list.
QList<Track> readFavorites(const JsonValue &reply)
{
    if (!reply.isMap())
        throw TypeError(QStringLiteral("The favourites are not a map"));
    const JsonValue tracks = reply.toMap().value(QLatin1String("tracks"));
    QList<Track> out;
    if (Json::isAbsent(tracks))
        return out;
    if (!tracks.isArray())
        throw TypeError(QStringLiteral("The favourites' tracks are not a list"));
    for (const JsonValue &value : tracks.toArray()) {
        if (value.isMap())
            out.append(Track::fromJson(value.toMap()));
    }
    return out;
}
} // namespace

LibraryScreen::Hooks &LibraryScreen::hooks()
{
    // One set for the whole program, made on first use. It is handed out by reference, so what a
    // caller sets here holds for each library screen.
    static Hooks hooks;
    return hooks;
}

LibraryScreen::LibraryScreen(QWidget *parent) : TabPage(QStringLiteral("library.title"), QStringLiteral("library.subtitle"), parent)
{
    setObjectName(QStringLiteral("LibraryScreen"));
    m_api = scopedState<ApiClient>("the library's backend client");
    // Only a change between signed in and signed out starts a load. reload() notes the new state
    // before it first waits, so a second notice of the same change does nothing.
    watchedState<AuthState>(
        this,
        [this]() {
            // Signing in or out reads the lists again at once.
            if (signedIn() != m_wasSignedIn)
                fireAndForget(reload());
        },
        "the library's account");

    QVBoxLayout *column = body();
    column->setSpacing(12);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("libraryButtons"));
    auto *wrap = new FlowLayout(buttons, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    m_offline = makeButton(buttons, "offlineButton", BusyButton::Kind::Outlined, Icons::Download);
    m_history = makeButton(buttons, "historyButton", BusyButton::Kind::Outlined, Icons::History);
    m_newPlaylist = makeButton(buttons, "newPlaylistButton", BusyButton::Kind::Outlined, Icons::Add);
    m_refresh = makeButton(buttons, "refreshButton", BusyButton::Kind::Outlined, Icons::Refresh);
    for (BusyButton *b : {m_offline, m_history, m_newPlaylist, m_refresh})
        wrap->addWidget(b);
    column->addWidget(buttons);
    connect(m_offline, &QAbstractButton::clicked, this, [this]() { openOffline(); });
    connect(m_history, &QAbstractButton::clicked, this, [this]() { openHistory(); });
    connect(m_newPlaylist, &QAbstractButton::clicked, this, [this]() { fireAndForget(PlaylistOps::create(this)); });
    connect(m_refresh, &QAbstractButton::clicked, this, [this]() { fireAndForget(reload()); });

    m_tabBar = new LibraryTabBar(this);
    column->addWidget(m_tabBar);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("libraryBody"));
    m_signInGate = new EmptyGate(m_body);
    m_spinner = new QWidget(m_body);
    m_spinner->setObjectName(QStringLiteral("librarySpinner"));
    auto *spin = new QVBoxLayout(m_spinner);
    spin->addStretch(1);
    spin->addWidget(new ProgressRing(m_spinner), 0, Qt::AlignHCenter);
    spin->addStretch(1);
    m_tabs = new QStackedWidget(m_body);
    m_tabs->setObjectName(QStringLiteral("libraryTabsBody"));
    // The order must match the Tab enum, the tab bar's labels and the stack below, since one
    // number picks the page in each of them.
    m_pages = {new LibraryListPage(kFavoriteRowHeight, m_tabs), new LibraryListPage(kPlaylistRowHeight, m_tabs),
               new LibraryListPage(kAlbumRowHeight, m_tabs)};
    for (LibraryListPage *p : std::as_const(m_pages))
        m_tabs->addWidget(p);
    m_body->addWidget(m_signInGate);
    m_body->addWidget(m_spinner);
    m_body->addWidget(m_tabs);
    column->addWidget(m_body, 1);
    // No first call is needed: the tab bar starts at 0, and a QStackedWidget shows the first page
    // added to it.
    connect(m_tabBar, &LibraryTabBar::currentChanged, m_tabs, &QStackedWidget::setCurrentIndex);

    // The wiring has to come before restyle(), which sets texts on the buttons made there and
    // looks one of them up by name.
    wireFavorites();
    wirePlaylists();
    wireAlbums();

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    m_wasSignedIn = signedIn();
    sync();
    fireAndForget(reload());
}

LibraryScreen::~LibraryScreen() = default;

// Without a client the user counts as signed out, so the gate shows and no request is made.
bool LibraryScreen::signedIn() const { return m_api && m_api->signedIn(); }

LibraryListPage *LibraryScreen::page(Tab tab) const { return m_pages.value(int(tab)); }

QWidget *LibraryScreen::currentBody() const { return m_body->currentWidget(); }

void LibraryScreen::wireFavorites()
{
    LibraryListPage *favorites = m_pages.at(FavoritesTab);
    m_favoritesHeader = new QWidget();
    m_favoritesHeader->setObjectName(QStringLiteral("favoritesHeader"));
    auto *column = new QVBoxLayout(m_favoritesHeader);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto *actions = new QWidget(m_favoritesHeader);
    auto *wrap = new FlowLayout(actions, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    m_playAll = makeButton(actions, "playAllButton", BusyButton::Kind::Filled, Icons::Play);
    m_addToPlaylist = makeButton(actions, "addToPlaylistButton", BusyButton::Kind::Outlined, Icons::Add);
    wrap->addWidget(m_playAll);
    wrap->addWidget(m_addToPlaylist);
    column->addWidget(actions);
    // Left empty here. updateToolbar() puts a new selection toolbar into this slot each time the
    // selection or the lists change.
    m_toolbarSlot = new QVBoxLayout();
    m_toolbarSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_toolbarSlot);
    favorites->list()->setHeader(m_favoritesHeader);

    connect(m_playAll, &QAbstractButton::clicked, this,
            [this]() { fireAndForget(playTracks(m_data.favorites, strings().t(QStringLiteral("library.favorites")))); });
    connect(m_addToPlaylist, &QAbstractButton::clicked, this, [this]() {
        if (!m_selected.isEmpty())
            fireAndForget(PlaylistOps::addTracks(this, m_selected));
    });
    VirtualList *list = favorites->list();
    connect(list, &VirtualList::activated, this, [this](int row) { tapFavorite(row); });
    // A long press starts a selection. Once something is ticked, plain taps tick and untick as
    // well, as tapFavorite() decides.
    connect(list, &VirtualList::longPressed, this, [this](int row) {
        if (row >= 0 && row < m_data.favorites.size())
            toggleSelected(m_data.favorites.at(row).id);
    });
    connect(list, &VirtualList::buttonClicked, this, [this](int row, int button) {
        if (row < 0 || row >= m_data.favorites.size())
            return;
        // The id is taken now because a reload can replace the list while the removal is still
        // waiting; the row number would then point to another track.
        const qint64 id = m_data.favorites.at(row).id;
        switch (button) {
        case LibraryRowPainter::Check: toggleSelected(id); break;
        case LibraryRowPainter::Heart: fireAndForget(unfavorite(id)); break;
        // Plays the whole list from this row on, whatever is ticked.
        case LibraryRowPainter::Play:
            fireAndForget(playTracks(m_data.favorites, strings().t(QStringLiteral("library.favorites")), row));
            break;
        default: break;
        }
    });
}

void LibraryScreen::wirePlaylists()
{
    LibraryListPage *playlists = m_pages.at(PlaylistsTab);
    // Starts without a parent, and addAction() gives it to the gate. No member keeps it: restyle()
    // finds it by this object name, so the two strings must agree.
    auto *create = makeButton(nullptr, "createPlaylistButton", BusyButton::Kind::Filled, Icons::Add);
    playlists->gate()->addAction(create);
    connect(create, &QAbstractButton::clicked, this, [this]() { fireAndForget(PlaylistOps::create(this)); });
    VirtualList *list = playlists->list();
    // Hands out a copy of the playlist, or nothing for a row beyond the list, so both handlers
    // below share one range check.
    auto at = [this](int row) -> std::optional<PlaylistSummary> {
        if (row < 0 || row >= m_data.playlists.size())
            return std::nullopt;
        return m_data.playlists.at(row);
    };
    connect(list, &VirtualList::activated, this, [this, at](int row) {
        if (const auto p = at(row))
            fireAndForget(PlaylistOps::play(this, *p));
    });
    connect(list, &VirtualList::buttonClicked, this, [this, at](int row, int button) {
        const auto p = at(row);
        if (!p)
            return;
        if (button == LibraryRowPainter::Menu)
            fireAndForget(PlaylistOps::openMenu(this, *p));
        else if (button == LibraryRowPainter::Play)
            fireAndForget(PlaylistOps::play(this, *p));
    });
}

void LibraryScreen::wireAlbums()
{
    VirtualList *list = m_pages.at(AlbumsTab)->list();
    auto open = [this](int row) {
        if (row < 0 || row >= m_data.albums.size())
            return;
        const Album &album = m_data.albums.at(row);
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new AlbumDetailScreen(album.id, album.title)));
    };
    connect(list, &VirtualList::activated, this, open);
    connect(list, &VirtualList::buttonClicked, this, [this](int row, int button) {
        if (button == LibraryRowPainter::Play && row >= 0 && row < m_data.albums.size())
            fireAndForget(playAlbum(m_data.albums.at(row)));
    });
}

// Works from its arguments alone and touches no member of the screen. The requests run one after
// another, each in its own try block: if one fails, that is logged, its list stays empty and the
// next request is still made. Signed out, it returns empty lists without asking the backend.
QCoro::Task<LibraryData> LibraryScreen::load(ApiClient *api, bool signedIn)
{
    LibraryData data;
    if (!signedIn || !api)
        co_return data;
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/albums"), flagQuery("mine"));
        if (!reply.isArray())
            throw TypeError(QStringLiteral("The albums are not a list"));
        // Collected aside and stored only when complete. One entry that is not a map throws, and
        // the albums then stay empty instead of half filled.
        QList<Album> albums;
        for (const JsonValue &value : reply.toArray()) {
            if (!value.isMap())
                throw TypeError(QStringLiteral("An album is not a map"));
            albums.append(Album::fromJson(value.toMap()));
        }
        data.albums = albums;
    } catch (...) {
        logSetAside(lcUi(), "loading the library's albums");
    }
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/favorites"));
        data.favorites = readFavorites(reply);
    } catch (...) {
        logSetAside(lcUi(), "loading the library's favourites");
    }
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/playlists"), flagQuery("lite"));
        if (!reply.isArray())
            throw TypeError(QStringLiteral("The playlists are not a list"));
        // Built aside like the albums, so an exception partway through leaves no partial list in
        // the result.
        QList<PlaylistSummary> playlists;
        for (const JsonValue &value : reply.toArray())
            playlists.append(PlaylistSummary::fromJson(value));
        data.playlists = playlists;
    } catch (...) {
        logSetAside(lcUi(), "loading the library's playlists");
    }
    co_return data;
}

// Drops the selection, shows the spinner and loads the lists anew. Calls can overlap, and only the
// newest may store its result. If a second call starts while the first waits, m_generation goes
// from 1 to 2; the first then finds its own 1 out of date and leaves m_data and the spinner to the
// second.
QCoro::Task<> LibraryScreen::reload()
{
    QPointer<LibraryScreen> self(this);
    const bool in = signedIn();
    m_wasSignedIn = in;
    const quint64 generation = ++m_generation;
    // Each load gets its own completer, and m_dataFuture refers to the latest. A caller of
    // currentData() thus waits for the load that was running when it asked.
    Completer<LibraryData> done;
    m_dataFuture = done;
    m_loading = true;
    m_selected.clear();
    sync();
    const LibraryData data = co_await load(m_api.data(), in);
    // Completed before the checks below, so those waiting on this load get their answer even if
    // the screen has gone or a newer load has begun.
    done.complete(data);
    // `self` must be tested first: with the screen gone, m_generation may no longer be read.
    if (!self || generation != m_generation)
        co_return;
    m_data = data;
    m_loading = false;
    // m_data has to be in place by now, as the rows and the toolbar's counts are taken from it.
    fillLists();
    updateToolbar();
    sync();
}

QCoro::Task<LibraryData> LibraryScreen::currentData()
{
    // The copy keeps this caller tied to one load, even if reload() puts a new completer into the
    // member during the wait.
    const Completer<LibraryData> future = m_dataFuture;
    co_return co_await future.future();
}

void LibraryScreen::sync()
{
    const bool in = signedIn();
    m_newPlaylist->setVisible(in);
    m_refresh->setVisible(in);
    m_tabBar->setVisible(in);
    // Being signed out wins over loading, so the gate shows even while a load runs. The cast gives
    // the branches a common pointer type.
    QWidget *shown = !in ? m_signInGate : m_loading ? m_spinner : static_cast<QWidget *>(m_tabs);
    m_body->setCurrentWidget(shown);
}

// Rebuilds the rows of the three lists from m_data, one row per item and in the same order,
// because the click handlers use the row number as an index. It also runs from restyle(), so the
// ticks are read back from m_selected and survive a change of theme or texts.
void LibraryScreen::fillLists()
{
    const AppStrings s = strings();
    const QString base = m_api ? m_api->base() : QString();
    const QString tracksWord = s.t(QStringLiteral("common.tracks"));

    QList<LibraryRow> favorites;
    for (const Track &t : std::as_const(m_data.favorites)) {
        LibraryRow row;
        row.kind = LibraryRow::Kind::Favorite;
        row.title = t.title;
        row.subtitle = t.artistName;
        row.cover = absMedia(base, t.coverUrl);
        row.selected = m_selected.contains(t.id);
        favorites.append(row);
    }
    m_pages.at(FavoritesTab)->setRows(favorites);

    QList<LibraryRow> playlists;
    for (const PlaylistSummary &p : std::as_const(m_data.playlists)) {
        LibraryRow row;
        row.kind = LibraryRow::Kind::Playlist;
        row.title = p.title;
        // With 12 tracks and the word "tracks" this reads "12 tracks". No cover or letter is set,
        // as the painter draws a fixed mark for playlists.
        row.subtitle = QString::number(p.trackCount) + QLatin1Char(' ') + tracksWord;
        playlists.append(row);
    }
    m_pages.at(PlaylistsTab)->setRows(playlists);

    QList<LibraryRow> albums;
    for (const Album &a : std::as_const(m_data.albums)) {
        LibraryRow row;
        row.kind = LibraryRow::Kind::Album;
        row.title = a.title;
        row.subtitle = QString::number(a.trackCount) + QLatin1Char(' ') + tracksWord + QStringLiteral(" \u00B7 @") + a.ownerUsername;
        row.cover = absMedia(base, a.coverUrl);
        // Seen only while the album's cover has no image to show.
        row.letter = letterOf(a.title);
        albums.append(row);
    }
    m_pages.at(AlbumsTab)->setRows(albums);
    relabelActions();
}

void LibraryScreen::toggleSelected(qint64 trackId)
{
    // removeOne() reports whether the id was there, so one call both tests and unticks. New ids go
    // to the end, which keeps the order of picking: toggling 5 in [5, 9] gives [9], and toggling
    // it again gives [9, 5].
    if (!m_selected.removeOne(trackId))
        m_selected.append(trackId);
    applySelection();
}

// Brings the row ticks and the toolbar into line with m_selected, so it must follow each change
// made to that list by hand. It sets single ticks instead of calling fillLists(), which would
// reset the model and repaint everything. Rows with the same track id are ticked together.
void LibraryScreen::applySelection()
{
    LibraryRowsModel *model = m_pages.at(FavoritesTab)->model();
    for (int i = 0; i < m_data.favorites.size(); ++i)
        model->setSelected(i, m_selected.contains(m_data.favorites.at(i).id));
    updateToolbar();
}

void LibraryScreen::tapFavorite(int row)
{
    if (row < 0 || row >= m_data.favorites.size())
        return;
    // With nothing ticked a tap plays from that row; during a selection it ticks or unticks the
    // row instead.
    if (m_selected.isEmpty())
        fireAndForget(playTracks(m_data.favorites, strings().t(QStringLiteral("library.favorites")), row));
    else
        toggleSelected(m_data.favorites.at(row).id);
}

void LibraryScreen::relabelActions()
{
    const AppStrings s = strings();
    // Shows the number of favourites after the text, such as "(12)", so this must run again
    // whenever the list changes.
    m_playAll->setText(s.t(QStringLiteral("library.play_all_n")) + QStringLiteral(" (") + QString::number(m_data.favorites.size()) +
                       QLatin1Char(')'));
    m_addToPlaylist->setText(s.t(QStringLiteral("library.add_to_playlist")));
    m_addToPlaylist->setEnabled(!m_selected.isEmpty());
}

// Makes a new toolbar instead of changing the old one, because the counts and actions are handed
// over when it is constructed. Each path that alters the selection or the favourites has to end up
// here, or the toolbar would act on outdated ids.
void LibraryScreen::updateToolbar()
{
    const AppStrings s = strings();
    relabelActions();

    // The actions keep this snapshot by value. It stays right because the next change of the
    // selection replaces the toolbar together with its actions.
    const QSet<qint64> ids(m_selected.cbegin(), m_selected.cend());
    SongSelectToolbar::Actions actions;
    actions.play = [this, ids]() {
        const QList<Track> chosen = tracksForIds(m_data.favorites, ids);
        const QString label = strings().t(QStringLiteral("library.play_all_n"));
        // The coroutine takes what it needs as parameters, which are copied into its frame.
        // Captures would belong to the temporary lambda object, and that is gone once the
        // coroutine first waits.
        fireAndForget([](QPointer<LibraryScreen> self, QList<Track> tracks, QString label) -> QCoro::Task<> {
            PlayerState *player = scopedState<PlayerState>("the library's player");
            if (!player || tracks.isEmpty())
                co_return;
            co_await player->playQueue(tracks, label, false, 0);
            // Asked only after the wait, since the user may have left the screen by then; the
            // music goes on, but no player page is opened.
            if (Navigator::stillShown(self))
                PlayerScreen::open(Navigator::of(self));
        }(QPointer<LibraryScreen>(this), chosen, label));
    };
    actions.addToQueue = [this, ids]() { queueTracks(this, tracksForIds(m_data.favorites, ids)); };
    actions.selectAll = [this]() {
        // Starts afresh so that the ids follow the order of the list. The test below keeps out a
        // second copy of an id, because toggleSelected() removes only one at a time.
        m_selected.clear();
        for (const Track &t : std::as_const(m_data.favorites)) {
            if (!m_selected.contains(t.id))
                m_selected.append(t.id);
        }
        applySelection();
    };
    actions.clear = [this]() {
        m_selected.clear();
        applySelection();
    };
    actions.download = [this, ids]() { fireAndForget(downloadTracks(this, tracksForIds(m_data.favorites, ids))); };
    auto *toolbar = new SongSelectToolbar(s, int(m_selected.size()), int(m_data.favorites.size()), actions, m_favoritesHeader);
    toolbar->setObjectName(QStringLiteral("selectionToolbar"));
    if (m_toolbar) {
        // It may be running the click that got here: it goes once that returns.
        m_toolbar->hide();
        // deleteLater() leaves the old toolbar alive until the event loop runs again, so it is
        // hidden and taken out of the layout now, to keep the two from showing side by side.
        m_toolbarSlot->removeWidget(m_toolbar);
        m_toolbar->deleteLater();
    }
    m_toolbarSlot->addWidget(toolbar);
    m_toolbar = toolbar;

    // Tab order: the tabs, the actions over the favourites, then their rows.
    QList<QWidget *> chain{m_tabBar->tabs().last(), static_cast<QWidget *>(m_playAll), static_cast<QWidget *>(m_addToPlaylist)};
    for (QAbstractButton *b : toolbar->buttons())
        chain << b;
    chain << m_pages.at(FavoritesTab)->list();
    // setTabOrder() links two widgets at a time, so a chain of a, b, c needs the pairs a-b and
    // b-c. It is done again for each toolbar because the buttons in the middle are new.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

// Sets the texts here and not in the constructor, so that the Restyle callback can renew them. The
// rows are refilled at the end because their subtitles contain a translated word.
void LibraryScreen::restyle()
{
    const AppStrings s = strings();
    m_offline->setText(s.t(QStringLiteral("common.offline")));
    m_history->setText(s.t(QStringLiteral("library.history")));
    m_newPlaylist->setText(s.t(QStringLiteral("library.new_playlist")));
    m_refresh->setText(s.t(QStringLiteral("common.refresh")));
    m_tabBar->setLabels({s.t(QStringLiteral("library.favorites")), s.t(QStringLiteral("library.playlists")),
                         s.t(QStringLiteral("library.albums"))});
    m_signInGate->setTexts(s.t(QStringLiteral("library.sign_in_gate")), s.t(QStringLiteral("library.sign_in_gate_body")));
    m_pages.at(FavoritesTab)->gate()->setTexts(s.t(QStringLiteral("library.no_favorites")), s.t(QStringLiteral("library.no_favorites_body")));
    m_pages.at(PlaylistsTab)->gate()->setTexts(s.t(QStringLiteral("library.no_playlists")), s.t(QStringLiteral("library.no_playlists_body")));
    m_pages.at(AlbumsTab)->gate()->setTexts(s.t(QStringLiteral("library.no_albums")), s.t(QStringLiteral("library.no_albums_body")));
    if (auto *create = m_pages.at(PlaylistsTab)->gate()->findChild<BusyButton *>(QStringLiteral("createPlaylistButton")))
        create->setText(s.t(QStringLiteral("library.new_playlist")));
    const QString play = s.t(QStringLiteral("discover.play_n"));
    // The three painters get the same tips, though a kind uses only those for the buttons it has.
    // The menu button gets an empty one.
    for (LibraryListPage *p : std::as_const(m_pages))
        p->painter()->setToolTips(play, s.t(QStringLiteral("local.select_all")), s.t(QStringLiteral("library.unfavorite")), QString());
    fillLists();
}

void LibraryScreen::openOffline()
{
    // Looked up before a page is made, so that no page is created with nowhere to go.
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The hook may be unset or may return null; in both cases a placeholder page with the offline
    // title is pushed.
    QWidget *page = hooks().openOffline ? hooks().openOffline() : nullptr;
    if (!page)
        page = new PendingPage(strings().t(QStringLiteral("common.offline")));
    fireAndForget(nav->push(page));
}

void LibraryScreen::openHistory()
{
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new HistoryScreen()));
}

QCoro::Task<> LibraryScreen::playTracks(QList<Track> tracks, QString label, int start)
{
    PlayerState *player = scopedState<PlayerState>("the library's player");
    // The empty case has to leave here: the upper bound below would otherwise be -1.
    if (tracks.isEmpty() || !player)
        co_return;
    // Clamps the start to the list: with 5 tracks, 9 becomes 4 and -1 becomes 0.
    const int index = qBound(0, start, int(tracks.size()) - 1);
    co_await PlayerScreen::playAndOpen(this, player->playQueue(tracks, label, false, index));
}

// Fetches the album's tracks, which the library list doesn't hold, and plays them from the first.
// The album comes by value, so its id and title outlast a reload that replaces m_data during the
// wait.
QCoro::Task<> LibraryScreen::playAlbum(Album album)
{
    QPointer<LibraryScreen> self(this);
    ApiClient *api = m_api.data();
    if (!api)
        co_return;
    QList<Track> tracks;
    // The failure is kept and not shown in the handler, so a single check below covers success and
    // failure before the screen is used again.
    std::exception_ptr failure;
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/albums/") + QString::number(album.id));
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The album is not a map"));
        JsonList maps;
        // A missing track list counts as empty; one of another type is an error the user gets to
        // see.
        const JsonValue list = reply.toMap().value(QLatin1String("tracks"));
        if (list.isArray())
            maps = list.toArray();
        else if (!Json::isAbsent(list))
            throw TypeError(QStringLiteral("The album's tracks are not a list"));
        for (const JsonValue &value : std::as_const(maps)) {
            if (!value.isMap())
                continue;
            Track t = Track::fromJson(value.toMap());
            // Tracks without an audio address never reach the queue. If none is left, playTracks()
            // returns without starting or opening anything.
            if (!t.audioUrl.isEmpty())
                tracks.append(t);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any use of `this`, since the screen may have been destroyed during the
    // request.
    if (!Navigator::stillShown(self))
        co_return;
    if (failure) {
        SnackBarHost::showText(this, errorText(failure));
        co_return;
    }
    co_await playTracks(tracks, album.title);
}

// Removes the favourite on the backend first and changes nothing on the screen until that has
// worked. The row then goes through a full reload, which also clears the selection.
QCoro::Task<> LibraryScreen::unfavorite(qint64 trackId)
{
    QPointer<LibraryScreen> self(this);
    ApiClient *api = m_api.data();
    if (!api)
        co_return;
    std::exception_ptr failure;
    try {
        co_await api->del(QStringLiteral("/api/favorites/") + QString::number(trackId));
        // FavoriteState is kept apart from this screen's m_data, so it needs its own refresh. An
        // exception from it ends in the same handler as one from the removal: the message is shown
        // and the reload is left out.
        if (FavoriteState *favorites = scopedState<FavoriteState>("the favourites"))
            co_await favorites->refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!Navigator::stillShown(self))
        co_return;
    if (failure) {
        SnackBarHost::showText(this, formatApiError(failure));
        co_return;
    }
    co_await reload();
}
