/*
 * Shows a page with two faces, a home list of servers and transfer tasks and a folder browser, and
 * runs the operations behind them. A click starts a coroutine, which changes the member state and
 * calls sync() to bring both faces in line with it. The screen can close during any wait, so
 * coroutines hold it by QPointer and check it again before touching it. The task lists are shared
 * with the runs, so a transfer that ends after the page has gone can still save its result. Folder
 * listings carry a number, and a reply applies only while its number is the latest.
 */
#include "ui/devices/cloud_network_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "domain/local/local_file_access.h"
#include "domain/local/local_media_item.h"
#include "domain/media/media_tools.h"
#include "domain/remote/server_store.h"
#include "domain/remote/stream_credentials.h"
#include "domain/remote/sync_task.h"
#include "domain/remote/task_runs.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/scheduler.h"
#include "state/local_player_state.h"
#include "ui/devices/cast_sheet.h"
#include "ui/devices/cloud_card.h"
#include "ui/devices/remote_entry_rows.h"
#include "ui/devices/server_dialog.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/local/local_player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/progress_ring.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 720;

const QString kCastRefused = QStringLiteral("This file needs the server's sign-in, which is not sent to other devices.");
const QString kServerRemoved = QStringLiteral("The server for this task was removed.");

// Microseconds in steps of a millisecond: 1500 ms gives 1500000. The server store and the server
// dialog take this function as their clock.
qint64 nowUs() { return Scheduler::instance().nowMs() * 1000; }

// The text of a failure as this page shows it: a backend refusal reads
// "Bad state: " and the backend's detail; others their own text form.
QString failureText(std::exception_ptr error)
{
    // Rethrowing is how the type behind an exception_ptr is found, so `error` must not be null.
    // The handlers are tried from top to bottom, which is why the catch-all stands last.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (const AppError &e) {
        return e.toString();
    } catch (...) {
        return errorText(error);
    }
}

