/*
 * Merges this device's live play history with one reply from the backend into labelled sections,
 * and flattens those into rows for a virtual list. Changes of the history, the account reply and a
 * change of style or language lead to rebuild(), which renews the sections, the flat track list,
 * the rows, the visible page and the toolbar in that order. A song row carries an index into
 * m_refs, which leads back to its section and entry, so taps and buttons find their track through
 * entryAt(). The selection is a set of track ids, not of rows, and so outlasts a rebuild. The
 * coroutines hold a guarded pointer and check that the page is still shown before they touch it
 * after a wait.
 */
#include "ui/library/history_screen.h"

#include "domain/api/api_client.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/locale_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"
#include "ui/browse/catalog_page.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/row_covers.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/song_select.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
// Plays before this year are account rows (their play time is the epoch):
// they show no time.
constexpr int kFirstTimedYear = 1980;
// Thrown and caught inside loadAccount(), so this text never reaches the page.
const char *const kNotAList = "the account history's tracks are not a list";
} // namespace

// The order matters: m_api and m_locale come first because strings() and fillRows() read them, and
// the widgets must exist before the history is watched, since rebuild() touches the list, the body
// and both title buttons.
HistoryScreen::HistoryScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryScreen"));
    m_api = scopedState<ApiClient>("The history page's backend client");
    m_locale = scopedState<LocaleState>("The history page's language");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const PageTitleBar bar = PageTitleBar::make(this, strings().t(QStringLiteral("library.history")));
    m_back = bar.back;
    m_title = bar.title;
    // With its width hint ignored, a long title takes the space that is left instead of forcing
    // the page wider or pushing the clear button out.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_clear = new ClmButton(this);
    m_clear->setObjectName(QStringLiteral("historyClear"));
    m_clear->setFocusPolicy(Qt::StrongFocus);
    // Hidden until rebuild() finds plays of this device.
    m_clear->hide();
    bar.row->addWidget(m_clear);
    outer->addLayout(bar.row);

    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);

    // Nothing to show: a headline and a line under it, in the middle.
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("historyEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(32, 24, 32, 48);
    empty->setSpacing(8);
    empty->addStretch(1);
    m_emptyTitle = new PlainLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("historyEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    m_emptyBody = new PlainLabel(m_empty);
    m_emptyBody->setObjectName(QStringLiteral("historyEmptyBody"));
    m_emptyBody->setAlignment(Qt::AlignCenter);
    m_emptyBody->setWordWrap(true);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyBody);
    empty->addStretch(1);
    m_body->addWidget(m_empty);

    // The sections: the selection toolbar over the list of rows.
    m_listPage = new QWidget(m_body);
    m_listColumn = new QVBoxLayout(m_listPage);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(0);
    const CatalogPage::RowList rows = CatalogPage::makeRowList(m_listPage, QStringLiteral("historyList"));
    m_list = rows.list;
    m_painter = rows.painter;
    m_rows = rows.rows;
    m_covers = new RowCovers(2 * 40, this);
    m_painter->setCovers(m_covers);
    m_listColumn->addWidget(m_list, 1);
    m_body->addWidget(m_listPage);

    QPointer<HistoryScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [self]() {
        if (self)
            fireAndForget(self->confirmClear());
    });
    connect(m_list, &VirtualList::activated, this, &HistoryScreen::onActivated);
    connect(m_list, &VirtualList::longPressed, this, &HistoryScreen::onLongPressed);
    connect(m_list, &VirtualList::buttonClicked, this, &HistoryScreen::onButton);
    // Covers arrive after the rows are painted, so each arrival repaints the viewport. The
    // viewport is also the connection's context, which ends the connection when the viewport goes.
    connect(m_covers, &RowCovers::loaded, m_list->viewport(), qOverload<>(&QWidget::update));

    // Every change of the history (a new play, a clear) shows at once.
    m_history = watchedState<PlayHistoryState>(this, [this]() { rebuild(); }, "The history page's plays");
    // restyle() rebuilds only when there are sections, so the rebuild() call after it is still
    // needed: without it a page with no plays would not be switched to its empty state.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    rebuild();

    // The account's history, once, after the page's first frame.
    QMetaObject::invokeMethod(
        this, [self]() { fireAndForget(loadAccount(self)); }, Qt::QueuedConnection);
}

