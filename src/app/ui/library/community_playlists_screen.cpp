/*
 * Shows playlists from the backend as a scrolling list of cards that can be sorted, liked and
 * played. loadInto() fetches a page, appends the raw entries to m_playlists and the cards built
 * from them to m_cards, and sync() then matches the widgets to that state. The two lists must
 * agree index for index, because taps arrive as row numbers. When the footer row comes into view,
 * checkFooter() asks for the next page. Replies arrive after a co_await, so a page reply is
 * checked against m_generation and a like reply is matched by playlist id.
 */
#include "ui/library/community_playlists_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/discover_feed.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/row_covers.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/community_card_painter.h"
#include "ui/library/community_cards_model.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
const char *const kExplore = "/api/playlists/explore";
constexpr qint64 kSpinFrameMs = 33;
} // namespace

CommunityPlaylistsScreen::CommunityPlaylistsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommunityPlaylistsScreen"));
    m_api = scopedState<ApiClient>("The community page's backend client");
    m_locale = scopedState<LocaleState>("The community page's language");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const PageTitleBar bar = PageTitleBar::make(this, strings().t(QStringLiteral("discover.community_playlists")));
    m_back = bar.back;
    m_title = bar.title;
    // Ignored keeps a long title from setting a minimum width for the whole page.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_refresh = new ClmButton(Icons::Refresh, this);
    m_refresh->setObjectName(QStringLiteral("communityRefresh"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    bar.row->addWidget(m_refresh);
    outer->addLayout(bar.row);

    // The four orders.
    auto *sorts = new QHBoxLayout();
    sorts->setContentsMargins(20, 4, 20, 10);
    sorts->setSpacing(8);
    // m_chips takes the order of sortKeys(), and sync() and restyle() pair the two by index. The
    // chips have no text until restyle() sets it.
    for (const QString &key : sortKeys()) {
        auto *chip = new ArtistChip(QString(), this);
        chip->setObjectName(QStringLiteral("sort_") + key);
        m_chips.append(chip);
        sorts->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, key]() {
            switchSort(key);
            // The chips show the page's order, not the click's toggle.
            sync();
        });
    }
    sorts->addStretch(1);
    outer->addLayout(sorts);

    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);

    // A failed first page: the failure and Retry.
    m_errorPage = new QWidget(m_body);
    auto *error = new QVBoxLayout(m_errorPage);
    error->setContentsMargins(32, 24, 32, 48);
    error->setSpacing(14);
    error->addStretch(1);
    m_errorText = new PlainLabel(m_errorPage);
    m_errorText->setObjectName(QStringLiteral("communityError"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    error->addWidget(m_errorText);
    m_retry = new ArtistChip(QStringLiteral("Retry"), m_errorPage);
    m_retry->setObjectName(QStringLiteral("communityRetry"));
    m_retry->setCheckable(false);
    error->addWidget(m_retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    m_body->addWidget(m_errorPage);

    m_loadingPage = new QWidget(m_body);
    auto *loading = new QVBoxLayout(m_loadingPage);
    m_ring = new ProgressRing(m_loadingPage);
    loading->addStretch(1);
    loading->addWidget(m_ring, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_body->addWidget(m_loadingPage);

    // Nothing shared (yet).
    m_emptyPage = new QWidget(m_body);
    m_emptyPage->setObjectName(QStringLiteral("communityEmpty"));
    auto *empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(32, 24, 32, 48);
    empty->setSpacing(10);
    empty->addStretch(1);
    m_emptyIcon = new QLabel(m_emptyPage);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyIcon);
    m_emptyText = new PlainLabel(m_emptyPage);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    m_body->addWidget(m_emptyPage);

    m_list = new VirtualList(m_body);
    m_list->setObjectName(QStringLiteral("communityList"));
    m_list->setRowHeight(CommunityCardPainter::kRowHeight);
    m_list->setMaxRowWidth(kMaxContentWidth);
    m_list->setRowRadius(16);
    auto painter = std::make_unique<CommunityCardPainter>();
    // The list takes ownership below, so the raw pointer is read first. It is usable for as long
    // as the list keeps this painter.
    m_painter = painter.get();
    m_covers = new RowCovers(2 * CommunityCardPainter::kCover, this);
    m_painter->setCovers(m_covers);
    m_list->setRowPainter(std::move(painter));
    m_cards = new CommunityCardsModel(this);
    m_list->setModel(m_cards);
    m_body->addWidget(m_list);
    m_list->viewport()->installEventFilter(this);

    // The spinners of the footer and of pending likes turn while shown.
    m_spin = new AnimationTicker(this);
    m_spin->setView(m_list->viewport());
    m_spin->setInterval(kSpinFrameMs);
    connect(m_spin, &AnimationTicker::tick, this, [this](double elapsedMs) {
        // One turn a second: 2250 ms gives 0.25, a quarter of the way round.
        m_painter->setTurn(std::fmod(elapsedMs / 1000.0, 1.0));
        const auto [first, last] = m_list->visibleRows();
        // With no rows on screen the range is -1, -1 and the loop ends at once. Otherwise the
        // spinners' rects are repainted, not whole rows.
        for (int row = first; row >= 0 && row <= last; ++row) {
            const QRect rect = m_list->rowRect(row);
            if (m_cards->isFooter(row))
                m_list->viewport()->update(CommunityCardPainter::footerSpinner(rect).adjusted(-2, -2, 2, 2));
            else if (m_cards->isCard(row) && m_cards->card(row).pending)
                m_list->viewport()->update(CommunityCardPainter::layout(rect).like);
        }
    });

    QWidget::setTabOrder(m_back, m_refresh);
    QWidget *previous = m_refresh;
    for (ArtistChip *chip : std::as_const(m_chips)) {
        QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
    QWidget::setTabOrder(previous, m_list);

    QPointer<CommunityPlaylistsScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    // Serves Refresh, Retry and the queued first load alike.
    const auto reload = [self]() {
        if (self)
            fireAndForget(self->load(true));
    };
    connect(m_refresh, &QAbstractButton::clicked, this, reload);
    connect(m_retry, &QAbstractButton::clicked, this, reload);

    connect(m_list, &VirtualList::activated, this, &CommunityPlaylistsScreen::onActivated);
    connect(m_list, &VirtualList::buttonClicked, this, &CommunityPlaylistsScreen::onButton);
    // Repaints the whole viewport; the painter then asks the cover source again for each card it
    // draws.
    connect(m_covers, &RowCovers::loaded, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this]() { scheduleFooterCheck(); });
    // A page too short to push the footer out of view causes no scrolling, so the insert itself
    // has to trigger the next check.
    connect(m_cards, &QAbstractItemModel::rowsInserted, this, [this]() { scheduleFooterCheck(); });

    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    sync();

    // The first page, after the page's first frame.
    QMetaObject::invokeMethod(this, reload, Qt::QueuedConnection);
}

CommunityPlaylistsScreen::~CommunityPlaylistsScreen() = default;

QStringList CommunityPlaylistsScreen::sortKeys()
{
    return {QStringLiteral("hot"), QStringLiteral("top"), QStringLiteral("featured"), QStringLiteral("recent")};
}

// Turns a loosely typed JSON number into an integer. Doubles lose their fraction (3.9 gives 3,
// -3.9 gives -3) and whole decimal numbers in strings are read after trimming. Anything else gives
// 0, including a string such as 1.5 or one too large for 64 bits.
qint64 CommunityPlaylistsScreen::num(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        if (!std::isfinite(d))
            return 0;
        // Beyond what an integer holds: the nearest end.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        // The bounds above lie just inside the qint64 range of about 9.223e18 either way, so this
        // cast cannot overflow.
        return qint64(d);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

// Counts from 10000 up are shown in units of ten thousand with one decimal: 12345 gives 1.2万,
// while 20400 gives 2.0, whose .0 is cut to leave 2万. Smaller counts, negative ones included, stay
// plain digits.
QString CommunityPlaylistsScreen::fmtCount(qint64 n)
{
    if (n < 10000)
        return QString::number(n);
    QString text = QString::number(double(n) / 10000.0, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QStringLiteral("万");
}

AppStrings CommunityPlaylistsScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

// Loaded entries outrank both flags, so a failed later page sets m_loadError and still leaves the
// list showing. The error is tested before the loading flag, and a first load has to clear it for
// the ring to appear.
CommunityPlaylistsScreen::Body CommunityPlaylistsScreen::body() const
{
    if (m_playlists.isEmpty()) {
        if (m_loadError)
            return Body::Error;
        if (m_loading)
            return Body::Loading;
        return Body::Empty;
    }
    return Body::List;
}

QCoro::Task<> CommunityPlaylistsScreen::load(bool initial) { return loadInto(QPointer<CommunityPlaylistsScreen>(this), initial); }

// Works through a guarded pointer, since the page can be destroyed while the request is awaited.
// QCoro tasks start at once, so the flags below are set before load() returns to its caller and a
// second call already sees them.
QCoro::Task<> CommunityPlaylistsScreen::loadInto(QPointer<CommunityPlaylistsScreen> self, bool initial)
{
    if (!self)
        co_return;
    if (initial) {
        // A new list: whatever the older one still waits for is dropped.
        ++self->m_generation;
        self->m_playlists = JsonList();
        self->m_nextPage = 1;
        self->m_hasMore = true;
        self->m_loadError.reset();
        self->m_loading = true;
        // An older page request may still be waiting. Its reply leaves at the generation check
        // without clearing this flag, so it is cleared here; otherwise no later page could be
        // asked for.
        self->m_pageRequest = false;
        self->m_retryWait.cancel();
        self->m_cards->clear();
        self->sync();
    } else {
        // One page request at a time, and none while the first page loads.
        if (self->m_loading || self->m_pageRequest || !self->m_hasMore)
            co_return;
        self->m_pageRequest = true;
    }
    // Remembered before the await and compared with the page's own value afterwards.
    const int generation = self->m_generation;
    ApiClient *api = self->m_api;
    const ApiClient::Query query{{QStringLiteral("sort"), self->m_sortKey},
                                 {QStringLiteral("page"), QString::number(self->m_nextPage)},
                                 {QStringLiteral("limit"), QString::number(kPageSize)}};
    JsonList fresh;
    // Without a numeric total in the reply this stays 0 and the list ends with the page just read.
    // With a total of 45, a list holding 40 entries can still grow, and one holding 45 is
    // complete.
    qint64 total = 0;
    bool pageIsNumber = false;
    std::optional<QString> failure;
    try {
        // Thrown inside the try so that a missing client takes the same path as a failed request.
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        QCoro::Task<JsonValue> asking = api->get(QString::fromLatin1(kExplore), query);
        const JsonValue reply = co_await std::move(asking);
        if (!reply.isMap())
            throw StateError(QStringLiteral("The playlists reply is not a JSON object"));
        const JsonMap map = reply.toMap();
        const JsonValue items = map.value(QStringLiteral("items"));
        // Entries that are not objects are skipped, and a reply without an items array counts as
        // an empty page, not as a failure.
        if (items.isArray()) {
            for (const JsonValue &item : items.toArray()) {
                if (item.isMap())
                    fresh.append(item.toMap());
            }
        }
        const JsonValue totalValue = map.value(QStringLiteral("total"));
        if (Json::isNumber(totalValue))
            total = num(totalValue);
        pageIsNumber = Json::isNumber(map.value(QStringLiteral("page")));
    } catch (...) {
        failure = formatApiError(std::current_exception());
    }
    // A reply for a closed page or for a list that was replaced is dropped.
    if (!Navigator::stillShown(self) || self->m_generation != generation)
        co_return;
    CommunityPlaylistsScreen *page = self.data();
    page->m_loading = false;
    page->m_pageRequest = false;
    if (failure) {
        page->m_loadError = failure;
        // A later page: the list stays as it is, and the footer asks again
        // after a while if it is still in view.
        if (!initial) {
            // While this wait is active checkFooter() returns early. Without it the check queued
            // by sync() would repeat the failed request at once.
            page->m_retryWait = Scheduler::instance().singleShot(kRetryMs, [self]() {
                if (self)
                    self->checkFooter();
            });
        }
        page->sync();
        co_return;
    }
    QList<CommunityCard> cards;
    // Both lists grow in the same order, which keeps a row number valid for either.
    for (const JsonValue &entry : std::as_const(fresh)) {
        page->m_playlists.append(entry);
        cards.append(page->cardOf(entry.toMap()));
    }
    // Reached after a success, so a failed page is asked for again under the same number.
    page->m_nextPage += 1;
    // A later page that brings nothing ends the list too, so a server whose
    // total runs ahead of its pages is not asked page after page forever.
    page->m_hasMore = pageIsNumber && page->m_playlists.size() < total && (initial || !fresh.isEmpty());
    page->m_loadError.reset();
    page->m_cards->append(cards);
    page->sync();
}

// The current order and unknown keys are ignored, so a tap on the checked chip does not reload the
// list.
void CommunityPlaylistsScreen::switchSort(const QString &key)
{
    if (key == m_sortKey || !sortKeys().contains(key))
        return;
    m_sortKey = key;
    fireAndForget(load(true));
}

// Compares through num(), so an id sent as the number 12 or as the string 12 is found alike. The
// first match wins, and -1 means that the list does not hold the id.
int CommunityPlaylistsScreen::indexOfId(qint64 id) const
{
    for (qsizetype i = 0; i < m_playlists.size(); ++i) {
        if (num(m_playlists.at(i).toMap().value(QStringLiteral("id"))) == id)
            return int(i);
    }
    return -1;
}

CommunityCard CommunityPlaylistsScreen::cardOf(const JsonMap &entry) const
{
    CommunityCard card;
    card.id = num(entry.value(QStringLiteral("id")));
    card.title = DiscoverFeed::text(entry.value(QStringLiteral("title")));
    card.description = DiscoverFeed::text(entry.value(QStringLiteral("description")));
    card.meta = QStringLiteral("@") + DiscoverFeed::text(entry.value(QStringLiteral("owner_username"))) + QStringLiteral(" · ")
                + QString::number(num(entry.value(QStringLiteral("track_count")))) + QStringLiteral(" · ")
                + fmtCount(num(entry.value(QStringLiteral("like_count"))));
    card.cover = absMedia(m_api ? m_api->base() : QString(), DiscoverFeed::text(entry.value(QStringLiteral("cover_url"))));
    card.featured = entry.value(QStringLiteral("featured")).isTrue();
    card.liked = entry.value(QStringLiteral("liked_by_me")).isTrue();
    // Taken from the requests under way, not from the entry, so a card rebuilt by a reload still
    // shows its spinner.
    card.pending = m_pendingLikes.contains(card.id);
    return card;
}

// Rebuilds one card from its raw entry, so the entry and m_pendingLikes must be up to date before
// the call. An index out of range, such as the -1 from indexOfId(), is ignored.
void CommunityPlaylistsScreen::refreshCard(int index)
{
    if (index >= 0 && index < m_playlists.size())
        m_cards->setCard(index, cardOf(m_playlists.at(index).toMap()));
}

// Asks the backend for the opposite of the current like state and shows the spinner meanwhile. The
// heart changes when the reply arrives, so a failure leaves nothing to undo. An id already in
// m_pendingLikes is turned away, which limits each playlist to one request at a time.
QCoro::Task<> CommunityPlaylistsScreen::toggleLike(JsonMap playlist)
{
    QPointer<CommunityPlaylistsScreen> self(this);
    const qint64 id = num(playlist.value(QStringLiteral("id")));
    const int index = indexOfId(id);
    if (index < 0 || m_pendingLikes.contains(id))
        co_return;
    ApiClient *api = m_api;
    if (!api || !api->signedIn()) {
        SnackBarHost::showText(this, strings().t(QStringLiteral("community.need_login")));
        co_return;
    }
    const bool liked = m_playlists.at(index).toMap().value(QStringLiteral("liked_by_me")).isTrue();
    m_pendingLikes.insert(id);
    refreshCard(index);
    updateSpinners();

    const QString path = QStringLiteral("/api/playlists/") + QString::number(id) + QStringLiteral("/like");
    JsonMap reply;
    // Kept until after the try block, because the pending mark has to go on success and on failure
    // alike.
    std::exception_ptr failure;
    try {
        QCoro::Task<JsonValue> asking = liked ? api->del(path) : api->post(path);
        const JsonValue value = co_await std::move(asking);
        if (!value.isMap())
            throw StateError(QStringLiteral("The like reply is not a JSON object"));
        reply = value.toMap();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!Navigator::stillShown(self))
        co_return;
    CommunityPlaylistsScreen *page = self.data();
    // Has to come before refreshCard(), which reads this set; in the other order the card would
    // keep its spinner.
    page->m_pendingLikes.remove(id);
    // The reply belongs to the entry with that id, wherever it is now.
    const int now = page->indexOfId(id);
    if (!failure && now >= 0) {
        JsonMap entry = page->m_playlists.at(now).toMap();
        const JsonValue likedNow = reply.value(QStringLiteral("liked"));
        // A reply without a boolean here counts as not liked, whereas a like_count that is no
        // number leaves the old count in place.
        entry[QStringLiteral("liked_by_me")] = likedNow.isBool() && likedNow.toBool();
        const JsonValue count = reply.value(QStringLiteral("like_count"));
        if (Json::isNumber(count))
            entry[QStringLiteral("like_count")] = count;
        page->m_playlists[now] = entry;
    }
    page->refreshCard(now);
    page->updateSpinners();
    if (failure)
        SnackBarHost::showText(page, formatApiError(failure));
}

// The player screen opens once the awaited call ends without an error, and not at all if the page
// was left meanwhile. A failure is shown as a message and the page stays.
QCoro::Task<> CommunityPlaylistsScreen::play(JsonMap playlist)
{
    QPointer<CommunityPlaylistsScreen> self(this);
    PlayerState *player = scopedState<PlayerState>("The community page's player");
    if (!player)
        co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<> playing = player->playPlaylistAlarm(num(playlist.value(QStringLiteral("id"))));
        co_await std::move(playing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!Navigator::stillShown(self))
        co_return;
    if (failure) {
        SnackBarHost::showText(self, formatApiError(failure));
        co_return;
    }
    if (Navigator *nav = Navigator::of(self))
        PlayerScreen::open(nav);
}

// A tap on the footer row arrives here too and is filtered out by isCard(). The entry is passed by
// value, because the list can change while play() waits.
void CommunityPlaylistsScreen::onActivated(int row)
{
    if (m_cards->isCard(row) && row < m_playlists.size())
        fireAndForget(play(m_playlists.at(row).toMap()));
}

void CommunityPlaylistsScreen::onButton(int row, int button)
{
    if (!m_cards->isCard(row) || row >= m_playlists.size())
        return;
    const JsonMap entry = m_playlists.at(row).toMap();
    if (button == CommunityCardPainter::Play)
        fireAndForget(play(entry));
    else if (button == CommunityCardPainter::Like)
        fireAndForget(toggleLike(entry));
}

// Brings the chips, the footer, the visible page and the spinners in line with the page's fields.
// Chips, footer and page are left alone when they already match, so repeated calls cause no
// needless signals or focus moves.
void CommunityPlaylistsScreen::sync()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        ArtistChip *chip = m_chips.at(i);
        const bool on = sortKeys().at(i) == m_sortKey;
        if (chip->isChecked() != on)
            chip->setChecked(on);
    }
    m_errorText->setText(m_loadError.value_or(QString()));
    // Set before the page switch below: a disabled Retry could not accept the focus given to it
    // there.
    m_retry->setEnabled(!m_loading);
    // Without entries there is no footer, so the first load shows the ring alone.
    m_cards->setFooter(m_hasMore && !m_playlists.isEmpty());

    QWidget *target = m_list;
    switch (body()) {
    case Body::Error: target = m_errorPage; break;
    case Body::Loading: target = m_loadingPage; break;
    case Body::Empty: target = m_emptyPage; break;
    case Body::List: break;
    }
    if (m_body->currentWidget() != target) {
        // The focus stays on the page when the part that held it goes.
        QWidget *focus = QApplication::focusWidget();
        // Determined before the switch, since hiding the old page makes Qt take the focus away
        // from it.
        const bool lost = focus && m_body->currentWidget() && m_body->currentWidget()->isAncestorOf(focus);
        m_body->setCurrentWidget(target);
        if (lost)
            (target == m_errorPage ? static_cast<QWidget *>(m_retry) : m_refresh)->setFocus(Qt::OtherFocusReason);
    }
    // Follows setFooter(), because a footer is reason enough for the ticker to run.
    updateSpinners();
    scheduleFooterCheck();
}

// Keeps the ticker started while there is a footer or a card with a like pending, on screen or
// not, and stops it otherwise so that an idle list costs no frames.
void CommunityPlaylistsScreen::updateSpinners()
{
    bool pending = false;
    for (const CommunityCard &card : m_cards->cards())
        pending |= card.pending;
    const bool turning = m_cards->hasFooter() || pending;
    if (turning && !m_spin->isActive())
        m_spin->start();
    else if (!turning && m_spin->isActive())
        m_spin->stop();
}

// Scrolling, inserts, resizes and sync() can ask for a check several times in a row, and the flag
// folds these into one queued call. Running it from the event loop lets the change that caused it
// finish first.
void CommunityPlaylistsScreen::scheduleFooterCheck()
{
    if (m_footerCheckQueued)
        return;
    m_footerCheckQueued = true;
    QPointer<CommunityPlaylistsScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (!self)
                return;
            // Cleared before the check, because a load that fails at once, as it does without a
            // client, calls sync(), which must be able to queue a new check.
            self->m_footerCheckQueued = false;
            self->checkFooter();
        },
        Qt::QueuedConnection);
}