// Runs `build` and gives back the failure text, or nothing when it went well. The built value
// travels through a variable the lambda captures by reference, so callers must not use that
// variable when a text comes back.
std::optional<QString> urlFailure(const std::function<void()> &build)
{
    try {
        build();
        return std::nullopt;
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// These values are page indexes of m_faces, so they must follow the order in which the constructor
// adds the pages.
enum Face { Home = 0, Browser = 1 };
// Page indexes of m_body, in the order buildBrowser adds them: ring, error view, empty text, list.
enum Body { Loading = 0, Error = 1, Empty = 2, List = 3 };
} // namespace

// Writes the whole list anew, so a task taken out of it is gone from the store after the next
// save. It needs no screen, which lets a run call it after the page has closed.
void CloudNetworkScreen::TaskLists::saveSync() const
{
    QList<SyncTask> out;
    for (const std::shared_ptr<SyncTask> &t : sync)
        out << *t;
    TaskStore::saveSyncTasks(out);
}

// Works like saveSync. A run whose task was removed meanwhile updates its own object, but that
// object is no longer in the list and so is not written.
void CloudNetworkScreen::TaskLists::saveDownload() const
{
    QList<MirrorTask> out;
    for (const std::shared_ptr<MirrorTask> &t : download)
        out << *t;
    TaskStore::saveDownloadTasks(out);
}

// The order matters: both faces are built before restyle() and sync() run, because these touch
// widgets of both. The list of servers comes last, as it arrives later and calls sync() again
// itself.
CloudNetworkScreen::CloudNetworkScreen(QWidget *parent) : QWidget(parent), m_tasks(std::make_shared<TaskLists>())
{
    setObjectName(QStringLiteral("CloudNetworkScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const PageTitleBar bar = PageTitleBar::make(this, QStringLiteral("Cloud & Network"));
    m_back = bar.back;
    m_title = bar.title;
    m_addLink = new ClmButton(Icons::AddLink, this);
    m_addLink->setObjectName(QStringLiteral("addServerAction"));
    m_addLink->setToolTip(QStringLiteral("Add server"));
    m_addLink->setAccessibleName(QStringLiteral("Add server"));
    m_addLink->setGlyphSize(24);
    m_addLink->setFocusPolicy(Qt::StrongFocus);
    bar.row->addWidget(m_addLink);
    outer->addLayout(bar.row);

    m_faces = new QStackedWidget(this);
    auto *home = new QWidget();
    buildHome(home);
    m_faces->addWidget(home);
    auto *browser = new QWidget();
    buildBrowser(browser);
    m_faces->addWidget(browser);
    outer->addWidget(m_faces, 1);

    QPointer<CloudNetworkScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    // The empty optional asks for a new server; a filled one would edit that server.
    connect(m_addLink, &QAbstractButton::clicked, this, [self]() { start(addServer(self, std::nullopt)); });

    // The page also opens without a backend client: backend() then returns a default RunBackend,
    // and the failed lookup is only logged.
    if (AppScope *scope = AppScope::current()) {
        try {
            m_api = scope->read<ApiClient>();
        } catch (const std::exception &) {
            logSetAside(lcUi, "Looking up the backend client for Cloud & Network");
        }
    }

    // The task lists are read at once; the servers wait on the secure store.
    for (const SyncTask &t : TaskStore::loadSyncTasks())
        m_tasks->sync << std::make_shared<SyncTask>(t);
    // Goes up by one for each list that has been read: twice here and once more in loadServers.
    ++m_loads;
    for (const MirrorTask &t : TaskStore::loadDownloadTasks())
        m_tasks->download << std::make_shared<MirrorTask>(t);
    ++m_loads;

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    // Shows the tasks at once, with the server list still empty.
    sync();
    // A QCoro task runs straight away up to its first suspension, so everything loadServers may
    // touch has to exist by now.
    start(loadServers(self));
}

CloudNetworkScreen::~CloudNetworkScreen() = default;

// ---- The two faces -------------------------------------------------------

void CloudNetworkScreen::buildHome(QWidget *home)
{
    auto *layout = new QVBoxLayout(home);
    layout->setContentsMargins(0, 0, 0, 0);
    m_homeScroll = new QScrollArea(home);
    m_homeScroll->setObjectName(QStringLiteral("cloudHomeScroll"));
    m_homeScroll->setFrameShape(QFrame::NoFrame);
    m_homeScroll->setWidgetResizable(true);
    m_homeScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_homeScroll);
    auto *content = new QWidget();
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 32);
    auto *columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(kColumnWidth);
    // The weights 1, 100 and 1 give the column nearly all the width until it reaches kColumnWidth;
    // the rest is shared by the two sides. With 1000 pixels to fill, the column takes 720 and 140
    // stay free on each side.
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Kept in m_headings so restyle() can colour it again. The extra 8 pixels add to the column's
    // spacing of 10 and set the sections apart.
    auto heading = [&](const QString &text, const QString &name) {
        QLabel *l = Ink::label(text, columnWidget, Fonts::display(20, text), false);
        l->setObjectName(name);
        m_headings << l;
        column->addSpacing(8);
        column->addWidget(l);
    };
    auto paragraph = [&](const QString &text) {
        QLabel *l = Ink::label(text, columnWidget, Fonts::font(Fonts::text(), 13), true);
        m_texts << l;
        column->addWidget(l);
    };
    // Differs from `paragraph` in that it returns the label, since syncHome shows it only while
    // its list is empty.
    auto muted = [&](const QString &text, const QString &name) {
        auto *l = new PlainLabel(text, columnWidget);
        l->setObjectName(name);
        l->setFont(Fonts::font(Fonts::text(), 13));
        m_texts << l;
        column->addWidget(l);
        return l;
    };

    heading(QStringLiteral("Network media servers"), QStringLiteral("serversHeading"));
    paragraph(QStringLiteral("Browse SMB, FTP, SFTP, NFS, HTTP(S) and WebDAV cloud drives (Box, ownCloud, Nextcloud…) and play "
                             "files directly. Local-path streams use the server as a control point; your API server connects "
                             "to the share."));
    // Starts empty; syncHome puts the cards in. As a layout of its own it keeps them between this
    // section's text and what follows.
    m_serverBox = new QVBoxLayout();
    m_serverBox->setSpacing(8);
    column->addLayout(m_serverBox);

    // One widget around icon, text and API line, so a single setVisible in syncHome handles all
    // three.
    m_noServers = new QWidget(columnWidget);
    m_noServers->setObjectName(QStringLiteral("noServers"));
    auto *none = new QVBoxLayout(m_noServers);
    none->setContentsMargins(0, 12, 0, 12);
    none->setSpacing(6);
    m_noServersIcon = new QLabel(m_noServers);
    m_noServersIcon->setAlignment(Qt::AlignHCenter);
    none->addWidget(m_noServersIcon);
    m_noServersText = new PlainLabel(QStringLiteral("No servers added"), m_noServers);
    m_noServersText->setObjectName(QStringLiteral("noServersText"));
    m_noServersText->setAlignment(Qt::AlignHCenter);
    m_noServersText->setFont(Fonts::font(Fonts::text(), 15, QFont::DemiBold));
    none->addWidget(m_noServersText);
    m_apiLine = new PlainLabel(m_noServers);
    m_apiLine->setObjectName(QStringLiteral("apiLine"));
    m_apiLine->setAlignment(Qt::AlignHCenter);
    m_apiLine->setWordWrap(true);
    m_apiLine->setFont(Fonts::font(Fonts::text(), 12));
    none->addWidget(m_apiLine);
    column->addWidget(m_noServers);

    m_addButton = new BusyButton(BusyButton::Kind::Outlined, columnWidget);
    m_addButton->setObjectName(QStringLiteral("addServerButton"));
    m_addButton->setText(QStringLiteral("Add WebDAV / SMB / FTP / SFTP server"));
    m_addButton->setLeadingIcon(Icons::Add);
    column->addWidget(m_addButton);

    heading(QStringLiteral("Sync to cloud"), QStringLiteral("syncHeading"));
    paragraph(QStringLiteral("Push a local media folder to a WebDAV drive. While browsing a drive, use the folder icon to create a "
                             "task. Tasks remember their files, so re-sync skips unchanged files."));
    m_noSync = muted(QStringLiteral("No sync tasks yet."), QStringLiteral("noSyncTasks"));
    m_syncBox = new QVBoxLayout();
    m_syncBox->setSpacing(8);
    column->addLayout(m_syncBox);

    heading(QStringLiteral("Download from cloud"), QStringLiteral("downloadHeading"));
    paragraph(QStringLiteral("Mirror a WebDAV folder to your local disk. While browsing a drive, use the download icon to create a "
                             "task. Re-run skips files already mirrored with the same size and timestamp."));
    m_noDownload = muted(QStringLiteral("No download tasks yet."), QStringLiteral("noDownloadTasks"));
    m_downloadBox = new QVBoxLayout();
    m_downloadBox->setSpacing(8);
    column->addLayout(m_downloadBox);

    heading(QStringLiteral("Cast to network renderer"), QStringLiteral("castHeading"));
    paragraph(QStringLiteral("Send the currently playing media to a Chromecast or UPnP/DLNA TV, wireless speaker or receiver on "
                             "your local network."));
    m_castNow = new BusyButton(BusyButton::Kind::Filled, columnWidget);
    m_castNow->setObjectName(QStringLiteral("castCurrentMedia"));
    m_castNow->setText(QStringLiteral("Cast current media"));
    m_castNow->setLeadingIcon(Icons::Cast);
    column->addWidget(m_castNow);
    column->addStretch(1);

    m_homeScroll->setWidget(content);
    // Has to come after setWidget, because QScrollArea turns autoFillBackground on for the widget
    // it is given. With both fills off, the background painted by paintEvent shows through.
    content->setAutoFillBackground(false);
    m_homeScroll->viewport()->setAutoFillBackground(false);

    QPointer<CloudNetworkScreen> self(this);
    connect(m_addButton, &QAbstractButton::clicked, this, [self]() { start(addServer(self, std::nullopt)); });
    connect(m_castNow, &QAbstractButton::clicked, this, [self]() { start(openCastSheetFromNowPlaying(self)); });
}

void CloudNetworkScreen::buildBrowser(QWidget *browser)
{
    auto *layout = new QVBoxLayout(browser);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout();
    m_close = new ClmButton(Icons::Back, browser);
    m_close->setObjectName(QStringLiteral("closeBrowser"));
    m_close->setToolTip(QStringLiteral("Back"));
    m_close->setAccessibleName(QStringLiteral("Back"));
    m_close->setFocusPolicy(Qt::StrongFocus);
    top->addWidget(m_close);
    m_serverName = new PlainLabel(browser);
    m_serverName->setObjectName(QStringLiteral("serverName"));
    m_serverName->setFont(Fonts::font(Fonts::text(), 17, QFont::DemiBold));
    m_serverName->setElideMode(Qt::ElideRight);
    top->addWidget(m_serverName, 1);
    layout->addLayout(top);

    auto *actions = new QHBoxLayout();
    actions->setSpacing(2);
    // Used for the four icon buttons of the browser. They have no text, so the tooltip also serves
    // as the accessible name.
    auto action = [&](Icons::Name glyph, const QString &tip, const QString &name) {
        auto *b = new ClmButton(glyph, browser);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setGlyphSize(22);
        b->setFocusPolicy(Qt::StrongFocus);
        actions->addWidget(b);
        return b;
    };
    m_up = action(Icons::ArrowUpward, QStringLiteral("Up"), QStringLiteral("upButton"));
    m_uploadButton = action(Icons::Upload, QStringLiteral("Upload to this folder"), QStringLiteral("uploadButton"));
    m_syncButton = action(Icons::FolderUpload, QStringLiteral("Sync local folder"), QStringLiteral("syncFolderButton"));
    m_downloadButton = action(Icons::Download, QStringLiteral("Download this folder"), QStringLiteral("downloadFolderButton"));
    m_folder = new PlainLabel(browser);
    m_folder->setObjectName(QStringLiteral("folderLine"));
    m_folder->setFont(Fonts::font(Fonts::text(), 13));
    m_folder->setElideMode(Qt::ElideMiddle);
    actions->addSpacing(8);
    actions->addWidget(m_folder, 1);
    layout->addLayout(actions);

    m_runLine = new PlainLabel(browser);
    m_runLine->setObjectName(QStringLiteral("runLine"));
    m_runLine->setFont(Fonts::font(Fonts::text(), 12));
    m_runLine->setElideMode(Qt::ElideRight);
    layout->addWidget(m_runLine);
    m_runBar = new ProgressLine(browser);
    m_runBar->setObjectName(QStringLiteral("runBar"));
    layout->addWidget(m_runBar);

    // The order of the addWidget calls below must match the Body enum, because syncBrowser picks
    // the pages by index.
    m_body = new QStackedWidget(browser);
    auto *loading = new QWidget();
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressRing(loading), 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_body->addWidget(loading);

    m_errorView = new QWidget();
    auto *errorLayout = new QVBoxLayout(m_errorView);
    errorLayout->addStretch(1);
    m_errorIcon = new QLabel(m_errorView);
    m_errorIcon->setAlignment(Qt::AlignHCenter);
    errorLayout->addWidget(m_errorIcon);
    m_errorText = new PlainLabel(m_errorView);
    m_errorText->setObjectName(QStringLiteral("listingError"));
    m_errorText->setAlignment(Qt::AlignHCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(Fonts::font(Fonts::text(), 14));
    errorLayout->addWidget(m_errorText);
    errorLayout->addStretch(1);
    m_body->addWidget(m_errorView);

    auto *empty = new QWidget();
    auto *emptyLayout = new QVBoxLayout(empty);
    m_emptyText = new PlainLabel(QStringLiteral("Empty directory"), empty);
    m_emptyText->setObjectName(QStringLiteral("emptyDirectory"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(Fonts::font(Fonts::text(), 14));
    emptyLayout->addWidget(m_emptyText);
    m_body->addWidget(empty);

    m_model = new RemoteEntryModel(this);
    m_list = new VirtualList();
    m_list->setObjectName(QStringLiteral("entryList"));
    m_list->setModel(m_model);
    m_list->setRowPainter(std::make_unique<RemoteEntryPainter>());
    // The height comes from the painter that draws the rows, so the two cannot drift apart.
    m_list->setRowHeight(RemoteEntryPainter::kRowHeight);
    m_list->setRowRadius(12);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    QPointer<CloudNetworkScreen> self(this);
    connect(m_close, &QAbstractButton::clicked, this, [this]() { closeBrowser(); });
    connect(m_up, &QAbstractButton::clicked, this, [self]() {
        // An empty path is the top folder, and no path means that no listing has arrived yet;
        // neither has a parent to go to.
        if (!self || !self->m_openServer || !self->m_currentPath || self->m_currentPath->isEmpty())
            return;
        // browse takes server and path by value. It assigns m_openServer and later m_currentPath,
        // so references to these members would change under it or dangle once it suspends.
        start(browse(self, *self->m_openServer, RemoteUrl::parentPath(*self->m_currentPath)));
    });
    // This condition and those of the next two buttons repeat the enabled states set in
    // syncBrowser. Change them together, or a button will look usable and do nothing.
    connect(m_uploadButton, &QAbstractButton::clicked, this, [self]() {
        if (self && self->m_openServer && !self->m_uploading && !self->m_syncing)
            start(upload(self, *self->m_openServer));
    });
    connect(m_syncButton, &QAbstractButton::clicked, this, [self]() {
        // The null task makes syncFolder ask for a local folder and record a new task for it.
        if (self && self->m_openServer && !self->m_uploading && !self->m_syncing && !self->m_downloading)
            start(syncFolder(self, *self->m_openServer, nullptr));
    });
    connect(m_downloadButton, &QAbstractButton::clicked, this, [self]() {
        if (self && self->m_openServer && !self->m_uploading && !self->m_downloading)
            start(createDownloadTask(self, *self->m_openServer));
    });
    connect(m_list, &VirtualList::activated, this, [this](int row) { activateRow(row); });
    connect(m_list, &VirtualList::buttonClicked, this, [this](int row, int id) { rowButton(row, id); });
}

void CloudNetworkScreen::activateRow(int row)
{
    // The list may report a row after the entries were replaced or the browser was closed, so both
    // are checked before use.
    if (!m_model->isValidRow(row) || !m_openServer)
        return;
    // A copy, because browse and closeBrowser replace the model's entries.
    const RemoteEntry entry = m_model->at(row);
    QPointer<CloudNetworkScreen> self(this);
    // A folder is opened by listing its path, built from the current folder and the entry's name.
    if (entry.isDir)
        start(browse(self, *m_openServer, RemoteUrl::childPath(m_currentPath, entry.name)));
    else if (RemoteEntryModel::isPlayable(entry))
        start(play(self, *m_openServer, entry));
    // Any other file does nothing.
}

void CloudNetworkScreen::rowButton(int row, int id)
{
    if (!m_model->isValidRow(row) || !m_openServer)
        return;
    const RemoteEntry entry = m_model->at(row);
    QPointer<CloudNetworkScreen> self(this);
    // The ids are those of RemoteEntryPainter, and any other id is ignored.
    if (id == RemoteEntryPainter::Cast)
        start(cast(self, *m_openServer, entry));
    else if (id == RemoteEntryPainter::Play)
        start(play(self, *m_openServer, entry));
}

void CloudNetworkScreen::closeBrowser()
{
    ++m_listing; // a listing still under way no longer applies
    // Having no open server is what makes sync() show the home face. Uploads and task runs are not
    // stopped; their flags stay set, and the home cards go on showing the progress of their own
    // tasks.
    m_openServer.reset();
    m_entries.clear();
    // Left in place, the old path would appear as the folder of the next server until its first
    // listing came in.
    m_currentPath.reset();
    m_loading = false;
    m_error.reset();
    m_model->setEntries({});
    sync();
}

// ---- Showing the state ---------------------------------------------------

Icons::Name CloudNetworkScreen::schemeIcon(const QString &scheme)
{
    // The comparison is case-sensitive and expects lower case: "SMB" would get the general storage
    // icon from the last line.
    if (scheme == QLatin1String("smb"))
        return Icons::Business;
    if (scheme == QLatin1String("nfs") || scheme == QLatin1String("sftp"))
        return Icons::Terminal;
    if (scheme == QLatin1String("ftp"))
        return Icons::CloudQueue;
    if (scheme == QLatin1String("webdav"))
        return Icons::Cloud;
    if (scheme == QLatin1String("https"))
        return Icons::Lock;
    if (scheme == QLatin1String("http"))
        return Icons::Public;
    return Icons::Storage;
}

QString CloudNetworkScreen::serverLine(const RemoteServer &server)
{
    // The base path normally starts with "/": one separator between host and path.
    QString path = server.basePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return server.scheme + QStringLiteral("://") + server.host + QLatin1Char('/') + path;
}

QString CloudNetworkScreen::lastPart(const QString &path, const QString &fallback)
{
    // Empty parts are skipped, so "/home/me/Music/" gives "Music" and "/" gives the fallback.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? fallback : parts.last();
}

// The one place that brings the widgets in line with the state; call it after changing any member
// the two faces show. The name has nothing to do with TaskLists::sync, which is the list of upload
// tasks.
void CloudNetworkScreen::sync()
{
    m_faces->setCurrentIndex(m_openServer ? Browser : Home);
    syncHome();
    syncBrowser();
}

void CloudNetworkScreen::syncHome()
{
    QPointer<CloudNetworkScreen> self(this);
    // Server cards: reused in place, extra ones go once their signals are done.
    while (m_serverCards.size() < m_servers.size()) {
        auto *card = new CloudCard(true, m_homeScroll->widget());
        card->setObjectName(QStringLiteral("serverCard"));
        // The handlers remember a position, not a server. Cards are added and removed at the end
        // only, so card i shows server i. If the first of three servers is deleted, the third card
        // goes and the other two are filled with the servers that remain.
        const int index = int(m_serverCards.size());
        card->addButton(Icons::Edit, QStringLiteral("Edit"), QStringLiteral("editServer"));
        card->addButton(Icons::Delete, QStringLiteral("Delete"), QStringLiteral("deleteServer"));
        auto serverAt = [self, index]() -> std::optional<RemoteServer> {
            // Looked up at the moment of the click, since the list may have changed after the card
            // was made. The server is returned as a copy, which the started coroutine can keep.
            if (!self || index >= self->m_servers.size())
                return std::nullopt;
            return self->m_servers.at(index);
        };
        connect(card, &QAbstractButton::clicked, this, [serverAt, self]() {
            // Without a path, browse begins at the server's base path.
            if (const std::optional<RemoteServer> s = serverAt())
                start(browse(self, *s, std::nullopt));
        });
        connect(card->button(QStringLiteral("editServer")), &QAbstractButton::clicked, this, [serverAt, self]() {
            if (const std::optional<RemoteServer> s = serverAt())
                start(addServer(self, *s));
        });
        connect(card->button(QStringLiteral("deleteServer")), &QAbstractButton::clicked, this, [serverAt, self]() {
            if (const std::optional<RemoteServer> s = serverAt())
                start(removeServer(self, *s));
        });
        m_serverBox->addWidget(card);
        m_serverCards << card;
    }
    while (m_serverCards.size() > m_servers.size()) {
        CloudCard *card = m_serverCards.takeLast();
        // Hiding takes the card out of the layout at once. The object itself must wait for
        // deleteLater, because a click on its own delete button can lead here while that button is
        // still emitting.
        card->hide();
        card->deleteLater();
    }
    // Each card is filled again, since a removal or an edit may have changed which server belongs
    // to its position.
    for (int i = 0; i < m_servers.size(); ++i) {
        const RemoteServer &s = m_servers.at(i);
        m_serverCards.at(i)->setContent(schemeIcon(s.scheme), s.name, serverLine(s));
    }
    m_noServers->setVisible(m_servers.isEmpty());
    m_apiLine->setText(QStringLiteral("API: ") + base());

    // Sync task cards.
    while (m_syncCards.size() < m_tasks->sync.size()) {
        auto *card = new CloudCard(false, m_homeScroll->widget());
        card->setObjectName(QStringLiteral("syncTaskCard"));
        // A position again, under the same rule as for the server cards.
        const int index = int(m_syncCards.size());
        card->addButton(Icons::Sync, QStringLiteral("Sync now"), QStringLiteral("syncNow"));
        card->addButton(Icons::Delete, QStringLiteral("Remove"), QStringLiteral("removeTask"));
        // Returns shared ownership, so the task outlives its removal from the list for as long as
        // a run is using it.
        auto taskAt = [self, index]() -> std::shared_ptr<SyncTask> {
            if (!self || index >= self->m_tasks->sync.size())
                return nullptr;
            return self->m_tasks->sync.at(index);
        };
        connect(card->button(QStringLiteral("syncNow")), &QAbstractButton::clicked, this, [taskAt, self]() {
            if (std::shared_ptr<SyncTask> t = taskAt())
                start(syncFromHome(self, t));
        });
        connect(card->button(QStringLiteral("removeTask")), &QAbstractButton::clicked, this, [taskAt, self]() {
            if (std::shared_ptr<SyncTask> t = taskAt(); t && self)
                self->removeSyncTask(t);
        });
        m_syncBox->addWidget(card);
        m_syncCards << card;
    }
    while (m_syncCards.size() > m_tasks->sync.size()) {
        CloudCard *card = m_syncCards.takeLast();
        card->hide();
        card->deleteLater();
    }
    for (int i = 0; i < m_tasks->sync.size(); ++i) {
        const SyncTask &t = *m_tasks->sync.at(i);
        CloudCard *card = m_syncCards.at(i);
        card->setContent(Icons::FolderUpload, lastPart(t.localDir, QStringLiteral("folder")),
                         QString::number(t.fileCount()) + QStringLiteral(" file(s), synced"));
        // The page has a single set of sync fields, so one run disables this button on all sync
        // cards, including a run started from the browser.
        card->button(QStringLiteral("syncNow"))->setEnabled(!m_syncing);
        // Progress goes to the card whose task object is the running one. A first run for a newly
        // picked folder has a null m_syncTask and so matches no card. Until the first report
        // arrives, the fixed text stands in.
        card->setProgress(m_syncing && m_syncTask == m_tasks->sync.at(i).get()
                              ? std::optional<QString>(m_syncProgress.value_or(QStringLiteral("Syncing…")))
                              : std::nullopt);
    }
    m_noSync->setVisible(m_tasks->sync.isEmpty());

    // Download task cards.
    while (m_downloadCards.size() < m_tasks->download.size()) {
        auto *card = new CloudCard(false, m_homeScroll->widget());
        card->setObjectName(QStringLiteral("downloadTaskCard"));
        const int index = int(m_downloadCards.size());
        card->addButton(Icons::Download, QStringLiteral("Download now"), QStringLiteral("downloadNow"));
        card->addButton(Icons::Delete, QStringLiteral("Remove"), QStringLiteral("removeTask"));
        // Works as for the sync tasks: found by position at the click, and held by shared
        // ownership during a run.
        auto taskAt = [self, index]() -> std::shared_ptr<MirrorTask> {
            if (!self || index >= self->m_tasks->download.size())
                return nullptr;
            return self->m_tasks->download.at(index);
        };
        connect(card->button(QStringLiteral("downloadNow")), &QAbstractButton::clicked, this, [taskAt, self]() {
            if (std::shared_ptr<MirrorTask> t = taskAt())
                start(downloadFromHome(self, t));
        });
        connect(card->button(QStringLiteral("removeTask")), &QAbstractButton::clicked, this, [taskAt, self]() {
            if (std::shared_ptr<MirrorTask> t = taskAt(); t && self)
                self->removeDownloadTask(t);
        });
        m_downloadBox->addWidget(card);
        m_downloadCards << card;
    }
    while (m_downloadCards.size() > m_tasks->download.size()) {
        CloudCard *card = m_downloadCards.takeLast();
        card->hide();
        card->deleteLater();
    }
    for (int i = 0; i < m_tasks->download.size(); ++i) {
        const MirrorTask &t = *m_tasks->download.at(i);
        CloudCard *card = m_downloadCards.at(i);
        // Reads, for example, "to /home/me/Films · 12 file(s)" below the last part of the remote
        // path.
        card->setContent(Icons::Download, lastPart(t.remoteDir, QStringLiteral("remote")),
                         QStringLiteral("to ") + t.localDir + QStringLiteral(" · ") + QString::number(t.fileCount()) +
                             QStringLiteral(" file(s)"));
        card->button(QStringLiteral("downloadNow"))->setEnabled(!m_downloading);
        // A download has its task in the list before it starts, so even the first run of a new
        // task shows its progress on a card.
        card->setProgress(m_downloading && m_downloadTask == m_tasks->download.at(i).get()
                              ? std::optional<QString>(m_downloadProgress.value_or(QStringLiteral("Downloading…")))
                              : std::nullopt);
    }
    m_noDownload->setVisible(m_tasks->download.isEmpty());
}

void CloudNetworkScreen::syncBrowser()
{
    // With no server open there is nothing to show, and the home face covers the old texts.
    if (!m_openServer)
        return;
    const RemoteServer &server = *m_openServer;
    m_serverName->setText(server.name);
    m_up->setEnabled(m_currentPath && !m_currentPath->isEmpty());
    // Uploading and the two kinds of folder task are offered on WebDAV-like servers only. On the
    // others the user can still browse, play and cast.
    const bool webdav = server.isWebdavLike();
    m_uploadButton->setVisible(webdav);
    m_syncButton->setVisible(webdav);
    m_downloadButton->setVisible(webdav);
    m_uploadButton->setEnabled(!m_uploading && !m_syncing);
    m_syncButton->setEnabled(!m_uploading && !m_syncing && !m_downloading);
    m_downloadButton->setEnabled(!m_uploading && !m_downloading);
    // m_currentPath changes when a listing succeeds. While another folder loads, the line keeps
    // naming the previous one, and before the first listing it names the base path.
    m_folder->setText(m_currentPath.value_or(server.basePath));

    // The runs of this page, whichever folder they belong to.
    QStringList lines;
    // An upload may start while a download runs, so several texts can share the line, as in
    // "Uploading… · Downloading…".
    if (m_uploading)
        lines << QStringLiteral("Uploading…");
    if (m_syncing)
        lines << m_syncProgress.value_or(QStringLiteral("Syncing…"));
    if (m_downloading)
        lines << m_downloadProgress.value_or(QStringLiteral("Downloading…"));
    const bool running = !lines.isEmpty();
    m_runLine->setText(lines.join(QStringLiteral(" · ")));
    m_runLine->setVisible(running);
    m_runBar->setRunning(running);

    // The order sets what wins. browse leaves the old entries in place while it loads, so the ring
    // must come before the list, and after a failure the error must hide those entries.
    if (m_loading) {
        m_body->setCurrentIndex(Loading);
    } else if (m_error) {
        m_errorText->setText(*m_error);
        m_body->setCurrentIndex(Error);
    } else if (m_entries.isEmpty()) {
        m_body->setCurrentIndex(Empty);
    } else {
        m_body->setCurrentIndex(List);
    }
}

// Labels, buttons and pixmaps are given fixed colours here, so it has to run again when the theme
// changes. The cards are absent because they restyle themselves.
void CloudNetworkScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    m_addLink->setColor(ClmColors::fg);
    for (QLabel *h : std::as_const(m_headings))
        Ink::set(h, ClmColors::fg);
    for (QLabel *t : std::as_const(m_texts))
        Ink::set(t, ClmColors::mutedInk());
    Ink::set(m_noServersText, ClmColors::fg);
    Ink::set(m_apiLine, ClmColors::mutedInk());
    // The colour is drawn into the pixmap, so the icon is rendered anew, at the screen's pixel
    // ratio to stay sharp.
    m_noServersIcon->setPixmap(Icons::pixmap(Icons::CloudOff, ClmColors::mutedInk(), 48, devicePixelRatioF()));
    m_close->setColor(ClmColors::fg);
    Ink::set(m_serverName, ClmColors::fg);
    for (ClmButton *b : {m_up, m_uploadButton, m_syncButton, m_downloadButton})
        b->setColor(ClmColors::fg);
    Ink::set(m_folder, ClmColors::mutedInk());
    Ink::set(m_runLine, ClmColors::legible(ClmColors::accent, ClmColors::bg));
    const QColor danger = ClmColors::legible(QColor(0xE5, 0x48, 0x4D), ClmColors::bg);
    m_errorIcon->setPixmap(Icons::pixmap(Icons::ErrorOutline, danger, 44, devicePixelRatioF()));
    Ink::set(m_errorText, danger);
    Ink::set(m_emptyText, ClmColors::mutedInk());
    update();
}

void CloudNetworkScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ClmColors::bg);
}

void CloudNetworkScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves the browser when pressed without modifiers; the keypad flag doesn't count as
    // one. On the home face the key goes on to QWidget, which lets a parent handle it.
    if (m_openServer && event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        closeBrowser();
        // The browser widget that had the focus is hidden now, so the screen takes it and further
        // keys still arrive here.
        setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CloudNetworkScreen::toast(const QString &text)
{
    // A result that comes in while another page is in front is not announced.
    if (!Navigator::isShown(this))
        return;
    if (SnackBarHost *host = SnackBarHost::of(this)) {
        // The message on screen is put away first, so the newest result takes its place.
        host->hideCurrent();
        host->showMessage(text);
    }
}

// ---- Helpers -------------------------------------------------------------

bool CloudNetworkScreen::stillShown(const QPointer<CloudNetworkScreen> &self) { return Navigator::stillShown(self); }

// Signal handlers launch their coroutines through here. Nothing awaits the task, so an exception
// that escapes it is logged rather than lost. The part before the first suspension has already run
// when this returns: after a click on a folder, for example, the loading ring is set.
void CloudNetworkScreen::start(QCoro::Task<> task)
{
    fireAndForget(std::move(task), [](std::exception_ptr) { logSetAside(lcUi, "A Cloud & Network operation"); });
}

// One function shared by all screens. While it is set, backend() uses it instead of the API
// client, also on screens that are already open.
std::function<RunBackend()> &CloudNetworkScreen::backendOverride()
{
    static std::function<RunBackend()> override;
    return override;
}

QString CloudNetworkScreen::base() const { return backend().base; }
std::optional<QString> CloudNetworkScreen::token() const { return backend().token; }

RunBackend CloudNetworkScreen::backend() const
{
    // Asked anew on each call, so a change of address or token applies to the next operation.
    // Running ones keep the values they copied at their start.
    if (backendOverride())
        return backendOverride()();
    return m_api ? RunBackend{m_api->base(), m_api->token()} : RunBackend{};
}

// Tasks store just the id of their server. An empty result means that the server has been removed
// since the task was made.
std::optional<RemoteServer> CloudNetworkScreen::serverById(const QString &id) const
{
    for (const RemoteServer &s : m_servers)
        if (s.id == id)
            return s;
    return std::nullopt;
}

void CloudNetworkScreen::setRunProgress(bool download, const void *task, const RunProgress &progress)
{
    if (download) {
        // The pointer is only compared, never followed. A report from a run that is no longer the
        // current one is dropped here.
        if (m_downloadTask != task)
            return;
        m_downloadProgress = progress.text;
    } else {
        if (m_syncTask != task)
            return;
        m_syncProgress = progress.text;
    }
    sync();
}

// ---- Servers -------------------------------------------------------------

QCoro::Task<> CloudNetworkScreen::loadServers(QPointer<CloudNetworkScreen> self)
{
    const QList<RemoteServer> loaded = co_await ServerStore::load(nowUs);
    // Checks that the screen exists, not that it is in front: the list has to be stored even when
    // another page covers this one.
    if (!self)
        co_return;
    self->m_servers = loaded;
    ++self->m_loads;
    self->sync();
}

QCoro::Task<> CloudNetworkScreen::saveServers(QPointer<CloudNetworkScreen> self, QStringList removedIds)
{
    if (!self)
        co_return;
    // Removed ids are passed separately, because they can't be told from the list that remains. A
    // returned message is shown to the user; an empty result means there is nothing to report.
    const std::optional<QString> message = co_await ServerStore::save(self->m_servers, removedIds);
    if (message && stillShown(self))
        self->toast(*message);
}

QCoro::Task<> CloudNetworkScreen::addServer(QPointer<CloudNetworkScreen> self, std::optional<RemoteServer> edit)
{
    if (!stillShown(self))
        co_return;
    // No result means that the user cancelled. Otherwise `edit` still tells the two cases apart:
    // empty appends the server, filled replaces the one with that id.
    const std::optional<RemoteServer> result = co_await ServerDialog::ask(self, edit, nowUs);
    if (!result || !stillShown(self))
        co_return;
    if (!edit) {
        self->m_servers << *result;
    } else {
        // Replacing in place keeps the server at its position, and so on the same card. If it was
        // deleted while the dialog was open, nothing matches and the result is not added.
        for (RemoteServer &s : self->m_servers) {
            if (s.id == edit->id) {
                s = *result;
                break;
            }
        }
        // The open browser holds its own copy of the server, which would otherwise go on using the
        // old settings.
        if (self->m_openServer && self->m_openServer->id == edit->id)
            self->m_openServer = *result;
    }
    // The page shows the change before the store has finished saving it.
    self->sync();
    co_await saveServers(self, QStringList());
}

QCoro::Task<> CloudNetworkScreen::removeServer(QPointer<CloudNetworkScreen> self, RemoteServer server)
{
    if (!stillShown(self))
        co_return;
    // Tasks that refer to this server stay in their lists. Running one later finds no server and
    // shows kServerRemoved.
    self->m_servers.removeIf([&server](const RemoteServer &s) { return s.id == server.id; });
    self->sync();
    const QStringList removed{server.id};
    co_await saveServers(self, removed);
}

// ---- Browsing ------------------------------------------------------------

QCoro::Task<> CloudNetworkScreen::browse(QPointer<CloudNetworkScreen> self, RemoteServer server, std::optional<QString> path)
{
    if (!stillShown(self))
        co_return;
    // Takes a new number for this listing. If folder A gets 5 and folder B is opened before A
    // answers, B gets 6; the reply for A then finds 6, not its own 5, and is dropped. The ring
    // stays until B answers.
    const quint64 generation = ++self->m_listing;
    // Opening the server here switches to the browser face before any reply has come.
    self->m_openServer = server;
    self->m_loading = true;
    self->m_error.reset();
    self->sync();
    // Backend values are copied before the wait, so the request doesn't depend on the screen
    // staying alive.
    const QString base = self->base();
    const std::optional<QString> token = self->token();
    // No path means the base path, whereas an empty path is passed on as it is and so names the
    // top folder.
    const QString folder = path.value_or(server.basePath);
    try {
        // Stands inside the try so that a server whose address can't be built shows up as a
        // listing error.
        const QString uri = RemoteUrl::serverRootUri(server);
        const QList<RemoteEntry> entries = co_await MediaTools::instance().networkList(base, token, uri, folder);
        // Only the latest listing applies; an older reply is dropped.
        if (!stillShown(self) || self->m_listing != generation)
            co_return;
        self->m_loading = false;
        self->m_entries = entries;
        // Entries and path change together, and on success only, so after a failure m_currentPath
        // still names the folder the stored entries came from.
        self->m_currentPath = folder;
        self->m_model->setEntries(entries);
        self->sync();
    } catch (...) {
        logSetAside(lcUi, "Listing a remote folder");
        // A late failure is dropped just like a late reply, or it would put an error over the
        // newer folder.
        if (!stillShown(self) || self->m_listing != generation)
            co_return;
        self->m_loading = false;
        self->m_error = failureText(std::current_exception());
        self->sync();
    }
}

QCoro::Task<> CloudNetworkScreen::upload(QPointer<CloudNetworkScreen> self, RemoteServer server)
{
    if (!stillShown(self))
        co_return;
    // Read before the picker opens, so the upload goes to the backend that was in use at the
    // click.
    const QString base = self->base();
    const std::optional<QString> token = self->token();
    QStringList chosen;
    try {
        chosen = co_await FilePickers::current().pickFiles(self, {});
    } catch (...) {
        logSetAside(lcUi, "Picking a file to upload");
        if (stillShown(self))
            self->toast(QStringLiteral("Cannot pick file: ") + failureText(std::current_exception()));
        co_return;
    }
    // An empty choice means that the picker was cancelled. If several files come back, the first
    // one is uploaded.
    if (!stillShown(self) || chosen.isEmpty() || chosen.first().isEmpty())
        co_return;
    const QString path = chosen.first();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        self->toast(QStringLiteral("Selected file is not readable."));
        co_return;
    }
    const QString name = info.fileName();
    QString target;
    // The folder is taken after the picker has closed, so it is the one the browser holds at that
    // moment.
    if (const std::optional<QString> failed =
            urlFailure([&]() { target = RemoteUrl::dirFor(self->m_currentPath, server); })) {
        self->toast(QStringLiteral("Upload failed: ") + *failed);
        co_return;
    }
    // The folder this upload goes to, listed again once it is there.
    const std::optional<QString> folder = self->m_currentPath;
    // Set only now, after the checks above, so the early returns have no flag to clear.
    self->m_uploading = true;
    self->sync();
    try {
        co_await MediaTools::instance().networkUploadFile(base, token, path, name, target, server.password, server.user);
        if (stillShown(self)) {
            self->toast(QStringLiteral("Uploaded to ") + name);
            // Lists the upload's folder again so that the new file appears. browse handles its own
            // failures, so a failed listing is not reported as a failed upload. m_uploading stays
            // set until the listing is done.
            co_await browse(self, server, folder);
        }
    } catch (...) {
        logSetAside(lcUi, "Uploading a file to a remote folder");
        if (stillShown(self))
            self->toast(QStringLiteral("Upload failed: ") + failureText(std::current_exception()));
    }
    // Placed after the try block so that success and failure both clear the flag.
    if (stillShown(self)) {
        self->m_uploading = false;
        self->sync();
    }
}

QCoro::Task<> CloudNetworkScreen::play(QPointer<CloudNetworkScreen> self, RemoteServer server, RemoteEntry entry)
{
    if (!stillShown(self))
        co_return;
    // The player's queue and recent lists keep the URL without sign-in
    // details; the engine gets them when it opens the item.
    QString url;
    if (const std::optional<QString> failed = urlFailure([&]() {
            url = RemoteUrl::entryUrl(server, self->m_currentPath, entry.name, RemoteUrl::Credentials::Omit);
        })) {
        self->toast(QStringLiteral("Cannot play this file: ") + *failed);
        co_return;
    }
    QPointer<LocalPlayerState> player;
    if (AppScope *scope = AppScope::current()) {
        try {
            player = scope->read<LocalPlayerState>();
        } catch (const std::exception &) {
            logSetAside(lcUi, "Looking up the local player");
        }
    }
    if (!player)
        co_return;
    // Must come before playFiles, and with exactly the URL that goes into the item, because the
    // sign-in is filed under that URL.
    if (server.user)
        StreamCredentials::remember(url, *server.user, server.password);
    const QList<LocalMediaItem> items{LocalMediaItem::fromPath(url)};
    co_await player->playFiles(items);
    // The player page opens only from a page that is still in front; if the user has moved on,
    // playback goes ahead without it.
    if (stillShown(self))
        LocalPlayerScreen::open(Navigator::of(self));
}

QCoro::Task<> CloudNetworkScreen::cast(QPointer<CloudNetworkScreen> self, RemoteServer server, RemoteEntry entry)
{
    if (!stillShown(self))
        co_return;
    // A renderer would need the sign-in inside the URL; it is never sent there.
    if (server.hasSignIn()) {
        // Checked before the URL is built, so a server with a sign-in never gets as far as the
        // sheet.
        self->toast(kCastRefused);
        co_return;
    }
    QString url;
    if (const std::optional<QString> failed = urlFailure([&]() {
            url = RemoteUrl::entryUrl(server, self->m_currentPath, entry.name, RemoteUrl::Credentials::Omit);
        })) {
        self->toast(QStringLiteral("Cannot cast this file: ") + *failed);
        co_return;
    }
    // The sheet takes a URL in place of a file path. The factor 1.0 lets it use the full height of
    // the window.
    co_await CastSheet::show(self, url, entry.name, 1.0);
}

QCoro::Task<> CloudNetworkScreen::openCastSheetFromNowPlaying(QPointer<CloudNetworkScreen> self)
{
    if (!stillShown(self))
        co_return;
    std::optional<QString> path;
    std::optional<QString> title;
    if (AppScope *scope = AppScope::current()) {
        try {
            if (LocalPlayerState *player = scope->read<LocalPlayerState>()) {
                if (const std::optional<LocalMediaItem> &item = player->current()) {
                    // An item the renderer can't be given still passes its title, and the sheet
                    // opens without a path. With no current item it opens with neither.
                    if (isPlayableUri(item->path))
                        path = item->path;
                    title = item->title;
                }
            }
        } catch (const std::exception &) {
            logSetAside(lcUi, "Looking up the local player");
        }
    }
    co_await CastSheet::show(self, path, title);
}

// ---- Tasks ---------------------------------------------------------------

QCoro::Task<> CloudNetworkScreen::syncFolder(QPointer<CloudNetworkScreen> self, std::optional<RemoteServer> server,
                                             std::shared_ptr<SyncTask> task)
{
    if (!stillShown(self))
        co_return;
    // Holds the lists on its own, so a run that ends after the screen is destroyed can still
    // record and save its manifest.
    const std::shared_ptr<TaskLists> lists = self->m_tasks;
    const RunBackend backend = self->backend();
    QString localDir;
    // With a task this repeats an earlier sync, and folder and server come from the task. Without
    // one the user picks a folder, and `server` says where it goes.
    if (task) {
        localDir = task->localDir;
    } else {
        try {
            localDir = co_await FilePickers::current().pickFolder(self);
        } catch (...) {
            logSetAside(lcUi, "Picking a folder to sync"); // counts as no choice
            localDir.clear();
        }
        if (!stillShown(self))
            co_return;
    }
    if (localDir.isEmpty())
        co_return;
    // Needed for stored tasks too, since their folder may have been moved or deleted since the
    // last run.
    if (!QFileInfo(localDir).isDir()) {
        self->toast(QStringLiteral("Folder not readable."));
        co_return;
    }
    RemoteServer target;
    QString remoteDir;
    if (task) {
        // Looked up by id at each run, so edits made to the server after the task was created take
        // effect.
        const std::optional<RemoteServer> found = self->serverById(task->serverId);
        if (!found) {
            self->toast(kServerRemoved);
            co_return;
        }
        target = *found;
        remoteDir = task->remoteDir;
    } else {
        if (!server)
            co_return;
        target = *server;
        remoteDir = self->m_currentPath.value_or(target.basePath);
    }
    // The folder the browser shows now, listed again after the run.
    const std::optional<QString> shownFolder = self->m_currentPath;
    // Null for a newly picked folder. While the coroutine runs it shares ownership of a given
    // task, so the address can't be reused by another task.
    const void *key = task.get();
    self->m_syncing = true;
    self->m_syncTask = key;
    self->m_syncProgress.reset();
    self->sync();

    // The manifest from the last run is what lets unchanged files be skipped; a new folder has
    // none.
    UploadSync::Request request{target, localDir, remoteDir,
                                task ? std::optional<Manifest>(task->manifest) : std::nullopt, backend};
    // Keeps a QPointer rather than the bare screen, because reports may still come after the page
    // has closed.
    RunProgressFn progress = [self, key](const RunProgress &p) {
        if (stillShown(self))
            self->setRunProgress(false, key, p);
    };
    try {
        const UploadSync::Result result = co_await UploadSync::run(request, progress);
        // In this case and the next the run had nothing to do: no task is added, and an existing
        // one keeps its manifest.
        if (result.outcome == UploadSync::Outcome::FolderMissing) {
            if (stillShown(self))
                self->toast(QStringLiteral("Folder not readable."));
        } else if (result.outcome == UploadSync::Outcome::NoFiles) {
            if (stillShown(self))
                self->toast(QStringLiteral("No files to sync."));
        } else {
            if (task) {
                // Changes the object the list shares, so the save below picks up the new manifest.
                task->manifest = result.manifest;
            } else {
                // A new task is recorded only after its first run has given a result, so a run
                // that throws leaves no task behind.
                lists->sync << std::make_shared<SyncTask>(SyncTask{localDir, target.id, remoteDir, result.manifest});
            }
            // Comes before the check of the screen, because the result has to be stored even when
            // the page has closed.
            lists->saveSync();
            if (stillShown(self)) {
                self->toast(result.message);
                // With no server open, the page stays on the home face instead of jumping into the
                // browser.
                if (self->m_openServer)
                    co_await browse(self, target, shownFolder.value_or(target.basePath));
            }
        }
    } catch (...) {
        // The task's manifest has not been touched at this point, so the next run starts from the
        // last good result.
        logSetAside(lcUi, "An upload-sync run");
        if (stillShown(self))
            self->toast(QStringLiteral("Sync failed: ") + failureText(std::current_exception()));
    }
    if (stillShown(self)) {
        // Clears all three fields together before sync(), which frees the buttons and takes the
        // progress off the card.
        self->m_syncing = false;
        self->m_syncTask = nullptr;
        self->m_syncProgress.reset();
        self->sync();
    }
}

QCoro::Task<> CloudNetworkScreen::createDownloadTask(QPointer<CloudNetworkScreen> self, RemoteServer server)
{
    if (!stillShown(self))
        co_return;
    QString localDir;
    try {
        localDir = co_await FilePickers::current().pickFolder(self);
    } catch (...) {
        logSetAside(lcUi, "Picking a folder to download into"); // counts as no choice
        localDir.clear();
    }
    if (!stillShown(self) || localDir.isEmpty())
        co_return;
    // The remote folder is the one the browser holds after the picker has closed. The empty
    // manifest says that nothing has been mirrored yet.
    auto task = std::make_shared<MirrorTask>(
        MirrorTask{server.id, self->m_currentPath.value_or(server.basePath), localDir, Manifest()});
    self->m_tasks->download << task;
    // Unlike an upload task, this one is saved before its first run, so it stays in the list for
    // another try if that run fails.
    self->m_tasks->saveDownload();
    self->sync();
    co_await runDownload(self, task, server);
}

QCoro::Task<> CloudNetworkScreen::runDownload(QPointer<CloudNetworkScreen> self, std::shared_ptr<MirrorTask> task,
                                              RemoteServer server)
{
    if (!stillShown(self))
        co_return;
    const std::shared_ptr<TaskLists> lists = self->m_tasks;
    const void *key = task.get();
    self->m_downloading = true;
    self->m_downloadTask = key;
    self->m_downloadProgress.reset();
    self->sync();
    // The request gets copies, so the task keeps its old manifest until the run returns a new one.
    DownloadMirror::Request request{server, task->remoteDir, task->localDir, task->manifest, self->backend()};
    RunProgressFn progress = [self, key](const RunProgress &p) {
        if (stillShown(self))
            self->setRunProgress(true, key, p);
    };
    try {
        const DownloadMirror::Result result = co_await DownloadMirror::run(request, progress);
        // Stored whether or not the page is still shown; `task` and `lists` are held by this
        // coroutine.
        task->manifest = result.manifest;
        lists->saveDownload();
        if (stillShown(self))
            self->toast(result.message);
    } catch (...) {
        logSetAside(lcUi, "A download-mirror run");
        if (stillShown(self))
            self->toast(QStringLiteral("Download sync failed: ") + failureText(std::current_exception()));
    }
    if (stillShown(self)) {
        self->m_downloading = false;
        self->m_downloadTask = nullptr;
        self->m_downloadProgress.reset();
        self->sync();
    }
}

QCoro::Task<> CloudNetworkScreen::syncFromHome(QPointer<CloudNetworkScreen> self, std::shared_ptr<SyncTask> task)
{
    // Progress, task and flag exist once for all sync runs, so a second run would overwrite the
    // fields of the first.
    if (!stillShown(self) || self->m_syncing)
        co_return;
    // No server is passed, because syncFolder finds it from the id in the task.
    co_await syncFolder(self, std::nullopt, task);
}

QCoro::Task<> CloudNetworkScreen::downloadFromHome(QPointer<CloudNetworkScreen> self, std::shared_ptr<MirrorTask> task)
{
    // The same limit for downloads, which have their own set of fields and so may run beside a
    // sync.
    if (!stillShown(self) || self->m_downloading)
        co_return;
    const std::optional<RemoteServer> server = self->serverById(task->serverId);
    if (!server) {
        self->toast(kServerRemoved);
        co_return;
    }
    co_await runDownload(self, task, *server);
}

void CloudNetworkScreen::removeSyncTask(const std::shared_ptr<SyncTask> &task)
{
    // Compares pointers, so only this very task goes, not another one with the same folders. A run
    // in progress is not stopped, and the uploaded files are left alone.
    m_tasks->sync.removeAll(task);
    sync();
    m_tasks->saveSync();
}

void CloudNetworkScreen::removeDownloadTask(const std::shared_ptr<MirrorTask> &task)
{
    // Takes the task off the list and nothing more: files already mirrored stay on the disk, and a
    // running download goes on to its end.
    m_tasks->download.removeAll(task);
    sync();
    m_tasks->saveDownload();
}
