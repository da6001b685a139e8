#pragma once
#include "domain/media/remote_entry.h"
#include "domain/remote/remote_server.h"
#include "ui/kit/icons.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
struct MirrorTask;
struct RunBackend;
struct RunProgress;
struct SyncTask;
class BusyButton;
class ClmButton;
class CloudCard;
class PlainLabel;
class ProgressLine;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RemoteEntryModel;
class VirtualList;

// "Cloud & Network": the user's remote media servers, browsing them through
// the backend (play, cast, upload), the upload-sync and download-mirror
// tasks, and casting what the local player plays. The servers, the tasks and
// their runs belong to this page: a run still going when the page closes
// finishes and saves its task list, but no longer touches the page.
class CloudNetworkScreen : public QWidget {
    Q_OBJECT
public:
    explicit CloudNetworkScreen(QWidget *parent = nullptr);
    ~CloudNetworkScreen() override;

    // The task lists, shared with the runs so that a run that outlives the
    // page still records its manifest and saves the list.
    struct TaskLists {
        QList<std::shared_ptr<SyncTask>> sync;
        QList<std::shared_ptr<MirrorTask>> download;
        void saveSync() const;
        void saveDownload() const;
    };

    // Where the page's listings, uploads and runs go instead of the app's
    // backend client, when set (the preview holds a run mid-way with it).
    static std::function<RunBackend()> &backendOverride();

    // The icon of a server's scheme on the home list.
    static Icons::Name schemeIcon(const QString &scheme);
    // The home list's line of a server: scheme://host/basePath, never its user
    // or password.
    static QString serverLine(const RemoteServer &server);
    // The last non-empty "/"-separated part of `path`, or `fallback`.
    static QString lastPart(const QString &path, const QString &fallback);

    // What the page shows now.
    bool loaded() const { return m_loads == 3; }
    bool showsBrowser() const { return m_openServer.has_value(); }
    const QList<RemoteServer> &servers() const { return m_servers; }
    const TaskLists &tasks() const { return *m_tasks; }
    std::optional<RemoteServer> openServer() const { return m_openServer; }
    std::optional<QString> currentPath() const { return m_currentPath; }
    const QList<RemoteEntry> &entries() const { return m_entries; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    bool isUploading() const { return m_uploading; }
    bool isSyncing() const { return m_syncing; }
    bool isDownloading() const { return m_downloading; }
    VirtualList *entryList() const { return m_list; }

    // The operations behind the page's controls. Each takes a guard to the
    // page and stops touching it when it is gone.
    static QCoro::Task<> browse(QPointer<CloudNetworkScreen> self, RemoteServer server, std::optional<QString> path);
    static QCoro::Task<> upload(QPointer<CloudNetworkScreen> self, RemoteServer server);
    static QCoro::Task<> play(QPointer<CloudNetworkScreen> self, RemoteServer server, RemoteEntry entry);
    static QCoro::Task<> cast(QPointer<CloudNetworkScreen> self, RemoteServer server, RemoteEntry entry);
    static QCoro::Task<> openCastSheetFromNowPlaying(QPointer<CloudNetworkScreen> self);
    static QCoro::Task<> addServer(QPointer<CloudNetworkScreen> self, std::optional<RemoteServer> edit);
    static QCoro::Task<> removeServer(QPointer<CloudNetworkScreen> self, RemoteServer server);
    // A first run of a new task (with `server`, from the browser) or a run of `task`.
    static QCoro::Task<> syncFolder(QPointer<CloudNetworkScreen> self, std::optional<RemoteServer> server,
                                    std::shared_ptr<SyncTask> task);
    static QCoro::Task<> createDownloadTask(QPointer<CloudNetworkScreen> self, RemoteServer server);
    static QCoro::Task<> syncFromHome(QPointer<CloudNetworkScreen> self, std::shared_ptr<SyncTask> task);
    static QCoro::Task<> downloadFromHome(QPointer<CloudNetworkScreen> self, std::shared_ptr<MirrorTask> task);
    void removeSyncTask(const std::shared_ptr<SyncTask> &task);
    void removeDownloadTask(const std::shared_ptr<MirrorTask> &task);
    // Leaves the browser for the home list.
    void closeBrowser();
    // Shows `text` in the snack bar while the page is shown.
    void toast(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static bool stillShown(const QPointer<CloudNetworkScreen> &self);
    static void start(QCoro::Task<> task);
    static QCoro::Task<> runDownload(QPointer<CloudNetworkScreen> self, std::shared_ptr<MirrorTask> task, RemoteServer server);
    static QCoro::Task<> loadServers(QPointer<CloudNetworkScreen> self);
    static QCoro::Task<> saveServers(QPointer<CloudNetworkScreen> self, QStringList removedIds);
    std::optional<RemoteServer> serverById(const QString &id) const;
    QString base() const;
    std::optional<QString> token() const;
    RunBackend backend() const;

    void buildHome(QWidget *home);
    void buildBrowser(QWidget *browser);
    void sync();
    void syncHome();
    void syncBrowser();
    void restyle();
    void activateRow(int row);
    void rowButton(int row, int id);
    void setRunProgress(bool download, const void *task, const RunProgress &progress);

    // State.
    QList<RemoteServer> m_servers;
    std::shared_ptr<TaskLists> m_tasks;
    std::optional<RemoteServer> m_openServer;
    QList<RemoteEntry> m_entries;
    std::optional<QString> m_currentPath;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_uploading = false;
    bool m_syncing = false;
    bool m_downloading = false;
    int m_loads = 0;
    quint64 m_listing = 0; // the generation of the latest listing
    // The run in progress of each kind: its task (null for a new sync task) and its line.
    const void *m_syncTask = nullptr;
    std::optional<QString> m_syncProgress;
    const void *m_downloadTask = nullptr;
    std::optional<QString> m_downloadProgress;
    ApiClient *m_api = nullptr;

    // Views.
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    ClmButton *m_addLink = nullptr;
    QStackedWidget *m_faces = nullptr;
    QScrollArea *m_homeScroll = nullptr;
    QList<QLabel *> m_headings;
    QList<QLabel *> m_texts;
    QVBoxLayout *m_serverBox = nullptr;
    QList<CloudCard *> m_serverCards;
    QWidget *m_noServers = nullptr;
    QLabel *m_noServersIcon = nullptr;
    PlainLabel *m_noServersText = nullptr;
    PlainLabel *m_apiLine = nullptr;
    BusyButton *m_addButton = nullptr;
    PlainLabel *m_noSync = nullptr;
    QVBoxLayout *m_syncBox = nullptr;
    QList<CloudCard *> m_syncCards;
    PlainLabel *m_noDownload = nullptr;
    QVBoxLayout *m_downloadBox = nullptr;
    QList<CloudCard *> m_downloadCards;
    BusyButton *m_castNow = nullptr;

    ClmButton *m_close = nullptr;
    PlainLabel *m_serverName = nullptr;
    ClmButton *m_up = nullptr;
    ClmButton *m_uploadButton = nullptr;
    ClmButton *m_syncButton = nullptr;
    ClmButton *m_downloadButton = nullptr;
    PlainLabel *m_folder = nullptr;
    PlainLabel *m_runLine = nullptr;
    ProgressLine *m_runBar = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorIcon = nullptr;
    PlainLabel *m_errorText = nullptr;
    PlainLabel *m_emptyText = nullptr;
    RemoteEntryModel *m_model = nullptr;
    VirtualList *m_list = nullptr;
};
