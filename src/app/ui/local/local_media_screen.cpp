/*
 * Builds the local library page, a list under a scrolling header with a queue panel beside it, and
 * ties it to the library and player states. User actions go into the states, mostly through
 * coroutines that nobody waits for. Changes come back as notices to syncLibrary() and
 * syncPlayer(), which bring the model, header and panel up to date. The page can be destroyed
 * while a coroutine waits, so each one keeps a guarded pointer to it and checks that before using
 * the page again.
 */
#include "ui/local/local_media_screen.h"

#include "domain/local/local_file_access.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/local/local_media_header.h"
#include "ui/local/local_media_model.h"
#include "ui/local/local_media_row_painter.h"
#include "ui/local/local_menu_binder.h"
#include "ui/local/local_player_screen.h"
#include "ui/local/local_queue_panel.h"
#include "ui/local/local_selection_bar.h"
#include "ui/local/media_info_sheet.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMaxRowWidth = 1040;

// The state of the app's scope, or (outside a full app, where nothing
// provides it) one owned by the page so that it still works.
template<typename T>
T *stateOf(QWidget *page, std::function<void()> onChange)
{
    // A lookup that throws is logged and not passed on; the code then falls through to a state of
    // the page's own.
    if (AppScope *scope = AppScope::current()) {
        try {
            return scope->watch<T>(page, std::move(onChange));
        } catch (...) {
            logSetAside(lcUi, "Looking up a state of the local library page");
        }
    }
    auto *own = new T(page);
    QObject::connect(own, &Observable::changed, page, std::move(onChange));
    return own;
}

// The order of a QSet is unspecified and can differ between runs; sorting keeps the file filter
// stable.
QStringList sortedList(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

// The dialog's result for play. Cancel yields an empty QVariant, so comparing with this value is
// enough to tell them apart.
const QVariant kPlay(QStringLiteral("play"));

// The stream dialog: a URL field over cancel and play. Play (or Return in
// the field) closes it with kPlay; `text` follows the field.
ModalDialog *openStreamDialog(QWidget *context, const AppStrings &s, std::shared_ptr<QString> text)
{
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("urlField"));
    field->setAccessibleName(s.t(QStringLiteral("local.url_hint")));
    field->setToolTip(s.t(QStringLiteral("local.url_hint")));
    field->setPlaceholderText(QStringLiteral("https://…  rtmp://…  rtsp://…"));
    field->setMinimumWidth(360);
    column->addWidget(field);
    // The string is shared between this lambda and the waiting caller, so the caller can still
    // read the typed text when the field no longer exists.
    QObject::connect(field, &QLineEdit::textChanged, field, [text](const QString &now) { *text = now; });

    ModalDialog::Options options;
    options.title = s.t(QStringLiteral("local.open_stream"));
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::fg;
    ModalDialog *dialog = ModalDialog::open(context, content, options,
                                            {ModalDialog::Action(s.t(QStringLiteral("local.cancel")), QVariant()),
                                             ModalDialog::Action(s.t(QStringLiteral("local.play")), kPlay, true, ClmColors::accent,
                                                                 ClmColors::onAccent())});
    QPointer<ModalDialog> guard(dialog);
    // Return gives the same result as the play button, so the caller has one case to handle.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [guard]() {
        if (guard)
            guard->close(kPlay);
    });
    field->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QString textOf(const AppStrings &s, const char *key) { return s.t(QString::fromLatin1(key)); }
} // namespace