// Starts the next page load when the footer is among the visible rows. With 20 cards the footer is
// row 20: visible rows 14 to 19 ask for nothing, 15 to 20 do. Since an insert queues another
// check, pages keep coming until the footer is out of view or the list ends.
void CommunityPlaylistsScreen::checkFooter()
{
    if (!m_hasMore || m_loading || m_pageRequest || m_retryWait.isActive() || body() != Body::List)
        return;
    const int footer = m_cards->footerRow();
    const auto [first, last] = m_list->visibleRows();
    // A negative footer means there is none, and a negative first means that no row is visible.
    if (footer < 0 || first < 0 || footer < first || footer > last)
        return;
    fireAndForget(load(false));
}

// F5 reloads from the first page, from anywhere in the page (a key the
// focused control does not take comes up to the page).
void CommunityPlaylistsScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        // Works during a load as well, since load(true) makes the older request's reply count for
        // nothing.
        fireAndForget(load(true));
        return;
    }
    QWidget::keyPressEvent(event);
}

// A viewport that grows or has just been shown can reveal the footer without any scroll signal.
// The event is observed, not consumed, so the viewport still handles it.
bool CommunityPlaylistsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        scheduleFooterCheck();
    return QWidget::eventFilter(watched, event);
}

// Sets what depends on the language or the colours, at construction and again whenever Restyle
// calls back. Texts and fonts go together because the title's font is chosen from its text.
void CommunityPlaylistsScreen::restyle()
{
    const AppStrings s = strings();
    const QString title = s.t(QStringLiteral("discover.community_playlists"));
    m_title->setText(title);
    m_title->setFont(PlayerStyle::display(22, title));
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    m_back->setToolTip(s.t(QStringLiteral("common.back")));
    m_refresh->setColor(ClmColors::fg);
    m_refresh->setToolTip(s.t(QStringLiteral("common.refresh")) + QStringLiteral(" (F5)"));
    const QStringList keys = sortKeys();
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips.at(i)->setText(s.t(QStringLiteral("community.sort_") + keys.at(i)));
        m_chips.at(i)->updateGeometry();
    }
    m_errorText->setFont(PlayerStyle::font(14));
    Ink::set(m_errorText, ClmColors::mutedInk());
    // Colour and pixel ratio are fixed in the pixmap when it is made, so a change of either needs
    // a new one.
    m_emptyIcon->setPixmap(Icons::pixmap(Icons::QueueMusic, ClmColors::mutedInk(), 48, devicePixelRatioF()));
    m_emptyText->setText(s.t(QStringLiteral("community.empty")));
    m_emptyText->setFont(PlayerStyle::font(14));
    Ink::set(m_emptyText, ClmColors::mutedInk());
    update();
    // The painter reads its colours while painting, so the cards need no more than a repaint.
    m_list->viewport()->update();
}

void CommunityPlaylistsScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Fills the exposed part alone, which is enough because Qt clips painting to it.
    p.fillRect(event->rect(), ClmColors::bg);
}
