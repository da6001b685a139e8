#pragma once
#include "domain/models/track.h"
#include "l10n/app_strings.h"
#include "state/play_history_entry.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ApiClient;
class CatalogRowPainter;
class CatalogRowsModel;
class ClmButton;
class LocaleState;
class PlainLabel;
class PlayHistoryState;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class RowCovers;
class SongSelectToolbar;
class VirtualList;

// The page of what this device played, grouped by day, with the account's
// own history below it when signed in (minus the tracks already shown from
// this device). The user replays a day, a track or a selection, queues or
// downloads a selection, and clears this device's history.
//
// The local part follows the history live; the account's part is asked for
// once, after the page's first frame, and never again while it is open.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAccountLimit = 80;
    static constexpr int kRowHeight = 60;
    static constexpr int kMaxContentWidth = 1040;

    struct Section {
        QString label;
        QList<PlayHistoryEntry> entries;
    };

    explicit HistoryScreen(QWidget *parent = nullptr);
    ~HistoryScreen() override;

    // "07:05": the local hour and minute of `at`, two digits each.
    static QString timeLabel(const QDateTime &at);
    // The queue's name when the page plays, in every language.
    static QString queueLabel() { return QStringLiteral("History"); }

    // What the page shows now.
    const QList<Section> &sections() const { return m_sections; }
    // The tracks of every row, in row order (a track played three times is
    // there three times): what the selection toolbar acts on.
    const QList<Track> &allTracks() const { return m_allTracks; }
    const QList<Track> &accountTracks() const { return m_accountTracks; }
    const QSet<qint64> &selectedIds() const { return m_selected; }
    bool showsEmptyState() const;

    ClmButton *backButton() const { return m_back; }
    ClmButton *clearButton() const { return m_clear; }
    VirtualList *list() const { return m_list; }
    CatalogRowsModel *rows() const { return m_rows; }
    // The selection toolbar while something is selected, else null.
    SongSelectToolbar *selectionToolbar() const;

    // Plays `entries`' tracks from `start` under the page's queue label, and
    // opens the player while the page is still shown.
    QCoro::Task<> playFrom(QList<PlayHistoryEntry> entries, int start);
    // Asks whether to clear this device's history, and does it on yes.
    QCoro::Task<> confirmClear();
    void toggleSelected(qint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> loadAccount(QPointer<HistoryScreen> self);
    AppStrings strings() const;
    void rebuild();
    void fillRows();
    void syncSelection();
    void updateToolbar();
    void restyle();
    // The entry a song row stands for (null for other rows).
    const PlayHistoryEntry *entryAt(int row, int *section = nullptr, int *index = nullptr) const;
    void onActivated(int row);
    void onLongPressed(int row);
    void onButton(int row, int button);
    QList<Track> selectedTracks() const;

    QPointer<PlayHistoryState> m_history;
    QPointer<LocaleState> m_locale;
    ApiClient *m_api = nullptr;

    QList<Track> m_accountTracks;
    QSet<qint64> m_selected;
    QList<Section> m_sections;
    QList<Track> m_allTracks;
    // Song rows' refs: (section, index in it).
    QList<QPair<int, int>> m_refs;

    ClmButton *m_back;
    QLabel *m_title;
    ClmButton *m_clear;
    QStackedWidget *m_body;
    QWidget *m_empty;
    PlainLabel *m_emptyTitle;
    PlainLabel *m_emptyBody;
    QWidget *m_listPage;
    QVBoxLayout *m_listColumn;
    QPointer<SongSelectToolbar> m_toolbar;
    VirtualList *m_list;
    CatalogRowsModel *m_rows;
    CatalogRowPainter *m_painter;
    RowCovers *m_covers;
};