LocalMediaScreen::LocalMediaScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocalMediaScreen"));
    if (AppScope *scope = AppScope::current()) {
        try {
            m_locale = scope->watch<LocaleState>(this, [this]() { restyle(); });
        } catch (...) {
            logSetAside(lcUi, "Looking up the language of the local library page");
        }
    }
    // The states come first because the model and the panel take them as arguments. The two
    // callbacks use the model, header and panel without a null check, so neither state may notify
    // before those are built further down.
    m_library = stateOf<LocalLibraryState>(this, [this]() { syncLibrary(); });
    m_player = stateOf<LocalPlayerState>(this, [this]() { syncPlayer(); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(kQueuePanelGap);

    m_list = new VirtualList(this);
    m_list->setObjectName(QStringLiteral("localList"));
    m_list->setAccessibleName(QStringLiteral("Local media"));
    m_list->setRowHeight(LocalMediaRowPainter::kRowHeight);
    m_list->setMaxRowWidth(kMaxRowWidth);
    m_list->setRowRadius(12);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setRowPainter(std::make_unique<LocalMediaRowPainter>());
    m_model = new LocalMediaModel(m_library, m_player, this);
    m_list->setModel(m_model);
    m_header = new LocalMediaHeader();
    m_list->setHeader(m_header);
    row->addWidget(m_list, 1);

    m_panel = new LocalQueuePanel(m_player, this);
    // Hidden explicitly so that isVisibleTo() answers false until placePanel() decides to show it.
    m_panel->hide();
    auto *panelColumn = new QVBoxLayout();
    panelColumn->setContentsMargins(0, 16, 0, 16);
    panelColumn->addWidget(m_panel, 1);
    row->addLayout(panelColumn);

    // The connections below end with the page because it is their context object. The callbacks
    // given to the menu binder have no such context, so they test this guarded pointer themselves.
    QPointer<LocalMediaScreen> self(this);
    connect(m_list, &VirtualList::activated, this, [this](int r) { fireAndForget(playVisible(r)); });
    connect(m_list, &VirtualList::longPressed, this, &LocalMediaScreen::toggleRow);
    connect(m_list, &VirtualList::buttonClicked, this, &LocalMediaScreen::onRowButton);

    connect(m_header, &LocalMediaHeader::nowPlaying, this, [this]() { LocalPlayerScreen::open(Navigator::of(this)); });
    connect(m_header, &LocalMediaHeader::openFiles, this, [this]() { fireAndForget(openFiles(false)); });
    connect(m_header, &LocalMediaHeader::openAny, this, [this]() { fireAndForget(openFiles(true)); });
    connect(m_header, &LocalMediaHeader::openUrl, this, [this]() { fireAndForget(openUrl()); });
    connect(m_header, &LocalMediaHeader::addFolder, this, [this]() { fireAndForget(addFolder()); });
    connect(m_header, &LocalMediaHeader::rescan, this, [this]() { fireAndForget(m_library->rescan()); });
    connect(m_header, &LocalMediaHeader::playList, this, [this]() { fireAndForget(playVisible(0)); });
    connect(m_header, &LocalMediaHeader::mediaInfo, this, [this]() { fireAndForget(showLocalMediaInfoSheet(this)); });
    connect(m_header, &LocalMediaHeader::filterChosen, this, [this](LocalMediaFilter filter) { m_library->setFilter(filter); });
    connect(m_header, &LocalMediaHeader::removeRoot, this, [this](const QString &path) { fireAndForget(m_library->removeRoot(path)); });
    LocalSelectionBar *bar = m_header->selectionBar();
    connect(bar, &LocalSelectionBar::playSelected, this, [this]() { fireAndForget(playSelected()); });
    connect(bar, &LocalSelectionBar::queueSelected, this, [this]() { fireAndForget(queueSelected()); });
    connect(bar, &LocalSelectionBar::selectAll, this, [this]() { m_library->selectAllVisible(); });
    connect(bar, &LocalSelectionBar::clear, this, [this]() { m_library->clearSelection(); });

    m_binder = new LocalMenuBinder(this, {
                                             [self]() { if (self) fireAndForget(self->openFiles(false)); },
                                             [self]() { if (self) fireAndForget(self->openFiles(true)); },
                                             [self]() { if (self) fireAndForget(self->openUrl()); },
                                             [self]() { if (self) fireAndForget(self->addFolder()); },
                                         });

    // The first fill is done by hand, since the callbacks run only on later changes. It needs all
    // widgets in place. syncLibrary() is what fills the header here: with no current item,
    // syncPlayer() sees no change of mark and updates just the panel.
    restyle();
    syncLibrary();
    syncPlayer();
    Restyle::follow(this, [this]() { restyle(); });
    m_binder->bind(m_library);
}

// Takes the model off the list while both still exist; the child objects are deleted after this
// body, in the base class destructor.
LocalMediaScreen::~LocalMediaScreen() { m_list->setModel(nullptr); }

AppStrings LocalMediaScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// Audio, video and playlist extensions, each group sorted by itself, followed by four subtitle
// formats. openFiles() uses the list as its picker filter unless any type is allowed.
QStringList LocalMediaScreen::openFileExtensions()
{
    QStringList out = sortedList(localAudioExts());
    out << sortedList(localVideoExts());
    out << sortedList(localPlaylistExts());
    out << QStringLiteral("srt") << QStringLiteral("ass") << QStringLiteral("ssa") << QStringLiteral("vtt");
    return out;
}

// Asks whether the panel would show if the page did, so the answer holds even while the page
// itself is off screen.
bool LocalMediaScreen::showsQueuePanel() const { return m_panel->isVisibleTo(this); }

void LocalMediaScreen::restyle()
{
    const AppStrings s = strings();
    m_header->restyle(s);
    // The cast relies on the constructor having given the list a LocalMediaRowPainter; a different
    // painter there must change this line too.
    static_cast<LocalMediaRowPainter *>(m_list->rowPainter())->setPlayToolTip(s.t(QStringLiteral("local.play_from_here")));
    m_panel->restyle(s);
    // Rows are painted, not made of widgets, so they take on new colours only when the viewport is
    // repainted.
    m_list->viewport()->update();
    update();
}

void LocalMediaScreen::syncLibrary()
{
    if (!m_library || !m_player)
        return;
    // The model goes first, because the header is given the row count that results from it.
    m_model->sync();
    m_header->sync(*m_library, *m_player, m_model->rowCount());
}

// Rows and header are refreshed only when the current path or the playing flag differs from the
// last one marked. Pausing a track keeps the path but turns playing from true to false, so they
// refresh; a notice that changes neither skips them. The panel is synced every time, as the queue
// can change while the current item stays the same.
void LocalMediaScreen::syncPlayer()
{
    if (!m_library || !m_player)
        return;
    const QString path = m_player->current() ? m_player->current()->path : QString();
    const bool playing = m_player->current() && m_player->playing();
    if (path != m_markedPath || playing != m_markedPlaying || path.isEmpty() != m_markedPath.isEmpty()) {
        m_markedPath = path;
        m_markedPlaying = playing;
        m_model->sync();
        m_header->sync(*m_library, *m_player, m_model->rowCount());
    }
    m_panel->sync();
    placePanel();
}

void LocalMediaScreen::placePanel()
{
    // The panel needs both a wide enough page and a queue with something in it, so this runs after
    // a resize as well as after a player notice.
    const bool show = width() >= kQueuePanelMinWidth && m_player && !m_player->queue().isEmpty();
    if (show != m_panel->isVisibleTo(this))
        m_panel->setVisible(show);
}

void LocalMediaScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The empty state gets half the visible list height but at least 220: a viewport of 700 gives
    // 350, one of 400 gives 220 rather than 200.
    m_header->setEmptyHeight(qMax(220, m_list->viewport()->height() / 2));
    placePanel();
}

void LocalMediaScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}

void LocalMediaScreen::toggleRow(int row)
{
    // A row outside the model gives an invalid index, whose data is an empty path, and is ignored.
    const QString path = m_model->index(row).data(LocalMediaModel::PathRole).toString();
    if (!path.isEmpty())
        m_library->toggleSelect(path);
}

void LocalMediaScreen::onRowButton(int row, int button)
{
    if (button == LocalMediaRowPainter::Check)
        toggleRow(row);
    else if (button == LocalMediaRowPainter::Play)
        fireAndForget(playVisible(row));
}

// Opens the player page for a video or for a queue of more than one item. A single audio file
// plays on while the user stays in the library; two audio files open the player.
void LocalMediaScreen::maybeOpenPlayer()
{
    if (!m_player)
        return;
    const bool video = m_player->current() && m_player->current()->isVideo;
    if (video || m_player->queue().size() > 1)
        LocalPlayerScreen::open(Navigator::of(this));
}

// Picks files, records them as recent, plays them and then perhaps opens the player. With anyType
// the picker gets an empty extension list instead of the known ones.
QCoro::Task<> LocalMediaScreen::openFiles(bool anyType)
{
    QPointer<LocalMediaScreen> self(this);
    // GCC 12 mishandles temporaries inside a co_await expression: build the
    // argument first.
    QStringList extensions;
    if (!anyType)
        extensions = openFileExtensions();
    QCoro::Task<QStringList> pick = FilePickers::current().pickFiles(this, extensions);
    const QStringList picked = co_await std::move(pick);
    // An empty list means nothing was picked. The page is checked as well, since it may have been
    // destroyed while the picker was open, and the lines below read its members.
    if (picked.isEmpty() || !self)
        co_return;
    QStringList paths;
    for (const QString &path : picked) {
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty()) {
        if (Navigator::stillShown(self))
            SnackBarHost::showText(this, textOf(strings(), "local.unsupported_url"));
        co_return;
    }
    QList<LocalMediaItem> items;
    for (const QString &path : std::as_const(paths))
        items << LocalMediaItem::fromPath(path);
    // These copies live in the coroutine, so they can be tested after each wait even when the page
    // and its members are gone. Once files are picked, recording and playing go on without the
    // page; only opening the player needs it.
    QPointer<LocalLibraryState> library = m_library;
    QPointer<LocalPlayerState> player = m_player;
    if (library)
        co_await library->rememberRecent(paths);
    if (player)
        co_await player->playFiles(items);
    if (Navigator::stillShown(self))
        maybeOpenPlayer();
}

