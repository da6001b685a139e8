#pragma once
#include "platform/completer.h"
#include "ui/library/library_data.h"
#include "ui/widgets/tab_page.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>

class ApiClient;
class BusyButton;
class EmptyGate;
class LibraryListPage;
class LibraryTabBar;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The Library tab: the signed-in user's favourite tracks, playlists and
// albums in three tabs, under a row of buttons to the offline page, the play
// history and, signed in, a new playlist and a refresh. Signed out it shows
// a sign-in note and sends nothing. Every list comes anew from the backend
// on each load; a list that cannot be had is empty. The playlist operations
// live in PlaylistOps and end with a reload.
class LibraryScreen : public TabPage {
    Q_OBJECT
public:
    enum Tab { FavoritesTab, PlaylistsTab, AlbumsTab };

    // What opens pages that other parts of the app provide; when empty, a
    // stand-in page says the page is not there yet.
    struct Hooks {
        std::function<QWidget *()> openOffline;
    };
    static Hooks &hooks();

    explicit LibraryScreen(QWidget *parent = nullptr);
    ~LibraryScreen() override;

    // One load of the three lists, in turn: the user's albums, the
    // favourites, the playlists. Each failure empties its own list only.
    // Signed out it sends nothing and gives empty lists.
    static QCoro::Task<LibraryData> load(ApiClient *api, bool signedIn);

    // Starts a new load, shows its progress, and completes when it has
    // completed. A load that a later one overtook shows nothing.
    QCoro::Task<> reload();
    // The result of the load started last (waits for it).
    QCoro::Task<LibraryData> currentData();
    bool isLoading() const { return m_loading; }
    const LibraryData &data() const { return m_data; }

    // Plays `tracks` from `start` under `label` and opens the player.
    QCoro::Task<> playTracks(QList<Track> tracks, QString label, int start = 0);
    // Fetches the album's tracks and plays the playable ones.
    QCoro::Task<> playAlbum(Album album);
    // Removes a favourite, refreshes the favourites and reloads.
    QCoro::Task<> unfavorite(qint64 trackId);

    // The favourites selected, in the order they were ticked.
    const QList<qint64> &selection() const { return m_selected; }
    void toggleSelected(qint64 trackId);

    // The texts in the UI language.
    AppStrings texts() const { return strings(); }

    BusyButton *offlineButton() const { return m_offline; }
    BusyButton *historyButton() const { return m_history; }
    BusyButton *newPlaylistButton() const { return m_newPlaylist; }
    BusyButton *refreshButton() const { return m_refresh; }
    LibraryTabBar *tabBar() const { return m_tabBar; }
    EmptyGate *signInGate() const { return m_signInGate; }
    QWidget *spinner() const { return m_spinner; }
    QWidget *currentBody() const;
    LibraryListPage *page(Tab tab) const;
    BusyButton *playAllButton() const { return m_playAll; }
    BusyButton *addToPlaylistButton() const { return m_addToPlaylist; }
    // The selection toolbar over the favourites (an empty box while none is selected).
    QWidget *selectionToolbar() const { return m_toolbar; }

private:
    bool signedIn() const;
    void sync();
    // Puts the loaded lists into the rows (in place: the models reset).
    void fillLists();
    // A new selection toolbar for the selection and count now.
    void updateToolbar();
    void relabelActions();
    // Ticks the rows of the selection and re-labels the actions over them.
    void applySelection();
    void restyle();
    void wireFavorites();
    void wirePlaylists();
    void wireAlbums();
    void openOffline();
    void openHistory();
    void tapFavorite(int row);

    QPointer<ApiClient> m_api;
    BusyButton *m_offline;
    BusyButton *m_history;
    BusyButton *m_newPlaylist;
    BusyButton *m_refresh;
    LibraryTabBar *m_tabBar;
    QStackedWidget *m_body;
    EmptyGate *m_signInGate;
    QWidget *m_spinner;
    QStackedWidget *m_tabs;
    QList<LibraryListPage *> m_pages;
    QWidget *m_favoritesHeader = nullptr;
    QVBoxLayout *m_toolbarSlot = nullptr;
    BusyButton *m_playAll = nullptr;
    BusyButton *m_addToPlaylist = nullptr;
    QWidget *m_toolbar = nullptr;

    LibraryData m_data;
    bool m_loading = false;
    bool m_wasSignedIn = false;
    quint64 m_generation = 0;
    Completer<LibraryData> m_dataFuture;
    QList<qint64> m_selected;
};
