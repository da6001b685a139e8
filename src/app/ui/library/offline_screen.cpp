/*
 * Shows what is cached for offline listening and lets the user manage it: cards for storage,
 * statistics, the mesh and downloads scroll as the header of a list of cached tracks. The
 * constructor builds the widgets once, and restyle then gives them language and colours and ends
 * in sync. Sync copies OfflineState into the widgets, rebuilding peers, downloads and rows. User
 * actions mostly start a task on that state and leave the display to a later sync. Ticked ids live
 * in m_selected, apart from the rows, so they outlast a rebuild.
 */
#include "ui/library/offline_screen.h"

#include "domain/cache/smart_cache.h"
#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/row_covers.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/offline_parts.h"
#include "ui/library/offline_rows.h"
#include "ui/listening/eco_screen.h"
#include "ui/listening/listening_card.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/meter_bar.h"
#include "ui/widgets/song_select.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 kKb = 1024;
constexpr qint64 kMb = 1024 * 1024;
// The product is worked out in int before it is widened; 1,073,741,824 still fits, but one more
// factor of 1024 would overflow.
constexpr qint64 kGb = 1024 * 1024 * 1024;

QFont body(qreal size, QFont::Weight weight = QFont::Normal) { return PlayerStyle::font(size, weight); }

// The label gets no colour here. Add it to m_muted or m_plain so that restyle colours it, or call
// Ink::set on it yourself if it is rebuilt on each sync.
QLabel *plain(QWidget *parent, const QFont &font, bool wrap = true)
{
    auto *label = new PlainLabel(parent);
    label->setFont(font);
    label->setWordWrap(wrap);
    return label;
}

ListeningCard *card(QWidget *parent, const char *name)
{
    auto *c = new ListeningCard(parent);
    c->setObjectName(QLatin1String(name));
    c->body()->setSpacing(8);
    return c;
}

// A button with a text; restyle gives it its tonal, filled or text look.
ClmButton *textButton(QWidget *parent, const char *name)
{
    auto *b = new ClmButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setTextFont(body(14, QFont::DemiBold));
    return b;
}
} // namespace

OfflineScreen::OfflineScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OfflineScreen"));
    // Fetched before anything else because strings() reads it, and the title bar below already
    // asks for a text.
    m_locale = scopedState<LocaleState>("The offline page's language");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const PageTitleBar bar = PageTitleBar::make(this, strings().t(QStringLiteral("cache.title")));
    m_back = bar.back;
    m_title = bar.title;
    // With an ignored width a long translated title can shrink instead of forcing a minimum width
    // on the whole page.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_select = textButton(this, "offlineSelect");
    bar.row->addWidget(m_select);
    outer->addLayout(bar.row);

    m_list = new VirtualList(this);
    m_list->setObjectName(QStringLiteral("offlineList"));
    m_list->setRowHeight(OfflineRowPainter::kRowHeight);
    m_list->setRowRadius(14);
    auto painter = std::make_unique<OfflineRowPainter>();
    // The list takes ownership of the painter a few lines down, so the plain pointer is taken
    // first. It is used later for the tool tips and must not be deleted here.
    m_painter = painter.get();
    // The 44 matches the cover's side in the row layout; change the two together.
    m_covers = new RowCovers(2 * 44, this);
    m_painter->setCovers(m_covers);
    m_list->setRowPainter(std::move(painter));
    m_rows = new OfflineRowsModel(this);
    m_list->setModel(m_rows);
    m_list->setMaxRowWidth(kMaxContentWidth);
    // buildHeader also fills m_header, so the event filter can only be installed after this call.
    m_list->setHeader(buildHeader());
    m_header->installEventFilter(this);
    outer->addWidget(m_list, 1);

    QPointer<OfflineScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    connect(m_select, &QAbstractButton::clicked, this, [self]() {
        if (self)
            self->setSelecting(!self->m_selecting);
    });
    connect(m_list, &VirtualList::activated, this, &OfflineScreen::onActivated);
    connect(m_list, &VirtualList::longPressed, this, &OfflineScreen::onLongPressed);
    connect(m_list, &VirtualList::buttonClicked, this, &OfflineScreen::onButton);
    // A cover that arrives late changes no row data, so repainting the viewport is enough and the
    // model stays untouched.
    connect(m_covers, &RowCovers::loaded, m_list->viewport(), qOverload<>(&QWidget::update));

    // Each change in the offline state refreshes the whole page through sync, while the player
    // below gets the much cheaper syncCurrent because it notifies far more often.
    m_offline = watchedState<OfflineState>(this, [this]() { sync(); }, "The offline page's cache");
    // The player notifies while it plays: only the current-track buttons follow it.
    m_player = watchedState<PlayerState>(this, [this]() { syncCurrent(); }, "The offline page's player");
    watchedState<LocaleState>(this, [this]() { restyle(); }, "The offline page's language");
    Restyle::follow(this, [this]() { restyle(); });
    // The first fill: buildHeader leaves most labels without text or colour, and restyle supplies
    // both before it calls sync. It therefore has to come after the header, the model and the
    // states are in place.
    restyle();

    // The cache's start, once per process, after the first frame.
    QMetaObject::invokeMethod(
        this,
        [self]() {
            // This runs from the event loop once the constructor has returned, so the page and its
            // state are tested at that moment.
            if (self && self->m_offline)
                fireAndForget(self->m_offline->bootstrap());
        },
        Qt::QueuedConnection);
}

OfflineScreen::~OfflineScreen() = default;

SongSelectToolbar *OfflineScreen::selectionToolbar() const { return m_toolbar; }

// ---- formats ----

