#pragma once
#include "domain/cache/cache_entry.h"
#include "l10n/app_strings.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClmButton;
class LocaleState;
class MeterBar;
class OfflineRowPainter;
class OfflineRowsModel;
class OfflineState;
class PlayerState;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class RowCovers;
class SongSelectToolbar;
class ToggleSwitch;
class VirtualList;

// The offline cache and nearby-sharing page: budget, usage, statistics,
// caching favourites or the current track, the peers on the local network
// and what they offer, the download queue, and the cached tracks (a long,
// painted list with their own actions and a multi-selection).
//
// Everything shown is OfflineState's; the page follows it, the player and
// the language in place, keeping its selection and scroll position.
class OfflineScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBudgetsMb[] = {512, 1024, 2048, 5120, 10240, 20480, 51200};
    // On a wide window the cards and rows keep to this width, centred.
    static constexpr int kMaxContentWidth = 1040;

    explicit OfflineScreen(QWidget *parent = nullptr);
    ~OfflineScreen() override;

    // "1023 B", "1.5 KB", "3.0 MB", "1.00 GB".
    static QString fmt(qint64 bytes);
    // A ratio as a whole percent, limited to 0..100: "42%".
    static QString pct(double ratio);
    // A budget in MB as a chip reads: "512MB", "2GB", "1.5GB".
    static QString chipLabel(qint64 mb);
    // The local date "2026-03-07" of a time in epoch ms; `fallback` below 1.
    static QString date(qint64 ms, const QString &fallback);
    // What the storage card shows for `used` of `budget` bytes: the bytes
    // still free (0..budget), how full the bar is (0..1; 0 without a budget)
    // and the chip that stands for the budget (0: none).
    struct Usage {
        qint64 available = 0;
        double fill = 0;
        qint64 chipMb = 0;
    };
    static Usage usage(qint64 used, qint64 budget);
    // The queue's name when the page plays, in every language.
    static QString queueLabel() { return QStringLiteral("Offline"); }

    bool selecting() const { return m_selecting; }
    const QList<qint64> &selectedIds() const { return m_selected; }
    // Turns selection mode on or off (off empties the selection).
    void setSelecting(bool on);
    void toggleSelected(qint64 id);
    // The entries the list shows, in order.
    const QList<CacheEntry> &entries() const { return m_entries; }

    ClmButton *backButton() const { return m_back; }
    ClmButton *selectButton() const { return m_select; }
    VirtualList *list() const { return m_list; }
    OfflineRowsModel *rows() const { return m_rows; }
    // The selection toolbar while something is selected, else null.
    SongSelectToolbar *selectionToolbar() const;

    // The awaitable forms of the page's actions.
    QCoro::Task<> playEntries(QList<CacheEntry> entries);
    QCoro::Task<> confirmClear();
    void openEntryMenu(const CacheEntry &entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    AppStrings strings() const;
    QWidget *buildHeader();
    void sync();
    void syncCurrent();
    void syncPeers();
    void syncDownloads();
    void fillRows();
    void syncSelection();
    void updateToolbar();
    void restyle();
    void fixTabOrder();
    const CacheEntry *entryAt(int row) const;
    void onActivated(int row);
    void onLongPressed(int row);
    void onButton(int row, int button);
    QList<CacheEntry> selectedEntries() const;

    QPointer<OfflineState> m_offline;
    QPointer<PlayerState> m_player;
    QPointer<LocaleState> m_locale;

    bool m_selecting = false;
    QList<qint64> m_selected;
    QList<CacheEntry> m_entries;

    ClmButton *m_back;
    QLabel *m_title;
    ClmButton *m_select;
    VirtualList *m_list;
    OfflineRowsModel *m_rows;
    OfflineRowPainter *m_painter;
    RowCovers *m_covers;

    QWidget *m_header = nullptr;
    // Labels re-inked on a palette switch: muted, plain and heading texts.
    QList<QLabel *> m_muted;
    QList<QLabel *> m_plain;
    QLabel *m_blurb = nullptr;
    QAbstractButton *m_eco = nullptr;
    QLabel *m_storageHeading = nullptr;
    QLabel *m_usage = nullptr;
    MeterBar *m_bar = nullptr;
    QLabel *m_usagePct = nullptr;
    QList<QAbstractButton *> m_chips;
    QLabel *m_statsHeading = nullptr;
    QList<QPair<QLabel *, QLabel *>> m_stats;
    QLabel *m_perfHeading = nullptr;
    QLabel *m_hitsLine = nullptr;
    ClmButton *m_clear = nullptr;
    ClmButton *m_favorites = nullptr;
    QWidget *m_currentRow = nullptr;
    ClmButton *m_currentFull = nullptr;
    ClmButton *m_currentIntro = nullptr;
    QLabel *m_meshHeading = nullptr;
    ToggleSwitch *m_meshSwitch = nullptr;
    QLabel *m_meshLine = nullptr;
    QLabel *m_noPeers = nullptr;
    QWidget *m_peers = nullptr;
    QVBoxLayout *m_peersColumn = nullptr;
    QWidget *m_downloadsCard = nullptr;
    QLabel *m_downloadsHeading = nullptr;
    QLabel *m_active = nullptr;
    ClmButton *m_clearFinished = nullptr;
    QVBoxLayout *m_tasksColumn = nullptr;
    QLabel *m_historyHeading = nullptr;
    QVBoxLayout *m_toolbarSlot = nullptr;
    QPointer<SongSelectToolbar> m_toolbar;
    QString m_toolbarKey;
};