// Asks for a stream address and plays it as a one-item list. Unlike openFiles(), it does not call
// rememberRecent().
QCoro::Task<> LocalMediaScreen::openUrl()
{
    QPointer<LocalMediaScreen> self(this);
    auto text = std::make_shared<QString>();
    ModalDialog *dialog = openStreamDialog(this, strings(), text);
    const QVariant result = co_await dialog->result();
    const QString url = text->trimmed();
    // Cancelling, a field with nothing but spaces and a page no longer shown all end quietly; only
    // an address that was entered but is not playable gets a message.
    if (result != kPlay || url.isEmpty() || !Navigator::stillShown(self))
        co_return;
    if (!isPlayableUri(url)) {
        SnackBarHost::showText(this, textOf(strings(), "local.unsupported_url"));
        co_return;
    }
    QPointer<LocalPlayerState> player = m_player;
    QList<LocalMediaItem> items;
    items << LocalMediaItem::fromPath(url);
    if (player)
        co_await player->playFiles(items);
    if (Navigator::stillShown(self))
        maybeOpenPlayer();
}

// Adds the picked folder as a root of the library. The message comes after the wait for addRoot()
// and is left out when the page is no longer shown.
QCoro::Task<> LocalMediaScreen::addFolder()
{
    QPointer<LocalMediaScreen> self(this);
    const QString path = co_await FilePickers::current().pickFolder(this);
    if (path.isEmpty() || !self)
        co_return;
    QPointer<LocalLibraryState> library = m_library;
    if (library)
        co_await library->addRoot(path);
    if (Navigator::stillShown(self))
        SnackBarHost::showText(this, QString::fromUtf8("Scanning · ") + path);
}

// Plays the whole visible list from the given row, so the items after it follow in the queue.
// Clicking the third row passes 2; the header's play list button passes 0. An empty list does
// nothing.
QCoro::Task<> LocalMediaScreen::playVisible(int startIndex)
{
    QPointer<LocalMediaScreen> self(this);
    const QList<LocalMediaItem> visible = m_library ? m_library->visible() : QList<LocalMediaItem>();
    QPointer<LocalPlayerState> player = m_player;
    if (visible.isEmpty() || !player)
        co_return;
    co_await player->playFiles(visible, startIndex);
    if (Navigator::stillShown(self))
        maybeOpenPlayer();
}

QCoro::Task<> LocalMediaScreen::playSelected()
{
    QPointer<LocalMediaScreen> self(this);
    QPointer<LocalLibraryState> library = m_library;
    QPointer<LocalPlayerState> player = m_player;
    // The selection is copied before the wait, so later changes to it do not alter what is played.
    const QList<LocalMediaItem> selected = library ? library->selectedItems() : QList<LocalMediaItem>();
    if (selected.isEmpty() || !player)
        co_return;
    co_await player->playFiles(selected);
    // Cleared only after the files were handed over, and even if the page has gone, because the
    // selection belongs to the library state.
    if (library)
        library->clearSelection();
    if (Navigator::stillShown(self))
        maybeOpenPlayer();
}

// Appends the selection to the queue and stays on this page, where playSelected() may move on to
// the player.
QCoro::Task<> LocalMediaScreen::queueSelected()
{
    QPointer<LocalMediaScreen> self(this);
    QPointer<LocalLibraryState> library = m_library;
    QPointer<LocalPlayerState> player = m_player;
    const QList<LocalMediaItem> selected = library ? library->selectedItems() : QList<LocalMediaItem>();
    if (selected.isEmpty() || !player)
        co_return;
    co_await player->appendFiles(selected);
    if (library)
        library->clearSelection();
    // The count comes from the copy taken above, since the library's selection has been cleared by
    // now; three items end the message with " · 3".
    if (Navigator::stillShown(self))
        SnackBarHost::showText(this, textOf(strings(), "local.queued") + QString::fromUtf8(" · ") + QString::number(selected.size()));
}