QString OfflineScreen::fmt(qint64 n)
{
    // Units step by 1024: 900 gives "900 B", 4000 gives "3.9 KB" and 5,242,880 gives "5.0 MB". A
    // negative count also ends here and is printed as plain bytes.
    if (n < kKb)
        return QString::number(n) + QStringLiteral(" B");
    if (n < kMb)
        return QString::number(double(n) / kKb, 'f', 1) + QStringLiteral(" KB");
    // Gigabytes get two decimals, as a tenth of one would hide about 100 MB: 1,610,612,736 bytes
    // read "1.50 GB".
    if (n >= kGb)
        return QString::number(double(n) / kGb, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(n) / kMb, 'f', 1) + QStringLiteral(" MB");
}

QString OfflineScreen::pct(double ratio)
{
    double v = ratio * 100;
    // NaN has to go before the clamp, which would pass it through, and turning NaN into an integer
    // is undefined. After that 0.666 becomes 66.6 and prints as "67%", and 1.2 is held at "100%".
    if (std::isnan(v))
        v = 0;
    v = std::clamp(v, 0.0, 100.0);
    return QString::number(qint64(std::round(v))) + QLatin1Char('%');
}

QString OfflineScreen::chipLabel(qint64 mb)
{
    // Whole gigabytes drop the decimal: 512 gives "512MB", 2048 gives "2GB" and 1536 gives
    // "1.5GB".
    if (mb < 1024)
        return QString::number(mb) + QStringLiteral("MB");
    if (mb % 1024 == 0)
        return QString::number(mb / 1024) + QStringLiteral("GB");
    return QString::number(double(mb) / 1024, 'f', 1) + QStringLiteral("GB");
}

QString OfflineScreen::date(qint64 ms, const QString &fallback)
{
    // Zero and negative times count as "not set" and give the caller's own wording instead of a
    // day at the start of the epoch.
    if (ms < 1)
        return fallback;
    // The day is taken in local time, so the same moment can show a different date in another time
    // zone. Month and day are padded to two digits, which keeps the column even.
    const QDate d = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
}

OfflineScreen::Usage OfflineScreen::usage(qint64 used, qint64 budget)
{
    Usage u;
    // std::clamp needs its lower bound to be no greater than its upper one, so a negative budget
    // is raised to 0 first. With 600 MB used of a 500 MB budget, the difference of -100 MB becomes
    // 0 available and the fill of 1.2 becomes 1.0.
    const qint64 top = std::max(budget, qint64(0));
    u.available = std::clamp(budget - used, qint64(0), top);
    // A budget of zero or less gives an empty bar and avoids the division.
    u.fill = budget > 0 ? std::clamp(double(used) / double(budget), 0.0, 1.0) : 0.0;
    // Rounding to the nearest megabyte lets a budget that is some bytes off a whole number still
    // match its chip. If none matches, chipMb keeps the value Usage starts with.
    const qint64 mb = qint64(std::llround(double(budget) / double(kMb)));
    for (int chip : kBudgetsMb) {
        if (chip == mb)
            u.chipMb = chip;
    }
    return u;
}

// Falls back to default strings when the language state is gone, so callers need no null test of
// their own.
AppStrings OfflineScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// ---- the cards above the list ----

bool OfflineScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The header spans the list; its cards keep to the rows' width.
    if (watched == m_header && event->type() == QEvent::Resize) {
        // A header 200 pixels wider than kMaxContentWidth gets 16 + 100 = 116 on each side; a
        // narrower one keeps the plain 16, as qMax cuts the negative half off.
        const int side = 16 + qMax(0, (m_header->width() - kMaxContentWidth) / 2);
        QLayout *column = m_header->layout();
        const QMargins margins(side, 8, side, 8);
        // Setting margins makes the layout run again, so equal margins are left alone and a resize
        // does not set off needless work.
        if (column && column->contentsMargins() != margins)
            column->setContentsMargins(margins);
    }
    return QWidget::eventFilter(watched, event);
}

