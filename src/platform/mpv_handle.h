#pragma once
#include "completer.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

struct mpv_handle;
struct MpvLibrary;

// One embedded libmpv instance, locked down: no user config, no scripts, no
// external downloader, no unsafe playlists, no input bindings, and only local
// files and http(s) streams. Its events arrive on mpv's thread and are handed
// to the UI thread before any signal is emitted.
class MpvHandle : public QObject {
    Q_OBJECT
public:
    // End-of-file reasons, as mpv reports them.
    enum EndReason { Eof = 0, Stop = 2, Quit = 3, Error = 4, Redirect = 5 };
    Q_ENUM(EndReason)

    // `options` are set before initialisation and may add to or override the
    // defaults (for example {"vo", "null"} or {"ao", "null"}). Fails with
    // StateError when libmpv cannot be created or initialised.
    explicit MpvHandle(const QMap<QString, QString> &options = {}, QObject *parent = nullptr);
    ~MpvHandle() override;

    mpv_handle *raw() const { return m_mpv; }
    // The libmpv functions this handle was made with.
    const MpvLibrary &api() const { return *m_api; }

    // Whether `target` is something the engine may open: an absolute local
    // file path, a file: URL, or an http(s) URL.
    static bool isOpenable(const QString &target);

    // Synchronous property access; set returns mpv's error code (0 on success).
    int setProperty(const QString &name, const QVariant &value);
    QVariant property(const QString &name) const;
    // Runs a command synchronously; returns mpv's error code.
    int command(const QStringList &args);
    // Runs a command synchronously and returns its result (for example the
    // playlist entry id of "loadfile"); `error` receives mpv's error code.
    QVariant commandWithResult(const QStringList &args, int *error = nullptr);
    // Runs a command without blocking; completes with mpv's error code.
    QCoro::Task<int> commandAsync(QStringList args);
    // Reports changes of `name` through propertyChanged().
    void observe(const QString &name);

    static QString errorString(int code);

Q_SIGNALS:
    void propertyChanged(const QString &name, const QVariant &value);
    void fileLoaded();
    void playbackRestart();
    // A file started, with the playlist entry it belongs to (mpv's playlist
    // entry id, as in the "playlist/N/id" property), so a caller can tell its
    // own load from an earlier one.
    void fileStarted(qint64 playlistEntryId);
    // A file ended: naturally (Eof), by a stop or a new load, or with an error
    // (Error, with mpv's error code); with its playlist entry as above.
    void fileEnded(int reason, int error, qint64 playlistEntryId);
    // Emitted first in the destructor, while the handle still works: render
    // contexts made on it must be freed now.
    void aboutToTerminate();

private:
    void drain();
    static void wakeup(void *context);

    const MpvLibrary *m_api = nullptr;
    mpv_handle *m_mpv = nullptr;
    quint64 m_nextReply = 1;
    QHash<quint64, Completer<int>> m_pending;
};
