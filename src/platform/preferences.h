#pragma once
#include "coalesced_write.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// The app's key-value preferences, kept in one file (QSettings, JSON format). Values are typed;
// a value stored with another type than the one asked for reads as absent,
// so the caller's default applies.
//
// A change is in memory at once: every reader in the process sees it. The
// file is written at most once per short interval (after the first change
// since the last write, with every change made by then), at sync(), when the
// application is about to quit, and when the store is destroyed; a burst of
// changes (a volume drag, a queue filled track by track) is one write.
//
// When the file cannot be written (its path is a folder, or the folder cannot
// be written to) the store goes on in memory: values set during the run read
// back for the run, and are lost when the app quits. The first such failure
// is logged and announced once by saveFailed(); savingFailed() answers it for
// a view that comes later.
//
// A file that is there but does not hold preferences (cut short, random
// bytes, empty or blank) is moved aside to "<file>.damaged" and the store
// starts empty; an earlier kept copy is never replaced (the next copy is
// "<file>.damaged-2", and so on). That is logged and announced once by
// settingsReset(); resetKeptAs() answers it for a view that comes later. A
// damaged file that cannot be moved aside is never written over: the store
// then goes on in memory, as when the file cannot be written.
class Preferences : public QObject {
    Q_OBJECT
public:
    // A store over the file at `path`.
    explicit Preferences(const QString &path);
    ~Preferences() override;

    // The process's store: the app's preferences file in the user's config folder,
    // unless a test has put another in its place.
    static Preferences &instance();
    static void setInstance(Preferences *preferences);

    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    QString getString(const QString &key, const QString &fallback) const { return getString(key).value_or(fallback); }
    bool getBool(const QString &key, bool fallback) const { return getBool(key).value_or(fallback); }
    qint64 getInt(const QString &key, qint64 fallback) const { return getInt(key).value_or(fallback); }
    double getDouble(const QString &key, double fallback) const { return getDouble(key).value_or(fallback); }

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);

    bool contains(const QString &key) const;
    void remove(const QString &key);
    QStringList keys() const;
    // Writes pending changes to the file now (they are written within the
    // interval anyway).
    void sync();
    // How long after a change the file is written at the latest.
    static constexpr qint64 kWriteIntervalMs = CoalescedWrite::kDefaultIntervalMs;
    QString path() const;

    // Whether a change could not be written during this run (or the file
    // could not be opened at all), and why.
    bool savingFailed() const { return m_saveFailed; }
    QString saveFailureReason() const { return m_saveFailureReason; }
    // True once, the first time it is asked after saving failed: the caller
    // is the one that tells the user.
    bool takeSaveFailureNotice();

    // Where the damaged file was kept when the store was reset during this
    // run (at the start or later); empty when it was not.
    QString resetKeptAs() const { return m_resetKeptAs; }
    // True once, the first time it is asked after the store was reset: the
    // caller is the one that tells the user.
    bool takeResetNotice();

Q_SIGNALS:
    // Saving failed for the first time in this run.
    void saveFailed(const QString &reason);
    // The file was found damaged and set aside as `keptAs` after the store
    // was made (one found while it is made is answered by resetKeptAs()).
    void settingsReset(const QString &keptAs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A change in memory: the file follows within the interval.
    void changed() { m_fileWrite.request(); }
    // Looks at the outcome of the last read and write; notes the first
    // failure and a damaged file that was read.
    void checkSaved();
    void noteSaveFailure(const QString &reason);
    void noteReset(const QString &keptAs);
    // Makes the QSettings object over the file.
    void openSettings();

    QString m_absolutePath;
    std::unique_ptr<QSettings> m_settings;
    bool m_constructed = false;
    bool m_saveFailed = false;
    bool m_saveFailureTold = false;
    QString m_saveFailureReason;
    QString m_resetKeptAs;
    bool m_resetTold = false;
    CoalescedWrite m_fileWrite{[this]() { sync(); }, kWriteIntervalMs};
};