// Creates every card once and wires its controls; later calls to sync and restyle only change what
// is inside. The order in which controls are created matters, because fixTabOrder walks the
// children in that order. Keep it the same as the order on screen when you add one.
QWidget *OfflineScreen::buildHeader()
{
    m_header = new QWidget();
    m_header->setObjectName(QStringLiteral("offlineHeader"));
    auto *v = new QVBoxLayout(m_header);
    v->setContentsMargins(16, 8, 16, 8);
    v->setSpacing(12);

    m_blurb = plain(m_header, body(14));
    m_blurb->setObjectName(QStringLiteral("offlineBlurb"));
    m_muted.append(m_blurb);
    v->addWidget(m_blurb);

    auto *eco = new OfflineTile(Icons::Eco, QStringLiteral("Eco companion"), QStringLiteral("64 kbps · less radio · longer battery"), m_header);
    eco->setObjectName(QStringLiteral("offlineEco"));
    m_eco = eco;
    v->addWidget(eco);
    connect(eco, &QAbstractButton::clicked, this, [this]() {
        // Null when the page is not inside a navigator, in which case the tile does nothing and no
        // EcoScreen is created.
        if (Navigator *nav = Navigator::of(this))
            fireAndForget(nav->push(new EcoScreen()));
    });

    // Storage.
    ListeningCard *storage = card(m_header, "offlineStorage");
    m_storageHeading = plain(storage, PlayerStyle::display(18));
    m_plain.append(m_storageHeading);
    m_usage = plain(storage, body(14));
    m_usage->setObjectName(QStringLiteral("offlineUsage"));
    m_muted.append(m_usage);
    // How full the cache is, filled in the accent colour.
    m_bar = new MeterBar(8, []() { return ClmColors::accent; }, storage);
    m_bar->setObjectName(QStringLiteral("offlineUsageBar"));
    m_usagePct = plain(storage, body(12));
    m_usagePct->setObjectName(QStringLiteral("offlineUsagePct"));
    m_muted.append(m_usagePct);
    auto *chips = new QWidget(storage);
    auto *flow = new FlowLayout(chips, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    for (int mb : kBudgetsMb) {
        auto *chip = new SegmentButton(chipLabel(mb), chips);
        chip->setObjectName(QStringLiteral("budgetChip"));
        // sync reads this property back to decide which chip to tick, so the chip's meaning does
        // not depend on its label or place.
        chip->setProperty("mb", mb);
        chip->setCheckable(true);
        // The budget may match no chip: each is ticked on its own.
        chip->setAutoExclusive(false);
        chip->setFont(body(13, QFont::DemiBold));
        flow->addWidget(chip);
        m_chips.append(chip);
        // A checkable button has already flipped by the time `clicked` arrives, so flipping it
        // again restores the earlier tick. setChecked does not emit `clicked`, so the handler
        // cannot call itself.
        connect(chip, &QAbstractButton::clicked, this, [this, chip, mb]() {
            // The chip shows the budget, not the click: sync puts it right.
            chip->setChecked(!chip->isChecked());
            if (m_offline)
                fireAndForget(m_offline->setBudgetMb(mb));
        });
    }
    for (QWidget *w : QList<QWidget *>{m_storageHeading, m_usage, m_bar, m_usagePct, chips})
        storage->body()->addWidget(w);
    v->addWidget(storage);

    // Statistics and the cache's actions.
    ListeningCard *stats = card(m_header, "offlineStats");
    m_statsHeading = plain(stats, PlayerStyle::display(18));
    m_plain.append(m_statsHeading);
    stats->body()->addWidget(m_statsHeading);
    // Adds one label and value pair. Its position in m_stats is its only key: sync takes the value
    // and restyle the caption from lists in the same order, so a new statistic must go into all
    // three at the same place.
    auto addStat = [this](ListeningCard *c, const char *name) {
        auto *row = new QHBoxLayout();
        QLabel *label = plain(c, body(14));
        QLabel *value = plain(c, body(14, QFont::DemiBold), false);
        value->setObjectName(QLatin1String(name));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_muted.append(label);
        m_plain.append(value);
        row->addWidget(label, 1);
        row->addWidget(value);
        c->body()->addLayout(row);
        m_stats.append(qMakePair(label, value));
    };
    addStat(stats, "statSongs");
    addStat(stats, "statRecent");
    addStat(stats, "statFavorites");
    addStat(stats, "statPredicted");
    addStat(stats, "statOffline");
    stats->body()->addWidget(new OfflineDivider(stats));
    m_perfHeading = plain(stats, PlayerStyle::display(16));
    m_plain.append(m_perfHeading);
    stats->body()->addWidget(m_perfHeading);
    // These two follow the five above in m_stats, although a divider and a heading stand between
    // them on the card.
    addStat(stats, "statHitRate");
    addStat(stats, "statInstant");
    m_hitsLine = plain(stats, body(12));
    m_hitsLine->setObjectName(QStringLiteral("offlineHits"));
    m_muted.append(m_hitsLine);
    stats->body()->addWidget(m_hitsLine);
    auto *actions = new QWidget(stats);
    auto *actionFlow = new FlowLayout(actions, 8);
    actionFlow->setContentsMargins(0, 4, 0, 0);
    m_clear = textButton(actions, "offlineClear");
    m_favorites = textButton(actions, "offlineFavorites");
    actionFlow->addWidget(m_clear);
    actionFlow->addWidget(m_favorites);
    stats->body()->addWidget(actions);
    m_currentRow = new QWidget(stats);
    m_currentRow->setObjectName(QStringLiteral("offlineCurrentRow"));
    auto *current = new QHBoxLayout(m_currentRow);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(8);
    m_currentFull = textButton(m_currentRow, "offlineCurrentFull");
    m_currentIntro = textButton(m_currentRow, "offlineCurrentIntro");
    for (ClmButton *b : {m_currentFull, m_currentIntro}) {
        // Ignoring the text width and sharing the stretch equally gives both buttons half the row,
        // however long their translations are.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        current->addWidget(b, 1);
    }
    stats->body()->addWidget(m_currentRow);
    v->addWidget(stats);
    connect(m_clear, &QAbstractButton::clicked, this, [this]() { fireAndForget(confirmClear()); });
    connect(m_favorites, &QAbstractButton::clicked, this, [this]() {
        if (m_offline)
            fireAndForget(m_offline->cacheAllFavorites());
    });
    // Shared by both buttons, which differ only in `full`. The track is read at the time of the
    // click, and the test for a current one must stay before the dereference, because playback can
    // end while the row is still showing.
    auto cacheCurrent = [this](bool full) {
        if (!m_offline || !m_player || !m_player->nowPlaying())
            return;
        fireAndForget(m_offline->cacheTrack(m_player->nowPlaying()->track, full, false, QStringLiteral("download")));
    };
    connect(m_currentFull, &QAbstractButton::clicked, this, [cacheCurrent]() { cacheCurrent(true); });
    connect(m_currentIntro, &QAbstractButton::clicked, this, [cacheCurrent]() { cacheCurrent(false); });

    // The mesh.
    ListeningCard *mesh = card(m_header, "offlineMesh");
    auto *meshTop = new QHBoxLayout();
    // This heading and the downloads heading have fixed texts that restyle does not set, so text
    // and matching font are given here; only their colour follows the palette, through m_plain.
    m_meshHeading = plain(mesh, PlayerStyle::display(18, QStringLiteral("Nearby mesh")));
    m_meshHeading->setText(QStringLiteral("Nearby mesh"));
    m_plain.append(m_meshHeading);
    m_meshSwitch = new ToggleSwitch(mesh);
    m_meshSwitch->setObjectName(QStringLiteral("meshSwitch"));
    m_meshSwitch->setCheckable(true);
    m_meshSwitch->setAccessibleName(QStringLiteral("Nearby mesh"));
    meshTop->addWidget(m_meshHeading, 1);
    meshTop->addWidget(m_meshSwitch, 0, Qt::AlignVCenter);
    mesh->body()->addLayout(meshTop);
    m_meshLine = plain(mesh, body(13));
    m_meshLine->setObjectName(QStringLiteral("meshLine"));
    m_muted.append(m_meshLine);
    mesh->body()->addWidget(m_meshLine);
    m_noPeers = plain(mesh, body(14));
    m_noPeers->setObjectName(QStringLiteral("meshNoPeers"));
    m_noPeers->setText(QStringLiteral("No peers yet — open Offline & Mesh on another phone."));
    m_muted.append(m_noPeers);
    mesh->body()->addWidget(m_noPeers);
    m_peers = new QWidget(mesh);
    m_peers->setObjectName(QStringLiteral("meshPeers"));
    m_peersColumn = new QVBoxLayout(m_peers);
    m_peersColumn->setContentsMargins(0, 0, 0, 0);
    m_peersColumn->setSpacing(4);
    mesh->body()->addWidget(m_peers);
    v->addWidget(mesh);
    // `on` is the state the switch has already moved to. The next sync sets it from meshOn(), so a
    // mesh that did not start shows as off again.
    connect(m_meshSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_offline)
            fireAndForget(m_offline->toggleMesh(on));
    });

    // Downloads.
    auto *downloads = card(m_header, "offlineDownloads");
    m_downloadsCard = downloads;
    auto *downloadsTop = new QHBoxLayout();
    m_downloadsHeading = plain(downloads, PlayerStyle::display(18, QStringLiteral("Downloads")));
    m_downloadsHeading->setText(QStringLiteral("Downloads"));
    m_plain.append(m_downloadsHeading);
    // Kept out of m_muted and m_plain because syncDownloads gives it an accent colour of its own
    // each time.
    m_active = plain(downloads, body(12), false);
    m_active->setObjectName(QStringLiteral("downloadsActive"));
    m_clearFinished = textButton(downloads, "clearFinished");
    m_clearFinished->setText(QStringLiteral("Clear finished"));
    downloadsTop->addWidget(m_downloadsHeading, 1);
    downloadsTop->addWidget(m_active);
    downloadsTop->addWidget(m_clearFinished);
    downloads->body()->addLayout(downloadsTop);
    auto *tasks = new QWidget(downloads);
    m_tasksColumn = new QVBoxLayout(tasks);
    m_tasksColumn->setContentsMargins(0, 0, 0, 0);
    m_tasksColumn->setSpacing(2);
    downloads->body()->addWidget(tasks);
    v->addWidget(downloads);
    connect(m_clearFinished, &QAbstractButton::clicked, this, [this]() {
        if (m_offline)
            m_offline->removeDownloadDone();
    });

    // The cached tracks' heading, and the selection toolbar under it.
    m_historyHeading = plain(m_header, PlayerStyle::display(18));
    m_plain.append(m_historyHeading);
    v->addWidget(m_historyHeading);
    // An empty slot that holds the toolbar's place under the heading; updateToolbar puts a toolbar
    // in while something is ticked.
    m_toolbarSlot = new QVBoxLayout();
    m_toolbarSlot->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_toolbarSlot);
    return m_header;
}