HistoryScreen::~HistoryScreen() = default;

QString HistoryScreen::timeLabel(const QDateTime &at)
{
    const QTime time = at.toLocalTime().time();
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

bool HistoryScreen::showsEmptyState() const { return m_body->currentWidget() == m_empty; }

SongSelectToolbar *HistoryScreen::selectionToolbar() const { return m_toolbar; }

AppStrings HistoryScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// Static, with the guarded pointer passed by value: the pointer lives in the coroutine's frame, so
// the page may be destroyed during the request without leaving a dangling `this`.
QCoro::Task<> HistoryScreen::loadAccount(QPointer<HistoryScreen> self)
{
    // When signed out no request is made, and m_accountTracks stays empty.
    if (!self || !self->m_api || !self->m_api->signedIn())
        co_return;
    ApiClient *api = self->m_api;
    const QString path = QStringLiteral("/api/playlists/history");
    const ApiClient::Query query{{QStringLiteral("limit"), QString::number(kAccountLimit)}};
    QList<Track> tracks;
    try {
        QCoro::Task<JsonValue> asking = api->get(path, query);
        const JsonValue reply = co_await std::move(asking);
        // A reply that is not a map, or has no `tracks`, counts as an empty history and not as an
        // error. Items that are not maps are skipped one by one, so a single odd item does not
        // lose the rest.
        if (reply.isMap()) {
            const JsonValue list = reply.toMap().value(QStringLiteral("tracks"));
            if (list.isArray()) {
                for (const JsonValue &item : list.toArray()) {
                    if (!item.isMap())
                        continue;
                    Track track = Track::fromJson(item.toMap());
                    // Merging and selection both go by track id, so a track without a positive id
                    // is left out.
                    if (track.id > 0)
                        tracks.append(std::move(track));
                }
            } else if (!Json::isAbsent(list)) {
                // Leaves through the catch below, so m_accountTracks is not replaced.
                throw std::runtime_error(kNotAList);
            }
        }
    } catch (...) {
        // The account section stays as it was; the page says nothing.
        logSetAside(lcUi, "Loading the account's play history");
        co_return;
    }
    // A reply for a page that was closed meanwhile is dropped.
    if (!Navigator::stillShown(self))
        co_return;
    // Stored unfiltered; rebuild() leaves out the tracks this device has played each time it runs,
    // so the split stays right as the local history changes.
    self->m_accountTracks = std::move(tracks);
    self->rebuild();
}

// Derives everything the page shows from m_history and m_accountTracks. It replaces m_sections, so
// pointers from entryAt() and section indexes taken earlier are no longer valid afterwards.
void HistoryScreen::rebuild()
{
    PlayHistoryState::Groups groups;
    QSet<qint64> localIds;
    if (m_history) {
        groups = m_history->grouped();
        for (const PlayHistoryEntry &e : m_history->entries())
            localIds.insert(e.track.id);
    }
    // With account tracks 5, 7 and 9 and a local play of 7, the account section gets 5 and 9.
    // Their play time is set to the epoch, which is before kFirstTimedYear, so fillRows() shows
    // the artist without a time.
    QList<PlayHistoryEntry> account;
    for (const Track &t : std::as_const(m_accountTracks)) {
        if (!localIds.contains(t.id))
            account.append(PlayHistoryEntry(t, QDateTime::fromMSecsSinceEpoch(0), 0));
    }

    // The order here is the order on the page.
    const QList<Section> all{
        {QStringLiteral("Today"), groups.today},
        {QStringLiteral("Yesterday"), groups.yesterday},
        {QStringLiteral("This week"), groups.week},
        {QStringLiteral("Earlier"), groups.older},
        {strings().t(QStringLiteral("history.account")), account},
    };
    m_sections.clear();
    m_allTracks.clear();
    for (const Section &section : all) {
        if (section.entries.isEmpty())
            continue;
        // Empty sections are dropped, so an index into m_sections is not an index into `all`: with
        // plays only today and earlier this week, \"This week\" has index 1, not 2.
        m_sections.append(section);
        for (const PlayHistoryEntry &e : section.entries)
            m_allTracks.append(e.track);
    }

    // Depends on the local plays alone: a page that shows just the account's tracks has nothing
    // this button could clear.
    m_clear->setVisible(m_history && !m_history->entries().isEmpty());
    // Must follow the filling of m_sections, because the rows and m_refs are built from its
    // indexes.
    fillRows();
    const bool empty = m_sections.isEmpty();
    // Keep the focus on the page when the list it was in goes away.
    if (empty && m_list->hasFocus())
        m_back->setFocus(Qt::OtherFocusReason);
    m_body->setCurrentWidget(empty ? m_empty : m_listPage);
    updateToolbar();
}

// Turns m_sections into one flat list and refills m_refs alongside it. `ref` means two things: in
// a heading it is the section's index, in a song row an index into m_refs. Sections of two and one
// entries give a heading (ref 0), songs 0 and 1, a heading (ref 1) and song 2, with m_refs (0,0),
// (0,1), (1,0).
void HistoryScreen::fillRows()
{
    const AppStrings s = strings();
    const QString base = m_api ? m_api->base() : QString();
    const QString playAll = s.t(QStringLiteral("history.play_all"));
    QList<CatalogRow> rows;
    m_refs.clear();
    for (int si = 0; si < m_sections.size(); ++si) {
        const Section &section = m_sections.at(si);
        rows.append(CatalogRow::heading(section.label + QStringLiteral(" (") + QString::number(section.entries.size()) + QLatin1Char(')'),
                                        playAll, si));
        for (int ei = 0; ei < section.entries.size(); ++ei) {
            const PlayHistoryEntry &e = section.entries.at(ei);
            CatalogRow row;
            row.kind = CatalogRow::Kind::Song;
            row.title = e.track.title;
            // An invalid time is tested first; then the year in local time decides whether the
            // time follows the artist's name.
            row.subtitle = e.playedAt.isValid() && e.playedAt.toLocalTime().date().year() >= kFirstTimedYear
                               ? e.track.artistName + QStringLiteral(" · ") + timeLabel(e.playedAt)
                               : e.track.artistName;
            row.selectable = true;
            // Read from the id set, so ticks survive a refill, and a track played several times is
            // ticked in each of its rows.
            row.selected = m_selected.contains(e.track.id);
            row.coverBox = true;
            row.cover = absMedia(base, e.track.coverUrl);
            // Taken before the append, so it is the index the new pair is about to get.
            row.ref = int(m_refs.size());
            m_refs.append({si, ei});
            rows.append(row);
        }
    }
    m_rows->setRows(std::move(rows));
}

// Gives null for a heading, a row out of range or a ref out of range, and leaves `section` and
// `index` untouched then. The result points into m_sections, so it must be used before the next
// rebuild().
const PlayHistoryEntry *HistoryScreen::entryAt(int row, int *section, int *index) const
{
    if (!m_rows->isValidRow(row))
        return nullptr;
    const CatalogRow &r = m_rows->at(row);
    if (r.kind != CatalogRow::Kind::Song || r.ref < 0 || r.ref >= m_refs.size())
        return nullptr;
    const auto [si, ei] = m_refs.at(r.ref);
    if (section)
        *section = si;
    if (index)
        *index = ei;
    return &m_sections.at(si).entries.at(ei);
}

void HistoryScreen::toggleSelected(qint64 id)
{
    toggleSongId(m_selected, id);
    syncSelection();
}

// Updates the marks on the existing rows instead of refilling the list, then renews the toolbar to
// match. Call it after each change of m_selected.
void HistoryScreen::syncSelection()
{
    m_rows->updateSelection([this](const CatalogRow &row) {
        if (row.ref < 0 || row.ref >= m_refs.size())
            return false;
        const auto [si, ei] = m_refs.at(row.ref);
        return m_selected.contains(m_sections.at(si).entries.at(ei).track.id);
    });
    updateToolbar();
}

QList<Track> HistoryScreen::selectedTracks() const { return tracksForIds(m_allTracks, m_selected); }

// Replaces the toolbar instead of updating it, because the counts and the texts are given to its
// constructor.
void HistoryScreen::updateToolbar()
{
    // A button of the old toolbar that had the focus hands it on.
    const bool hadFocus = m_toolbar && m_toolbar->isAncestorOf(QApplication::focusWidget());
    // Deleted later, not at once: select all and clear reach this point from the toolbar's own
    // actions, and it must outlive that call.
    if (m_toolbar)
        m_toolbar->deleteLater();
    // Cleared now, since the old toolbar lives on until the event loop runs and selectionToolbar()
    // must not return it.
    m_toolbar = nullptr;
    if (m_selected.isEmpty()) {
        if (hadFocus)
            m_list->setFocus(Qt::OtherFocusReason);
        QWidget::setTabOrder(m_back, m_clear);
        QWidget::setTabOrder(m_clear, m_list);
        return;
    }
    QPointer<HistoryScreen> self(this);
    SongSelectToolbar::Actions actions;
    actions.play = [self]() {
        if (!self)
            return;
        const QList<Track> tracks = self->selectedTracks();
        if (tracks.isEmpty())
            return;
        // playFrom() takes history entries but reads only their tracks, so the time can stay
        // empty.
        QList<PlayHistoryEntry> entries;
        for (const Track &t : tracks)
            entries.append(PlayHistoryEntry(t, QDateTime(), 0));
        fireAndForget(self->playFrom(std::move(entries), 0));
    };
    actions.addToQueue = [self]() {
        if (self)
            queueTracks(self, self->selectedTracks());
    };
    actions.selectAll = [self]() {
        if (!self)
            return;
        // The set keeps one id per track, however often it was played.
        self->m_selected.clear();
        for (const Track &t : std::as_const(self->m_allTracks))
            self->m_selected.insert(t.id);
        self->syncSelection();
    };
    actions.clear = [self]() {
        if (!self)
            return;
        self->m_selected.clear();
        self->syncSelection();
    };
    actions.download = [self]() {
        if (self)
            fireAndForget(downloadTracks(self, self->selectedTracks()));
    };
    m_toolbar = new SongSelectToolbar(strings(), int(m_selected.size()), int(m_allTracks.size()), std::move(actions), m_listPage);
    m_toolbar->setObjectName(QStringLiteral("historyToolbar"));
    m_toolbar->setContentsMargins(20, 4, 24, 4);
    // Position 0 puts it above the list in the same column.
    m_listColumn->insertWidget(0, m_toolbar);
    m_toolbar->show();
    // Tab order: back, clear, the toolbar's buttons, the list.
    QList<QWidget *> chain{m_back, m_clear};
    for (QAbstractButton *b : m_toolbar->buttons())
        chain.append(b);
    chain.append(m_list);
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    // The button that had the focus belongs to the toolbar being deleted, so the new one's first
    // button takes over.
    if (hadFocus && !m_toolbar->buttons().isEmpty())
        m_toolbar->buttons().first()->setFocus(Qt::OtherFocusReason);
}

// Takes the entries by value because callers pass lists held in m_sections, which a rebuild may
// replace while the player is awaited. Tracks are copied one for one, so `start` is the same index
// in both lists.
QCoro::Task<> HistoryScreen::playFrom(QList<PlayHistoryEntry> entries, int start)
{
    QPointer<HistoryScreen> self(this);
    QPointer<PlayerState> player = scopedState<PlayerState>("The history page's player");
    QList<Track> tracks;
    for (const PlayHistoryEntry &e : std::as_const(entries))
        tracks.append(e.track);
    if (!player || tracks.isEmpty())
        co_return;
    // The player keeps a failed play's text itself; the page shows none.
    co_await player->playQueue(tracks, queueLabel(), false, start);
    // If the user left the page while the queue was starting, the player page is not opened over
    // whatever is shown now.
    if (!Navigator::stillShown(self))
        co_return;
    if (Navigator *nav = Navigator::of(self))
        PlayerScreen::open(nav);
}

QCoro::Task<> HistoryScreen::confirmClear()
{
    QPointer<HistoryScreen> self(this);
    const AppStrings s = strings();
    const bool yes = co_await ModalDialog::confirm(this, s.t(QStringLiteral("history.clear")),
                                                   QStringLiteral("Removes local play history on this device."),
                                                   s.t(QStringLiteral("history.clear")), s.t(QStringLiteral("common.cancel")));
    if (!yes || !Navigator::stillShown(self))
        co_return;
    // The selection goes first, so the toolbar closes before the plays it refers to disappear.
    self->m_selected.clear();
    self->syncSelection();
    QPointer<PlayHistoryState> history = self->m_history;
    // The watcher set up in the constructor then rebuilds the page. Account tracks that were
    // hidden as already played here can show up again, as no local id matches them any more.
    if (history)
        co_await history->clear();
}

// While something is selected a tap adds to or takes from the selection; otherwise it plays the
// whole section from the tapped row. Tapping the third song under a heading starts that section at
// index 2.
void HistoryScreen::onActivated(int row)
{
    int section = -1;
    int index = -1;
    const PlayHistoryEntry *e = entryAt(row, &section, &index);
    if (!e)
        return;
    if (!m_selected.isEmpty()) {
        toggleSelected(e->track.id);
        return;
    }
    fireAndForget(playFrom(m_sections.at(section).entries, index));
}

// The way into selecting from a plain list: once one track is selected, ordinary taps toggle too.
void HistoryScreen::onLongPressed(int row)
{
    if (const PlayHistoryEntry *e = entryAt(row))
        toggleSelected(e->track.id);
}

void HistoryScreen::onButton(int row, int button)
{
    if (!m_rows->isValidRow(row))
        return;
    const CatalogRow &r = m_rows->at(row);
    // Headings are handled first because their ref is a section index, which entryAt() does not
    // resolve. Their action button plays the section from its first track.
    if (r.kind == CatalogRow::Kind::Heading) {
        if (button == CatalogRowPainter::Action && r.ref >= 0 && r.ref < m_sections.size())
            fireAndForget(playFrom(m_sections.at(r.ref).entries, 0));
        return;
    }
    const PlayHistoryEntry *e = entryAt(row);
    if (!e)
        return;
    // The play button queues this one track alone, unlike a tap on the row, which queues its
    // section.
    if (button == CatalogRowPainter::Check)
        toggleSelected(e->track.id);
    else if (button == CatalogRowPainter::Play)
        fireAndForget(playFrom({*e}, 0));
}

// Sets texts, fonts and colours together, as it serves for both the first styling and later
// changes. Each display font is made from the text it will show, so the text has to be known
// before the font.
void HistoryScreen::restyle()
{
    const AppStrings s = strings();
    const QString title = s.t(QStringLiteral("library.history"));
    m_title->setText(title);
    m_title->setFont(PlayerStyle::display(22, title));
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    m_back->setToolTip(s.t(QStringLiteral("common.back")));
    m_clear->setText(s.t(QStringLiteral("history.clear")));
    m_clear->setTextFont(PlayerStyle::font(14, QFont::DemiBold));
    m_clear->setColor(ClmColors::legible(ClmColors::accent, ClmColors::bg));
    m_emptyTitle->setText(s.t(QStringLiteral("history.empty")));
    m_emptyTitle->setFont(PlayerStyle::display(20, m_emptyTitle->text()));
    Ink::set(m_emptyTitle, ClmColors::fg);
    m_emptyBody->setText(s.t(QStringLiteral("history.empty_body")));
    m_emptyBody->setFont(PlayerStyle::font(14));
    Ink::set(m_emptyBody, ClmColors::mutedInk());
    m_painter->setToolTips(s.t(QStringLiteral("common.play")), s.t(QStringLiteral("common.select")));
    // The account section's label and the play-all texts follow the language.
    if (!m_sections.isEmpty())
        rebuild();
    update();
    m_list->viewport()->update();
}

void HistoryScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Fills just the area that needs repainting, as the page's background behind its child
    // widgets.
    p.fillRect(event->rect(), ClmColors::bg);
}
