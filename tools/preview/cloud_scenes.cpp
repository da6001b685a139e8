/*
 * Shows the Cloud & Network page with stored servers and tasks, browsing a remote folder, or
 * halfway through a download. enterCloud writes the set-up to the preferences first, then opens
 * the page from the Profile tab and waits until it has loaded its servers. The task scene also
 * points the page at a backend of its own, which answers one download and holds the next. That
 * backend lives in a static pointer, so the run and the code that counts its requests work with
 * the same one.
 */
#include "devices_scenes.h"

#include "fake_backend.h"
#include "preview_support.h"

#include "domain/remote/server_store.h"
#include "domain/remote/sync_task.h"
#include "domain/remote/task_runs.h"
#include "platform/preferences.h"
#include "ui/devices/cloud_card.h"
#include "ui/devices/cloud_network_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/shell/app_shell.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>

namespace DevicesScenes {
namespace {
using namespace PreviewSupport;

// Links the stored records: the first server has this id, and both tasks name it as their
// serverId.
const QString kNasId = QStringLiteral("s1765000000000001");

// Preferences hold strings, so the JSON arrays are stored as compact UTF-8 text.
QString compact(const QJsonArray &array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }

// Only the id, name, scheme, host and base path differ between the sample servers. The port is 0
// and the user null for each of them.
QJsonObject serverObject(const QString &id, const QString &name, const QString &scheme, const QString &host, const QString &basePath)
{
    return QJsonObject{{"id", id},     {"name", name},           {"scheme", scheme},     {"host", host},
                       {"port", 0},    {"user", QJsonValue::Null}, {"basePath", basePath}};
}

// Three servers, an upload-sync task and a download-mirror task, as a user
// who set them up earlier would have them.
void storeSetUp(const QString &syncFolder, const QString &mirrorFolder)
{
    // Replaces the values under the three keys, so whatever an earlier run left there does not
    // show up in the scene. It has to run before the page is opened, since the page shows what is
    // stored.
    Preferences &prefs = Preferences::instance();
    prefs.setString(QString::fromLatin1(ServerStore::kKey),
                    compact({serverObject(kNasId, QStringLiteral("Studio NAS"), QStringLiteral("webdav"), QStringLiteral("nas.local"),
                                          QStringLiteral("/Music")),
                             serverObject(QStringLiteral("s1765000000000002"), QStringLiteral("Office share"), QStringLiteral("smb"),
                                          QStringLiteral("files.office.lan"), QStringLiteral("/Team/Audio")),
                             serverObject(QStringLiteral("s1765000000000003"), QStringLiteral("Public mirror"), QStringLiteral("http"),
                                          QStringLiteral("mirror.example.org"), QStringLiteral("/pub/music"))}));
    // The manifest maps a relative file path to a text value. The sync task starts with three
    // entries, while the download task below gets an empty manifest to go with its emptied folder.
    QJsonObject syncManifest;
    for (const char *name : {"Field recordings/rain.flac", "Field recordings/harbour.flac", "Field recordings/market.wav"})
        syncManifest.insert(QString::fromLatin1(name), QStringLiteral("1048576|1765000000000"));
    prefs.setString(QString::fromLatin1(TaskStore::kSyncKey),
                    compact({QJsonObject{{"localDir", syncFolder}, {"serverId", kNasId}, {"remoteDir", "/Music"}, {"manifest", syncManifest}}}));
    prefs.setString(QString::fromLatin1(TaskStore::kDownloadKey),
                    compact({QJsonObject{{"serverId", kNasId}, {"remoteDir", "/Music"}, {"localDir", mirrorFolder}, {"manifest", QJsonObject()}}}));
}

// A local folder with a few small files for the sync task.
QString syncFolder()
{
    // Files that exist already are left as they are, so repeated runs do not rewrite them. A
    // missing one is made with 4096 filler bytes, and one that cannot be opened is skipped without
    // an error.
    const QString dir = dataFolder(QStringLiteral("Preview sync/Field recordings"));
    for (const char *name : {"rain.flac", "harbour.flac", "market.wav"}) {
        QFile f(dir + QLatin1Char('/') + QString::fromLatin1(name));
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write(QByteArray(4096, 'x'));
    }
    return dir;
}
// A backend of the scene's own for the download run: it lists six files and
// sends the first; the second never comes, so the run stays mid-way.
FakeBackend *heldBackend()
{
    // Made on the first call and kept for the life of the process; later calls return the same
    // object. enterCloud relies on this when it takes the address from one call and the request
    // count from another.
    static FakeBackend *backend = nullptr;
    if (backend)
        return backend;
    backend = new FakeBackend();
    if (backend->start() == 0)
        throw StateError(QStringLiteral("the scene's backend did not start"));
    // The listed size of 4096 equals the length of the body that the download route sends, so the
    // first file arrives complete.
    QJsonObject tree;
    for (const char *name : {"Night Bus Home.flac", "Harbour Lights.flac", "Tin Roof Rain.flac", "Last Tram.flac",
                             "Morning Ferry.flac", "Market Square.flac"})
        tree.insert(QString::fromLatin1(name), QJsonObject{{"size", 4096}, {"modified", "2026-12-01T08:00:00"}, {"is_dir", false}});
    backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/network-list-tree"),
                FakeResponse::json(QJsonObject{{"tree", tree}}));
    // The counter is shared with the handler, which runs long after this function has returned; a
    // plain local captured by reference would be gone by then.
    auto sent = std::make_shared<int>(0);
    backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/network-download"), [sent](const RecordedRequest &) {
        FakeResponse reply = FakeResponse::text(QByteArray(4096, 'x'), 200, "application/octet-stream");
        // The counter goes up before the comparison: the first request makes it 1, and 1 > 1 is
        // false, so the reply is sent. The second makes it 2 and its reply hangs.
        reply.hang = ++*sent > 1;
        return reply;
    });
    return backend;
}
} // namespace

