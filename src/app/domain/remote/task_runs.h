#pragma once
#include "domain/remote/remote_server.h"
#include "domain/remote/sync_task.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Where a run talks to: the backend's base URL and the bearer token, taken
// when the run starts.
struct RunBackend {
    QString base;
    std::optional<QString> token;
};

// How far a run has come, for a progress line: `done` of `total` steps
// (files uploaded, deleted or downloaded) and what it does now.
struct RunProgress {
    int done = 0;
    int total = 0;
    QString text;
};
using RunProgressFn = std::function<void(const RunProgress &)>;

// One upload-sync run. The walk collects paths and signatures only (on a
// worker thread); the bytes of changed files alone are read, in batches
// whose size is bounded by `batchBytes`, one upload request per batch.
// Remote copies are deleted only for keys the walk saw gone: never for a file
// it skipped, nor for one under a folder it could not read or a link it could
// not follow (a loop, or a folder that is not there now, such as one on a
// drive that is not plugged in).
class UploadSync {
public:
    struct Request {
        RemoteServer server;
        QString localDir;
        QString remoteDir;
        // The task's manifest; none for the first run of a new task.
        std::optional<Manifest> previous;
        RunBackend backend;
    };
    enum class Outcome { Done, FolderMissing, NoFiles };
    struct Result {
        Outcome outcome = Outcome::Done;
        QString message;   // the snack bar's text for Done
        Manifest manifest; // what to record as the task's manifest (Done only)
        int uploaded = 0;
        int deleted = 0;
    };
    struct Options {
        qint64 batchBytes = 32 * 1024 * 1024;
        // Reads one file's bytes (tests count the reads); throws on failure.
        std::function<QByteArray(const QString &path)> readFile;
        // Whether the walk may read a file or list a folder; by default what
        // the file system allows. Called on the walk's worker thread. (Tests
        // refuse one here, where permissions do not bind, as for root.)
        std::function<bool(const QFileInfo &entry)> readable;
    };
    // Failures of the upload and delete steps are thrown (the screen shows
    // "Sync failed: " and the text); FolderMissing and NoFiles are results.
    static QCoro::Task<Result> run(Request request, RunProgressFn progress, Options options);
    static QCoro::Task<Result> run(Request request, RunProgressFn progress = {});
};

// One download-mirror run: lists the remote tree, downloads each file whose
// signature changed, deletes local files that went away remotely. Writes and
// deletes stay inside `localDir`: a tree reply without a "tree" object fails
// the run and deletes nothing; "." and ".." entries are skipped; the parent
// of every write must lie under the folder; a final symlink is replaced, not
// followed.
class DownloadMirror {
public:
    struct Request {
        RemoteServer server;
        QString remoteDir;
        QString localDir;
        Manifest previous;
        RunBackend backend;
    };
    struct Result {
        QString message; // "Downloaded N file(s)… to <folder>"
        Manifest manifest;
        int downloaded = 0;
        int deleted = 0;
    };
    // Failures are thrown (the screen shows "Download sync failed: " and the text).
    static QCoro::Task<Result> run(Request request, RunProgressFn progress = {});
};