// Brings every widget in line with the offline state and can be called at any time after
// construction. Without a state it shows zeros and empty lists. fillRows must run before
// updateToolbar, which counts m_entries, and the tab order comes last because the steps before it
// create and hide controls.
void OfflineScreen::sync()
{
    const AppStrings s = strings();
    OfflineState *o = m_offline;
    const qint64 used = o ? o->usedBytes() : 0;
    const qint64 budget = o ? o->smartCache().budgetBytes() : 0;
    const Usage u = usage(used, budget);
    const QString dot = QStringLiteral("   ·   ");
    m_usage->setText(s.t(QStringLiteral("cache.used_of")) + QStringLiteral(": ") + fmt(used) + dot + s.t(QStringLiteral("cache.available")) +
                     QStringLiteral(": ") + fmt(u.available) + dot + fmt(budget));
    m_bar->setValue(u.fill);
    m_usagePct->setText(pct(u.fill));
    for (QAbstractButton *chip : std::as_const(m_chips))
        chip->setChecked(chip->property("mb").toLongLong() == u.chipMb);

    // These also give the last figure in the list below: 3 hits and 1 miss make 75%, and with
    // neither the ratio is set to 0 instead of dividing by zero.
    const qint64 hits = o ? o->smartCache().hits() : 0;
    const qint64 misses = o ? o->smartCache().misses() : 0;
    // Same order as the addStat calls in buildHeader and the keys in restyle.
    const QStringList values{QString::number(o ? o->songCount() : 0),
                             QString::number(o ? o->recentCount() : 0),
                             QString::number(o ? o->favoriteCount() : 0),
                             QString::number(o ? o->predictedCount() : 0),
                             s.t(QStringLiteral("cache.offline_all")),
                             pct(o ? o->hitRate() : 0),
                             pct(hits + misses > 0 ? double(hits) / double(hits + misses) : 0)};
    for (int i = 0; i < m_stats.size() && i < values.size(); ++i)
        m_stats.at(i).second->setText(values.at(i));
    m_hitsLine->setText(QString::number(hits) + QStringLiteral(" hits · ") + QString::number(misses) + QStringLiteral(" misses"));
    syncCurrent();

    const bool meshOn = o && o->meshOn();
    // A programmatic change does not emit `clicked`, so showing the state here does not start or
    // stop the mesh.
    m_meshSwitch->setChecked(meshOn);
    const int peerCount = o ? int(o->meshPeers().size()) : 0;
    m_meshLine->setText(meshOn ? QStringLiteral("Broadcasting as ") + o->meshName() + QStringLiteral(" · ") + QString::number(peerCount) +
                                     QStringLiteral(" peer(s)")
                               : QStringLiteral("Turn on to discover phones on the same Wi\u2011Fi / hotspot"));
    // The hint needs a running mesh; with the mesh off, the line above already tells the user what
    // to do.
    m_noPeers->setVisible(meshOn && peerCount == 0);
    syncPeers();
    syncDownloads();
    fillRows();
    updateToolbar();
    fixTabOrder();
}

