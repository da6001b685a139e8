/*
 * Builds the Home page and keeps its parts in step with one HomeChannels request. The constructor
 * lays out a scrolling column beside a fixed-width rail column, connects to the request and only
 * then starts it. Each change runs follow(), which refills the hero and rebuilds the rail, while
 * the station section listens to the same request by itself. Playing from the hero, a tile or the
 * rail ends in playChannel(). Width reaches the parts through relayout(), and the hero and
 * stations get their strings through restyle().
 */
#include "ui/browse/home_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/player_state.h"
#include "ui/browse/home_channels.h"
#include "ui/browse/home_continue_strip.h"
#include "ui/browse/home_hero.h"
#include "ui/browse/home_parts.h"
#include "ui/browse/home_rail.h"
#include "ui/browse/home_station_section.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/player/player_screen.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

// One set of hooks is shared by every HomeScreen and created on first use. The constructor reads
// it once, so factories must be set before a HomeScreen is made; later changes do not reach an
// existing one.
HomeScreen::Hooks &HomeScreen::hooks()
{
    static Hooks hooks;
    return hooks;
}

HomeScreen::HomeScreen(QWidget *parent)
    : TabPage(QStringLiteral("nav.home"), QStringLiteral("home.tagline"), parent), m_channels(new HomeChannels(this))
{
    setObjectName(QStringLiteral("HomeScreen"));
    // The hero carries Home's tagline: the page's line under the heading
    // stays (for assistive tools) but is not drawn. The heading stays where
    // every tab has it.
    if (auto *subtitle = findChild<PlainLabel *>(QStringLiteral("pageSubtitle")))
        subtitle->hide();
    // Right and bottom margins go to 0 so the scroll area reaches those edges; the column and the
    // rail bring their own padding.
    if (auto *frame = qobject_cast<QVBoxLayout *>(layout()))
        frame->setContentsMargins(kMargins.left(), kMargins.top(), 0, 0);

    const bool reduceMotion = hooks().reduceMotion ? hooks().reduceMotion() : false;

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("homeRow"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    m_scroll = new QScrollArea(row);
    m_scroll->setObjectName(QStringLiteral("homeScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tile heights follow from the width, so a bar that came and went would change the viewport
    // width and lay the grid out again.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget();
    column->setObjectName(QStringLiteral("homeColumn"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 24, 32);
    columnLayout->setSpacing(18);

    m_hero = new DesktopHomeHero(reduceMotion, column);
    columnLayout->addWidget(m_hero);
    m_strip = new ContinueListeningStrip(column);
    columnLayout->addWidget(m_strip);
    // A factory that is set may still return null, which also places nothing.
    if (hooks().storiesRail)
        if (QWidget *stories = hooks().storiesRail(column))
            columnLayout->addWidget(stories);
    if (hooks().socialRail)
        if (QWidget *social = hooks().socialRail(column, true))
            columnLayout->addWidget(social);
    if (hooks().nativeAdCard)
        if (QWidget *ad = hooks().nativeAdCard(column, QStringLiteral("home_feed")))
            columnLayout->addWidget(ad);
    m_stations = new HomeStationSection(
        m_channels, [this](const Channel &channel) { play(channel); },
        [this](const Channel &channel) { return coverOf(channel); }, [this]() { retry(); }, column);
    columnLayout->addWidget(m_stations);
    columnLayout->addStretch(1);
    m_scroll->setWidget(column);
    rowLayout->addWidget(m_scroll, 1);

    m_railColumn = new QWidget(row);
    m_railColumn->setObjectName(QStringLiteral("homeRailColumn"));
    // The extra 16 is the layout's right margin below, so the rail keeps its full 300 of the 316.
    m_railColumn->setFixedWidth(DesktopRecommendedRail::kWidth + 16);
    m_railLayout = new QHBoxLayout(m_railColumn);
    m_railLayout->setContentsMargins(0, 0, 16, 0);
    rowLayout->addWidget(m_railColumn);
    body()->addWidget(row, 1);

    // Connected before start(), so a change signalled during the start is not missed.
    connect(m_channels, &HomeChannels::changed, this, &HomeScreen::follow);
    m_channels->start(HomeParts::api());
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
    relayout();
}

QString HomeScreen::coverOf(const Channel &channel) const
{
    ApiClient *api = HomeParts::api();
    return api ? abs(*api, channel.coverUrl) : QString();
}

void HomeScreen::retry() { m_channels->start(HomeParts::api()); }

void HomeScreen::play(const Channel &channel) { fireAndForget(playChannel(channel)); }

// `channel` is taken by value because the coroutine outlives the call: the caller's object may be
// gone by the time the start finishes.
QCoro::Task<> HomeScreen::playChannel(Channel channel)
{
    QPointer<HomeScreen> self(this);
    QPointer<PlayerState> player(HomeParts::player());
    if (!player)
        co_return;
    // A failed start stays in the player's error text, which its screen shows.
    co_await player->startChannel(channel.slug);
    // Home may have been destroyed or left during the wait, so from here on only `self` is used,
    // not `this`.
    if (!Navigator::stillShown(self))
        co_return;
    PlayerScreen::open(Navigator::of(self));
}

void HomeScreen::follow()
{
    const Channel *first = m_channels->first();
    if (first) {
        // A copy, because the hero's callback runs later, when a retry may have replaced the list
        // that `first` points into.
        const Channel channel = *first;
        m_hero->setChannel(channel, coverOf(channel), [this, channel]() { play(channel); });
    } else {
        m_hero->setChannel(std::nullopt, QString(), {});
    }
    // The rail is built from a fixed list, so it is replaced on each change. Deleting it also
    // takes it out of the layout, and the null keeps rail() from returning a dead pointer.
    delete m_rail;
    m_rail = nullptr;
    if (m_channels->status() == HomeChannels::Status::Ready && !m_channels->channels().isEmpty()) {
        m_rail = new DesktopRecommendedRail(
            m_channels->channels(), [this](const Channel &channel) { return coverOf(channel); },
            [this](const Channel &channel) { play(channel); }, m_railColumn);
        m_railLayout->addWidget(m_rail);
    }
}

void HomeScreen::restyle()
{
    const AppStrings s = strings();
    m_hero->restyle(s, s.t(QStringLiteral("home.tagline")));
    m_stations->restyle(s);
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    TabPage::resizeEvent(event);
    relayout();
}

void HomeScreen::relayout()
{
    const int w = width();
    // Only the column is hidden on a narrow Home; the rail inside is kept. The stations get the
    // full width and subtract the rail's share themselves.
    m_railColumn->setVisible(w >= kRailFrom);
    m_stations->setAreaWidth(w);
}
