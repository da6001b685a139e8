#pragma once
#include "domain/models/track.h"
#include "platform/json.h"
#include "platform/scheduler.h"
#include "ui/browse/catalog_page.h"

#include <QList>
#include <QSet>

#include <optional>

#include <qcoro/qcorotask.h>

class ClmButton;
class PlainLabel;
class QLineEdit;
class SearchFieldRow;
class SearchSuggestions;
class SongSelection;
class SongSelectToolbar;

// The search page: an ordinary or AI search of the catalogue, suggestions
// while typing, and songs, artists and albums to play or open.
//
// Replies of older requests are dropped: each suggestion request and each
// search carries a generation, and only the newest one's reply is applied
// (the busy line stays until the newest search has finished). A Jamendo
// album's songs are fetched before they play; every album tap and every
// play started from the page makes an album still on its way stale, so an
// older choice never plays over a newer one. The busy line shows while a
// search or an album fetch runs.
class SearchScreen : public CatalogPage {
    Q_OBJECT
public:
    explicit SearchScreen(QString initialQuery = QString(), bool ai = false, QWidget *parent = nullptr);
    ~SearchScreen() override;

    // One search of `query` (trimmed; blank does nothing).
    QCoro::Task<> search(QString query, bool ai = false);

    QLineEdit *field() const;
    ClmButton *aiButton() const;
    ClmButton *searchButton() const;
    SearchSuggestions *suggestionsView() const { return m_suggestions; }
    PlainLabel *errorLine() const { return m_errorLine; }
    PlainLabel *replyLine() const { return m_replyLine; }

    // A search is under way.
    bool busy() const { return m_busy; }
    // A Jamendo album's songs are being fetched.
    bool albumBusy() const { return m_albumBusy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &reply() const { return m_reply; }
    const QList<Track> &tracks() const { return m_tracks; }
    const QList<JsonMap> &artists() const { return m_artists; }
    const QList<JsonMap> &albums() const { return m_albums; }
    const QSet<qint64> &selectedIds() const;
    SongSelectToolbar *selectionToolbar() const;

    // How many suggestion replies were shown and how many were dropped as
    // stale (a newer keystroke was sent before they arrived).
    int suggestionRepliesApplied() const { return m_suggestApplied; }
    int suggestionRepliesDropped() const { return m_suggestDropped; }

private:
    void buildHeader();
    void restyle();
    void rebuildRows();
    void setSuggestions(const QList<JsonMap> &suggestions);
    void onSuggestionPicked(const JsonMap &suggestion);
    void onActivated(int row);
    void onButton(int row, int id);
    void fixTabOrder();
    void updateBusy();
    // A new choice of what to play: the album fetch under way (if any) is no
    // longer wanted. Returns the new album generation.
    quint64 newAlbumChoice();

    QCoro::Task<> suggest(QString text);
    void playList(QList<Track> tracks, int index = 0, std::optional<QString> label = std::nullopt);
    void openArtist(const JsonMap &artist);
    void openSongArtist(const Track &track);
    QCoro::Task<> openAlbum(JsonMap album);

    SearchFieldRow *m_fieldRow = nullptr;
    SearchSuggestions *m_suggestions = nullptr;
    PlainLabel *m_errorLine = nullptr;
    PlainLabel *m_replyLine = nullptr;

    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_reply;
    QList<Track> m_tracks;
    QList<JsonMap> m_artists;
    QList<JsonMap> m_albums;
    SongSelection *m_selection = nullptr;

    quint64 m_searchGeneration = 0;
    quint64 m_suggestGeneration = 0;
    quint64 m_albumGeneration = 0;
    bool m_albumBusy = false;
    int m_suggestApplied = 0;
    int m_suggestDropped = 0;
    Timer m_firstSearch;
};
