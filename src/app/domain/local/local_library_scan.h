#pragma once
#include "domain/local/local_media_item.h"

#include <QList>
#include <QThreadPool>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The scan of the library folders: a walk of each folder's tree for media
// files, run on a worker thread.
//
// The walk never follows symbolic links (a link is neither entered nor taken,
// so a link loop cannot hold it), enters each folder at most once, and passes
// over folders it cannot list. A file is taken when its name does not begin
// with "." and its extension belongs to kLocalAllMediaExts().
class LocalLibraryScan {
public:
    // Progress is reported at most once per this many files found (a
    // multiple of 40), and after the walk of each folder that exists.
    static constexpr qsizetype kProgressEvery = 1000;

    struct Progress {
        int root = 0;  // the folder being walked, 1 to roots
        int roots = 0; // how many folders the scan walks
        qsizetype found = 0;
        bool rootDone = false; // the walk of `root` has ended
    };

    struct Outcome {
        QList<LocalMediaItem> items; // sorted by title
        std::optional<QString> error; // why the scan failed (items is then empty)
    };

    // The items found under `roots`, in the order of the walk. A root that is
    // not an existing folder is passed over without a report. Stops early,
    // with what it has found, once `cancel` is set. Runs on any thread.
    static QList<LocalMediaItem> walk(const QStringList &roots, const std::function<void(const Progress &)> &report,
                                      const std::atomic<bool> &cancel);

    // Orders items by their titles in lower case (then by path, so that the
    // order never depends on the walk's).
    static void sortByTitle(QList<LocalMediaItem> &items);

    struct Job {
        QStringList roots;
        QString cachePath;        // where the library cache is written; none when empty
        quint64 cacheSequence = 0; // its LocalLibraryCache sequence number
    };

    using Cancel = std::shared_ptr<std::atomic<bool>>;

    // Runs the job on the worker: walks the roots, sorts what it found, writes
    // the cache and posts the outcome. Progress and outcome are delivered on
    // the application's (UI) thread. Setting the returned flag during the walk
    // ends it and drops the job (nothing is written or posted); a job whose
    // walk had already ended finishes anyway, and its receiver tells its
    // outcome from a newer one's.
    static Cancel start(Job job, std::function<void(Progress)> onProgress, std::function<void(Outcome)> onDone);

    // The worker of the library's file work (scans, the cache file, letting
    // go of an old library): one thread, so that this work runs in order and
    // the memory one library leaves behind is reused by the next scan rather
    // than kept by another thread.
    static QThreadPool &pool();

    // Runs on the worker after a walk, before its outcome is sorted, written
    // and posted (tests hold a scan there). An empty function removes it.
    static void setFinishHook(std::function<void()> hook);

    // Runs on the worker before the walk opens a folder, with the folder's
    // path; a result other than 0 is the error (an errno value) the opening
    // fails with. Tests make a folder unreadable this way, where permissions
    // do not bind (as for root). An empty function removes it.
    static void setOpenFolderHook(std::function<int(const QString &folder)> hook);
};
