#pragma once
#include "domain/local/local_library_scan.h"
#include "domain/local/local_media_filter.h"
#include "domain/local/local_media_item.h"
#include "platform/completer.h"
#include "platform/observable.h"
#include "state/local_menu_command.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The local media library: the folders the user added (`roots`), the media
// files a scan found under them (`items`, sorted by title), the cache file
// they are shown from at once on the next launch, the recently opened paths,
// the library view's filter and selection, and the one-slot mailbox through
// which menu commands reach the local library screen.
//
// A scan walks the folders on a worker thread; the UI thread only takes its
// progress reports and, at the end, the sorted list. Each scan has a
// generation: the reports of a scan that a newer one replaced are dropped.
class LocalLibraryState : public Observable {
    Q_OBJECT
public:
    static constexpr int kMaxRecent = 40;

    explicit LocalLibraryState(QObject *parent = nullptr);
    ~LocalLibraryState() override;

    const QStringList &roots() const { return m_roots; }
    const QList<LocalMediaItem> &items() const { return m_items; }
    // The recently opened paths, newest first (at most kMaxRecent).
    QStringList recent() const;
    bool scanning() const { return m_scanning; }
    double scanProgress() const { return m_scanProgress; }
    const std::optional<QString> &scanError() const { return m_scanError; }
    LocalMediaFilter filter() const { return m_filter; }
    // The selected paths, in the order they were selected.
    const QStringList &selection() const { return m_selection; }

    // Restores the folders and recent paths and shows the cached library;
    // scans when there are folders and nothing was cached.
    QCoro::Task<> bootstrap();
    // Rebuilds `items` from the folders. Returns at once when a scan runs.
    QCoro::Task<> rescan();
    // Adds a folder (normalised; nothing when it is there already) and scans.
    QCoro::Task<> addRoot(QString path);
    // Removes a folder and the items found under it.
    QCoro::Task<> removeRoot(QString path);
    // Puts `paths` in front of the recent list (the last of them first),
    // drops repeats, keeps kMaxRecent and stores the list; notifies.
    QCoro::Task<> rememberRecent(QStringList paths);

    void setFilter(LocalMediaFilter filter);
    // The items that pass the filter.
    QList<LocalMediaItem> visible() const;

    bool hasSelection() const { return !m_selection.isEmpty(); }
    bool isSelected(const QString &path) const { return m_selected.contains(path); }
    void toggleSelect(const QString &path);
    void clearSelection();
    void selectAllVisible();
    // The items of the selected paths, in selection order; paths without an
    // item are skipped.
    QList<LocalMediaItem> selectedItems() const;

    // Posts a command for the local library screen (replacing one not yet
    // taken) and notifies.
    void requestMenu(LocalMenuCommand command);
    std::optional<LocalMenuCommand> pendingMenuCommand() const { return m_pendingMenu; }
    // The posted command, taken: the slot is empty afterwards (no notice).
    std::optional<LocalMenuCommand> takeMenuCommand();
    std::optional<LocalMenuCommand> pendingMenu() const { return pendingMenuCommand(); }

private:
    // Reads the folders and recent paths from the preferences once, so that
    // a change made before bootstrap ends does not drop the stored lists.
    void loadPreferences();
    // Starts a walk of the current folders; one that runs is replaced.
    void startScan();
    void onScanProgress(quint64 generation, const LocalLibraryScan::Progress &progress);
    void onScanDone(quint64 generation, LocalLibraryScan::Outcome outcome);
    // Writes the cache from `m_items` on a worker.
    QCoro::Task<> saveCache();

    QStringList m_roots;
    QList<LocalMediaItem> m_items;
    QStringList m_recent;
    bool m_preferencesLoaded = false;
    bool m_bootstrapped = false;

    bool m_scanning = false;
    double m_scanProgress = 0;
    std::optional<QString> m_scanError;
    // Counts scans and other changes of `items`: a late result of an older
    // scan or cache read is dropped.
    quint64 m_generation = 0;
    LocalLibraryScan::Cancel m_scanCancel;
    Completer<> m_scanDone;

    LocalMediaFilter m_filter = LocalMediaFilter::all;
    QStringList m_selection;
    QSet<QString> m_selected;
    std::optional<LocalMenuCommand> m_pendingMenu;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