void OfflineScreen::fixTabOrder()
{
    // Tab goes down the page: the bar, the header's controls in reading
    // order, then the list.
    QList<QWidget *> chain{m_back, m_select};
    for (QWidget *w : m_header->findChildren<QWidget *>()) {
        // isHidden looks at the widget's own hide flag and is false for a control whose page has
        // not been shown yet. isVisible would leave all of them out during construction.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden())
            chain.append(w);
    }
    chain.append(m_list);
    // setTabOrder links one pair at a time, so each widget must be the second of one pair before
    // it is the first of the next.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void OfflineScreen::syncCurrent()
{
    const bool current = m_player && m_player->nowPlaying().has_value();
    // The two are equal just when the row is in the wrong state: a track with a hidden row, or no
    // track with a row that is not hidden. All other notifications end here, which keeps playback
    // from rebuilding the tab order over and over.
    if (current == m_currentRow->isHidden()) {
        m_currentRow->setVisible(current);
        fixTabOrder();
    }
}

void OfflineScreen::syncPeers()
{
    // takeAt hands over the layout item, so it is deleted here, while its widget goes through
    // deleteLater: this can run inside a click on one of these very rows. Hiding comes first so
    // that old rows do not show beside the new ones until then.
    while (QLayoutItem *item = m_peersColumn->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!m_offline)
        return;
    const QList<MeshPeer> peers = m_offline->meshPeers();
    m_peers->setVisible(!peers.isEmpty());
    for (const MeshPeer &peer : peers) {
        auto *name = plain(m_peers, body(14, QFont::DemiBold));
        name->setObjectName(QStringLiteral("peerName"));
        name->setText(peer.displayName);
        // These labels live only until the next sync, so they are coloured directly and stay out
        // of the lists restyle walks. A palette change reaches them because restyle ends in a sync
        // that builds them anew.
        Ink::set(name, ClmColors::fg);
        m_peersColumn->addWidget(name);
        auto *line = plain(m_peers, body(12));
        line->setObjectName(QStringLiteral("peerLine"));
        line->setText(peer.address + QStringLiteral(" · ") + QString::number(peer.tracks.size()) + QStringLiteral(" tracks"));
        Ink::set(line, ClmColors::mutedInk());
        m_peersColumn->addWidget(line);
        for (const MeshTrackOffer &offer : peer.tracks) {
            auto *row = new OfferRow(offer.title, offer.artistName + QStringLiteral(" · ") + offer.kind + QStringLiteral(" · ") + fmt(offer.bytes),
                                     m_peers);
            row->setObjectName(QStringLiteral("peerOffer"));
            row->pullButton()->setToolTip(strings().t(QStringLiteral("dl.download_selected")));
            QPointer<OfflineScreen> self(this);
            // Peer and offer are captured by value, since the loop variables refer to a local list
            // that is gone when the button is clicked.
            connect(row->pullButton(), &QAbstractButton::clicked, this, [self, peer, offer]() {
                if (self && self->m_offline)
                    fireAndForget(self->m_offline->pullFromPeer(peer, offer));
            });
            m_peersColumn->addWidget(row);
        }
    }
}

void OfflineScreen::syncDownloads()
{
    // Clears the column the same way as syncPeers. Deferred deletion is essential here, as a
    // tile's own close button calls sync and the tile must survive until its click handler has
    // returned.
    while (QLayoutItem *item = m_tasksColumn->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<DownloadTask> tasks = m_offline ? m_offline->downloadTasks() : QList<DownloadTask>();
    m_downloadsCard->setVisible(!tasks.isEmpty());
    bool busy = false;
    // One waiting or running task is enough to show the label; the number in it comes from the
    // state and not from this loop.
    for (const DownloadTask &t : tasks)
        busy = busy || t.state == DownloadTaskState::pending || t.state == DownloadTaskState::downloading;
    m_active->setVisible(busy);
    m_active->setText(QString::number(m_offline ? m_offline->activeDownloads() : 0) + QStringLiteral(" active"));
    Ink::set(m_active, ClmColors::legible(ClmColors::accent, ClmColors::card));
    QWidget *host = m_tasksColumn->parentWidget();
    for (const DownloadTask &t : tasks) {
        auto *tile = new DownloadTile(t, host);
        tile->setObjectName(QStringLiteral("downloadTile"));
        // A tile has a close button only once its download has ended, so the pointer is null for
        // the others.
        if (tile->closeButton()) {
            QPointer<OfflineScreen> self(this);
            const qint64 id = t.id;
            connect(tile->closeButton(), &QAbstractButton::clicked, this, [self, id]() {
                if (self && self->m_offline)
                    self->m_offline->removeDownloadTask(id);
                // Rebuilds at once, so the tile disappears with the click.
                if (self)
                    self->sync();
            });
        }
        m_tasksColumn->addWidget(tile);
    }
}

// Rebuilds the model from the downloaded entries: a note when there are none, otherwise one row
// per entry in the state's order, with a status line last if there is one. Rows and m_entries are
// not interchangeable, so turn a row number into an entry through entryAt.
void OfflineScreen::fillRows()
{
    const AppStrings s = strings();
    m_entries = m_offline ? m_offline->downloadedEntries() : QList<CacheEntry>();
    const QString downloadedAt = s.t(QStringLiteral("dl.downloaded_at"));
    const QString lastPlayed = s.t(QStringLiteral("dl.last_played"));
    const QString never = s.t(QStringLiteral("dl.never"));
    const QString plays = s.t(QStringLiteral("dl.plays"));
    QList<OfflineRow> rows;
    if (m_entries.isEmpty()) {
        OfflineRow note;
        note.kind = OfflineRow::Kind::Note;
        note.title = s.t(QStringLiteral("dl.empty"));
        rows.append(note);
    }
    for (const CacheEntry &e : std::as_const(m_entries)) {
        OfflineRow row;
        row.kind = OfflineRow::Kind::Entry;
        row.entry = e;
        row.title = e.title;
        row.line1 = e.artistName + QStringLiteral(" · ") + fmt(e.bytes) + QStringLiteral(" · ") + downloadedAt + QLatin1Char(' ') +
                    date(e.cachedAtMs, QStringLiteral("—"));
        // The text is copied for each row because replace works in place. With the pattern "{n}
        // plays" and a count of 7 it gives "7 plays"; a translation without the placeholder is
        // shown unchanged.
        row.line2 = QString(plays).replace(QStringLiteral("{n}"), QString::number(e.listenCount)) + QStringLiteral(" · ") + lastPlayed +
                    QLatin1Char(' ') + date(e.lastPlayedMs, never) + (e.kind == CacheKind::intro ? QStringLiteral(" · intro") : QString());
        const QString cover = e.coverUrl.value_or(QString());
        // The prefix test accepts both http and https. Any other cover, such as a local path, is
        // dropped and the row shows the note box.
        row.cover = cover.startsWith(QStringLiteral("http")) ? cover : QString();
        row.selecting = m_selecting;
        // The new rows take their ticks from m_selected, without which each refresh of the state
        // would wipe the selection from view.
        row.selected = m_selected.contains(e.id);
        rows.append(row);
    }
    if (m_offline && m_offline->status()) {
        OfflineRow status;
        status.kind = OfflineRow::Kind::Status;
        status.title = *m_offline->status();
        rows.append(status);
    }
    m_rows->setRows(std::move(rows));
}

// Gives null for the note, the status line and rows out of range. The pointer leads into the model
// and dies with the next fillRows, so copy the entry before starting anything that may run on past
// this call.
const CacheEntry *OfflineScreen::entryAt(int row) const
{
    if (!m_rows->isValidRow(row) || m_rows->at(row).kind != OfflineRow::Kind::Entry)
        return nullptr;
    return &m_rows->at(row).entry;
}

// ---- selection ----

void OfflineScreen::setSelecting(bool on)
{
    m_selecting = on;
    // Leaving selection mode drops the ticks, so the next selection starts empty; entering keeps
    // what is there.
    if (!on)
        m_selected.clear();
    syncSelection();
}

// Appending only when the id is absent keeps m_selected free of duplicates, which the toolbar
// relies on when it shows the list's size as the count.
void OfflineScreen::toggleSelected(qint64 id)
{
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected.append(id);
    syncSelection();
}

// The light counterpart of sync for changes of ticks or mode: rows are updated in place, with no
// reset and no new query to the state. Call it after each change to m_selected or m_selecting.
void OfflineScreen::syncSelection()
{
    m_rows->updateSelection(m_selecting, [this](qint64 id) { return m_selected.contains(id); });
    m_select->setText(strings().t(m_selecting ? QStringLiteral("common.cancel") : QStringLiteral("dl.select")));
    updateToolbar();
}

// Walks the entries and not the ids, so the result has the list's order, whatever order the user
// ticked in. Ids whose entry has since gone are left out.
QList<CacheEntry> OfflineScreen::selectedEntries() const
{
    QList<CacheEntry> out;
    for (const CacheEntry &e : m_entries) {
        if (m_selected.contains(e.id))
            out.append(e);
    }
    return out;
}

void OfflineScreen::updateToolbar()
{
    // The same counts in the same language keep the toolbar (and its focus).
    const QString key = m_selected.isEmpty() || m_entries.isEmpty()
                            ? QString()
                            : QStringLiteral("%1/%2/%3").arg(m_selected.size()).arg(m_entries.size()).arg(m_locale ? m_locale->locale() : QString());
    // Two ticked of ten in language "en" give the key "2/10/en". An equal key returns early only
    // if a toolbar exists or none is wanted; an empty key means none is wanted.
    if (key == m_toolbarKey && (m_toolbar || key.isEmpty()))
        return;
    m_toolbarKey = key;
    // Must be asked before the hide below, because hiding a widget takes the keyboard focus away
    // from it.
    const bool hadFocus = m_toolbar && m_toolbar->isAncestorOf(QApplication::focusWidget());
    if (m_toolbar) {
        m_toolbar->hide();
        // Deferred because the toolbar's own buttons lead here: "select all" changes the count,
        // which replaces the toolbar while its click is still being handled.
        m_toolbar->deleteLater();
    }
    m_toolbar = nullptr;
    if (m_selected.isEmpty() || m_entries.isEmpty()) {
        // Hands the focus to the list, so a keyboard user who clears the selection is not left
        // without a focused control.
        if (hadFocus)
            m_list->setFocus(Qt::OtherFocusReason);
        return;
    }
    QPointer<OfflineScreen> self(this);
    SongSelectToolbar::Actions actions;
    actions.play = [self]() {
        if (self)
            fireAndForget(self->playEntries(self->selectedEntries()));
    };
    actions.addToQueue = [self]() {
        if (!self)
            return;
        QList<Track> tracks;
        for (const CacheEntry &e : self->selectedEntries())
            tracks.append(OfflineState::trackFromEntry(e));
        queueTracks(self, std::move(tracks));
    };
    actions.selectAll = [self]() {
        if (!self)
            return;
        // Starting from empty avoids duplicates of ids already ticked and drops those no longer in
        // the list.
        self->m_selected.clear();
        for (const CacheEntry &e : std::as_const(self->m_entries))
            self->m_selected.append(e.id);
        self->syncSelection();
    };
    actions.clear = [self]() {
        if (!self)
            return;
        self->m_selected.clear();
        self->syncSelection();
    };
    actions.remove = [self]() {
        if (!self || !self->m_offline)
            return;
        // The lambda captures nothing and takes all it needs as parameters, since a coroutine
        // copies its parameters into its own frame. Captures would live in the lambda object,
        // which is gone when this handler returns while the removal may still be waiting.
        auto run = [](QPointer<OfflineScreen> page, QPointer<OfflineState> offline, QList<qint64> ids) -> QCoro::Task<> {
            if (!offline)
                co_return;
            QCoro::Task<> removing = offline->removeMany(ids);
            co_await std::move(removing);
            // The page may have been closed during the wait. The removal still stands, but there
            // is no selection left to clear.
            if (!Navigator::stillShown(page))
                co_return;
            page->m_selected.clear();
            page->syncSelection();
        };
        fireAndForget(run(self, self->m_offline, self->m_selected));
    };
    m_toolbar = new SongSelectToolbar(strings(), int(m_selected.size()), int(m_entries.size()), std::move(actions), m_header);
    m_toolbar->setObjectName(QStringLiteral("offlineToolbar"));
    m_toolbarSlot->addWidget(m_toolbar);
    m_toolbar->show();
    fixTabOrder();
    // The old buttons are gone, so the focus goes to the first one of the new toolbar.
    if (hadFocus && !m_toolbar->buttons().isEmpty())
        m_toolbar->buttons().first()->setFocus(Qt::OtherFocusReason);
}

// ---- actions ----

QCoro::Task<> OfflineScreen::playEntries(QList<CacheEntry> entries)
{
    // The entries arrive by value and the pointers are weak, because this coroutine may resume
    // after the rows have changed or the page has been destroyed. An empty list leaves the current
    // playback alone.
    QPointer<OfflineScreen> self(this);
    QPointer<PlayerState> player = m_player;
    if (entries.isEmpty() || !player)
        co_return;
    QList<Track> tracks;
    for (const CacheEntry &e : std::as_const(entries))
        tracks.append(OfflineState::trackFromEntry(e));
    QCoro::Task<> playing = player->playQueue(tracks, queueLabel());
    co_await std::move(playing);
    // If the user has left the page meanwhile, playback goes on but the player screen is not
    // pushed over whatever they are looking at now.
    if (!Navigator::stillShown(self))
        co_return;
    if (Navigator *nav = Navigator::of(self))
        PlayerScreen::open(nav);
}

// Asks first, then clears all or keeps the favourites. Everything read before the question is
// checked again after it, because the dialog can stay open for any length of time.
QCoro::Task<> OfflineScreen::confirmClear()
{
    QPointer<OfflineScreen> self(this);
    const AppStrings s = strings();
    auto *body = plain(nullptr, PlayerStyle::font(14));
    body->setObjectName(QStringLiteral("clearBody"));
    body->setText(s.t(QStringLiteral("cache.confirm_clear")));
    body->setMinimumWidth(320);
    Ink::set(body, ClmColors::fg);
    ModalDialog::Options options;
    options.title = s.t(QStringLiteral("cache.clear"));
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::fg;
    const QString keep = QStringLiteral("keep");
    const QString all = QStringLiteral("all");
    QList<ModalDialog::Action> actions;
    // Cancel carries an invalid QVariant, which the test after the wait takes as "do nothing"; the
    // other two actions carry a word that tells them apart.
    actions.append(ModalDialog::Action(s.t(QStringLiteral("common.cancel")), QVariant()));
    actions.append(ModalDialog::Action(s.t(QStringLiteral("cache.clear_keep")), keep));
    actions.append(ModalDialog::Action(s.t(QStringLiteral("cache.clear_all")), all, true, ClmColors::accent, ClmColors::onAccent()));
    QCoro::Task<QVariant> asking = ModalDialog::showModal(this, body, options, std::move(actions));
    const QVariant answer = co_await std::move(asking);
    if (!answer.isValid() || answer.isNull() || !Navigator::stillShown(self))
        co_return;
    // Read after the dialog has closed, so a state that ended while it was open is noticed here.
    QPointer<OfflineState> offline = self->m_offline;
    if (!offline)
        co_return;
    // Any valid answer other than "keep" clears everything, so a further action in the dialog
    // needs its own test here.
    const bool keepFavorites = answer.toString() == keep;
    QCoro::Task<int> clearing = offline->clearCache(keepFavorites);
    co_await std::move(clearing);
}

// Offers play, ringtone, statistics and delete for one entry. `entry` may refer to a row inside
// the model, so each handler keeps its own copy: the sheet stays open after this function returns,
// and a sync may replace the rows by then.
void OfflineScreen::openEntryMenu(const CacheEntry &entry)
{
    const AppStrings s = strings();
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("entryMenu"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(12, 8, 12, 16);
    v->setSpacing(2);
    const QString stats = QString(s.t(QStringLiteral("dl.plays"))).replace(QStringLiteral("{n}"), QString::number(entry.listenCount)) +
                          QStringLiteral(" · ") + s.t(QStringLiteral("dl.last_played")) + QLatin1Char(' ') +
                          date(entry.lastPlayedMs, s.t(QStringLiteral("dl.never")));
    auto *play = new OfflineTile(Icons::Play, s.t(QStringLiteral("common.play")), QString(), content, false);
    auto *ring = new OfflineTile(Icons::NotificationsActive, s.t(QStringLiteral("dl.ringtone")), QString(), content, false);
    auto *info = new OfflineTile(Icons::Insights, s.t(QStringLiteral("dl.private_stats")), stats, content, false);
    // This row only shows figures; disabled, it takes neither clicks nor focus.
    info->setEnabled(false);
    auto *del = new OfflineTile(Icons::Delete, s.t(QStringLiteral("dl.delete_selected")), QString(), content, false);
    for (OfflineTile *row : {play, ring, info, del}) {
        row->setObjectName(QStringLiteral("entryMenuRow"));
        v->addWidget(row);
    }
    v->addStretch(1);
    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    options.radius = 20;
    options.heightFactor = 0.45;
    options.closeName = s.t(QStringLiteral("common.close"));
    BottomSheet *sheet = BottomSheet::open(this, content, options);
    QPointer<BottomSheet> sheetRef(sheet);
    QPointer<OfflineScreen> self(this);
    // The sheet may already have been closed by other means, so it is held weakly. Each handler
    // copies this lambda and closes the sheet before its own action starts.
    auto close = [sheetRef]() {
        if (sheetRef)
            sheetRef->close();
    };
    connect(play, &QAbstractButton::clicked, this, [self, close, entry]() {
        close();
        if (self)
            fireAndForget(self->playEntries({entry}));
    });
    connect(ring, &QAbstractButton::clicked, this, [self, close, entry]() {
        close();
        if (self)
            fireAndForget(setTrackRingtone(self, OfflineState::trackFromEntry(entry)));
    });
    connect(del, &QAbstractButton::clicked, this, [self, close, entry]() {
        close();
        if (!self)
            return;
        if (self->m_offline)
            fireAndForget(self->m_offline->remove(entry.id));
        // The tick goes at once, without waiting for the removal, so the toolbar does not count an
        // entry that is on its way out. Removing an id that was not ticked changes nothing.
        self->m_selected.removeAll(entry.id);
        self->syncSelection();
    });
}

// ---- the list ----

void OfflineScreen::onActivated(int row)
{
    const CacheEntry *e = entryAt(row);
    if (!e)
        return;
    // In selection mode a tap ticks the row and does not play it.
    if (m_selecting) {
        toggleSelected(e->id);
        return;
    }
    // The entry is copied into a new list here, so the queue no longer depends on the model's
    // rows.
    fireAndForget(playEntries({*e}));
}

void OfflineScreen::onLongPressed(int row)
{
    const CacheEntry *e = entryAt(row);
    if (!e)
        return;
    // Set directly because toggleSelected ends in syncSelection, which shows the new mode and the
    // new tick in one pass. If the page is already selecting, a long press on a ticked row unticks
    // it.
    m_selecting = true;
    toggleSelected(e->id);
}

void OfflineScreen::onButton(int row, int button)
{
    const CacheEntry *e = entryAt(row);
    if (!e)
        return;
    // The check button exists only while selecting, so this branch needs no test of the mode.
    if (button == OfflineRowPainter::Check)
        toggleSelected(e->id);
    else if (button == OfflineRowPainter::More)
        openEntryMenu(*e);
}

// ---- look ----

void OfflineScreen::restyle()
{
    // Applies language and palette to the widgets that last, then calls sync for those that are
    // rebuilt. It serves the first fill as well as later changes of either, so a new translated
    // text belongs here and not only in buildHeader.
    const AppStrings s = strings();
    const QString title = s.t(QStringLiteral("cache.title"));
    m_title->setText(title);
    // The display font is chosen with the text it has to show, so text and font are renewed
    // together for this and the other headings.
    m_title->setFont(PlayerStyle::display(22, title));
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    m_back->setToolTip(s.t(QStringLiteral("common.back")));
    m_select->setColor(ClmColors::legible(ClmColors::accent, ClmColors::bg));
    m_select->setText(s.t(m_selecting ? QStringLiteral("common.cancel") : QStringLiteral("dl.select")));
    m_blurb->setText(s.t(QStringLiteral("cache.blurb")));
    m_storageHeading->setText(s.t(QStringLiteral("cache.storage")));
    m_storageHeading->setFont(PlayerStyle::display(18, m_storageHeading->text()));
    m_statsHeading->setText(s.t(QStringLiteral("cache.stats")));
    m_statsHeading->setFont(PlayerStyle::display(18, m_statsHeading->text()));
    m_perfHeading->setText(s.t(QStringLiteral("cache.performance")));
    m_perfHeading->setFont(PlayerStyle::display(16, m_perfHeading->text()));
    m_historyHeading->setText(s.t(QStringLiteral("dl.history")));
    m_historyHeading->setFont(PlayerStyle::display(18, m_historyHeading->text()));
    // Captions by position in m_stats, in the order of the addStat calls; sync keeps its values in
    // the same order.
    const QStringList statKeys{QStringLiteral("cache.songs"),    QStringLiteral("cache.recent"),   QStringLiteral("cache.favorites_n"),
                               QStringLiteral("cache.predicted_n"), QStringLiteral("cache.offline_ok"), QStringLiteral("cache.hit_rate"),
                               QStringLiteral("cache.instant")};
    for (int i = 0; i < m_stats.size() && i < statKeys.size(); ++i)
        m_stats.at(i).first->setText(s.t(statKeys.at(i)));
    for (QLabel *l : std::as_const(m_muted))
        Ink::set(l, ClmColors::mutedInk());
    for (QLabel *l : std::as_const(m_plain))
        Ink::set(l, ClmColors::fg);

    // Tonal, filled and outlined buttons.
    const QColor accentText = ClmColors::legible(ClmColors::accent, ClmColors::card);
    m_clear->setText(s.t(QStringLiteral("cache.clear")));
    m_clear->setFill(Painting::withAlpha(ClmColors::accent, 0.16));
    m_clear->setColor(ClmColors::legible(ClmColors::fg, ClmColors::card));
    m_favorites->setText(s.t(QStringLiteral("cache.favorites_all")));
    m_favorites->setFill(ClmColors::accent);
    m_favorites->setColor(ClmColors::onAccent());
    m_currentFull->setText(s.t(QStringLiteral("cache.current_full")));
    m_currentFull->setFill(Painting::withAlpha(ClmColors::accent, 0.16));
    m_currentFull->setColor(ClmColors::legible(ClmColors::fg, ClmColors::card));
    m_currentIntro->setText(s.t(QStringLiteral("cache.current_intro")));
    m_currentIntro->setFill(QColor());
    m_currentIntro->setColor(accentText);
    m_clearFinished->setColor(accentText);
    m_painter->setToolTips(s.t(QStringLiteral("common.select")), s.t(QStringLiteral("share.more")));
    // Needed for a language change too, since the usage line, the row texts and the toolbar are
    // put together from translated strings in there. It also builds the peers and downloads again
    // in the new colours.
    sync();
    update();
    // The rows read their colours while painting, so a repaint is all they need after a palette
    // switch.
    m_list->viewport()->update();
}

void OfflineScreen::paintEvent(QPaintEvent *event)
{
    // Fills only the part that needs repainting and reads the colour each time, so update() alone
    // brings in a new background.
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}