QCoro::Task<> enterCloud(AppShell *shell, QString scene)
{
    QPointer<AppShell> guard(shell);
    const QString mirror = dataFolder(QStringLiteral("Preview mirror"));
    QDir(mirror).removeRecursively(); // every file is fetched again, so the run has work to show
    QDir().mkpath(mirror);
    // The stored tasks and the folders they name are set up before the page exists, so its first
    // load already finds them.
    storeSetUp(syncFolder(), mirror);
    pickers().folder = mirror;

    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    const QString entry = QStringLiteral("cloudNetworkEntry");
    {
        QCoro::Task<> check = require([guard, entry]() { return !guard || guard->currentScreen()->findChild<QAbstractButton *>(entry); },
                                      3000, QStringLiteral("the Profile tab shows no Cloud & Network entry"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    guard->currentScreen()->findChild<QAbstractButton *>(entry)->click();
    {
        // Finding the page is not enough, because it loads its servers after it opens. The wait
        // ends when it has loaded and lists at least one, or when the shell is gone.
        QCoro::Task<> check = require(
            [guard]() {
                if (!guard)
                    return true;
                auto *page = guard->window()->findChild<CloudNetworkScreen *>();
                return page && page->loaded() && !page->servers().isEmpty();
            },
            3000, QStringLiteral("the Cloud & Network page did not open with its servers"));
        co_await std::move(check);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    QPointer<CloudNetworkScreen> page = guard->window()->findChild<CloudNetworkScreen *>();

    // The home scene has no branch of its own: the loaded page is already what it shows, and it
    // goes straight to the settle wait at the end.
    if (scene == QLatin1String("cloud-browse")) {
        QList<CloudCard *> servers = page->findChildren<CloudCard *>(QStringLiteral("serverCard"));
        if (servers.isEmpty())
            throw StateError(QStringLiteral("no server card to browse"));
        servers.first()->click();
        // The browser can be on show while its listing is still loading, so both conditions are
        // tested.
        QCoro::Task<> check = require([page]() { return !page || (page->showsBrowser() && !page->isLoading()); }, 5000,
                                      QStringLiteral("the remote folder was not listed"));
        co_await std::move(check);
    } else if (scene == QLatin1String("cloud-task")) {
        // These plain pointers are used only before the next wait. The page may rebuild its cards
        // while the task runs, so the card to scroll to is looked up again afterwards.
        QList<CloudCard *> tasks = page->findChildren<CloudCard *>(QStringLiteral("downloadTaskCard"));
        if (tasks.isEmpty())
            throw StateError(QStringLiteral("no download task to run"));
        const QString held = heldBackend()->baseUrl();
        // Has to be set before the button is clicked, so that the run it starts goes to the held
        // backend. The address is captured by value, as the lambda outlives this block.
        CloudNetworkScreen::backendOverride() = [held]() { return RunBackend{held, std::nullopt}; };
        if (ClmButton *now = tasks.first()->button(QStringLiteral("downloadNow")))
            now->click();
        // A count of 1 means the first file was asked for; 2 means the run has moved on to the
        // second, whose reply hangs. At that point the progress stands still and can be shown.
        QCoro::Task<> check = require([]() { return heldBackend()->count(QStringLiteral("POST"), QStringLiteral("/api/media-tools/network-download")) > 1; },
                                      5000, QStringLiteral("the download run did not reach its second file"));
        co_await std::move(check);
        // The running task's card in view, with its progress.
        if (auto *scroll = page ? page->findChild<QScrollArea *>(QStringLiteral("cloudHomeScroll")) : nullptr)
            if (!page->findChildren<CloudCard *>(QStringLiteral("downloadTaskCard")).isEmpty())
                scroll->ensureWidgetVisible(page->findChildren<CloudCard *>(QStringLiteral("downloadTaskCard")).first(), 0, 160);
    }
    co_await later(kSettleMs);
}

} // namespace DevicesScenes
