#pragma once
#include "domain/models/track.h"
#include "platform/observable.h"
#include "state/play_history_entry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The play history of this device: every track the cloud player has loaded,
// newest first, at most 500, kept in clm_play_history.json in the app's
// documents folder and rewritten whole after each change. Start-up awaits its
// bootstrap, so the history is loaded before anything can play.
//
// Every reading of "now" goes through the Scheduler, so tests set the clock.
//
// When the file cannot be written (or there is none to write to), the history
// goes on in memory and the next change tries again with all of it. The first
// such failure of the run is logged as a warning and announced once by
// saveFailed(); savingFailed() answers it for a view that comes later.
class PlayHistoryState : public Observable {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 500;
    static constexpr qint64 kRepeatWindowMs = 20'000;
    static constexpr int kMaxPredicted = 20;
    static constexpr int kRecentPlays = 40;

    // The history by calendar day (local time), each list in history order.
    struct Groups {
        QList<PlayHistoryEntry> today;
        QList<PlayHistoryEntry> yesterday;
        QList<PlayHistoryEntry> week;
        QList<PlayHistoryEntry> older;
        // "today", "yesterday", "week", "older": always all four, in this order.
        static QStringList keys();
        // The list of one of keys(); an empty list for any other key.
        const QList<PlayHistoryEntry> &value(const QString &key) const;
    };

    explicit PlayHistoryState(QObject *parent = nullptr);
    ~PlayHistoryState() override;

    // The history file's name inside the documents folder.
    static QString fileName();

    // Loads the history file. A missing file gives an empty history; a file
    // that cannot be read whole is moved aside to "<file>.damaged" (never
    // overwritten by an empty list) and the history starts empty. When it
    // cannot be moved aside, the history lives in memory only this run.
    QCoro::Task<> bootstrap();
    // Records one play of `track` at `positionMs`. The same track as the last
    // accepted record, less than 20 s after it, is ignored. Never fails.
    QCoro::Task<> record(Track track, qint64 positionMs = 0);
    // Empties the history and rewrites the file; the memory of the last
    // record stays (a repeat within 20 s is still ignored). Never fails.
    QCoro::Task<> clear();

    // "Today" and "yesterday" compare calendar dates, so a day of 23 or 25
    // hours (a daylight-saving change) counts as one day; "older" is before
    // the date a week before today; anything else is "week".
    Groups grouped() const;

    // Up to 20 tracks likely to follow the track `currentId`, best first:
    // the tracks played right after it before (3 per time), those played
    // within two hours of the current hour of the day (1 per play) and those
    // among the 40 newest plays (0.4 per play). Ties keep the order in which
    // the tracks were first scored. Never the current track nor id 0.
    QList<Track> predictUpcoming(int currentId) const;

    const QList<PlayHistoryEntry> &entries() const { return m_entries; }
    // The file the history is kept in; empty while it lives in memory only.
    QString historyFile() const { return m_file; }
    bool ready() const { return m_ready; }

    // Whether the history could not be saved at some point of this run, and why.
    bool savingFailed() const { return m_saveFailed; }
    QString saveFailureReason() const { return m_saveFailureReason; }
    // True once, the first time it is asked after saving failed: the caller
    // is the one that tells the user.
    bool takeSaveFailureNotice();

Q_SIGNALS:
    // Saving failed for the first time in this run.
    void saveFailed(const QString &reason);

protected:
    bool m_ready = false;

private:
    static QDateTime now();
    void load();
    void setAside(const char *why);
    void write();
    void noteSaveFailure(const QString &reason);

    QList<PlayHistoryEntry> m_entries;
    QString m_file;
    std::optional<qint64> m_lastRecordedId;
    qint64 m_lastRecordedMs = 0;
    bool m_saveFailed = false;
    bool m_saveFailureTold = false;
    bool m_lastWriteFailed = false;
    QString m_saveFailureReason;
};
