#include "ui/player/player_screen.h"

#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/haptics.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/network_image.h"
#include "ui/kit/pager.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/route.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {
const QColor kHeartRed = QColor::fromRgba(0xFFE11D48);
const QColor kEcoGreen = QColor::fromRgba(0xFF3DDC97);

bool isNetEase(const Track &track) { return track.source && track.source->toLower() == QLatin1String("netease"); }

QString coverOf(const Track &track)
{
    ApiClient *api = AppScope::current()->read<ApiClient>();
    return abs(*api, track.coverUrl);
}

QString rateText(double rate) { return QString::number(rate, 'f', 2) + QStringLiteral("×"); }

using Painted = PaintedWidget;

// A rounded pill with a text, for the badges.
class Pill : public QWidget {
public:
    Pill(const QString &text, QColor tone, double fillAlpha, QColor ink, QWidget *parent = nullptr)
        : QWidget(parent), m_text(text), m_tone(tone), m_fillAlpha(fillAlpha), m_ink(ink)
    {
        m_font = PlayerStyle::font(11, QFont::DemiBold);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(m_font);
        return {m.horizontalAdvance(m_text) + 16, m.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = Painting::roundedRect(r, r.height() / 2);
        p.fillPath(shape, Painting::withAlpha(m_tone, m_fillAlpha));
        p.setPen(QPen(Painting::withAlpha(m_tone, 0.5), 1));
        p.drawPath(shape);
        p.setFont(m_font);
        p.setPen(m_ink);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_tone;
    double m_fillAlpha;
    QColor m_ink;
    QFont m_font;
};

// The area that holds the cover: the largest centred square that fits, at
// most 420 on a side, with a soft shadow beneath it when asked for.
class CoverBox : public QWidget {
public:
    static constexpr int kShadowRoom = 24;
    explicit CoverBox(QWidget *parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(120);
    }
    void setContent(QWidget *content)
    {
        m_content = content;
        content->setParent(this);
        place();
    }
    void setShadow(bool on)
    {
        if (m_shadow != on) {
            m_shadow = on;
            place();
            update();
        }
    }
    QRect square() const
    {
        // Room is kept below for the shadow, which falls downwards.
        const int room = m_shadow ? kShadowRoom : 0;
        const int side = qMax(0, qMin(qMin(width(), height() - room), PlayerScreen::kMaxCover));
        return {(width() - side) / 2, (height() - room - side) / 2, side, side};
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shadow)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Painting::drawShadow(p, Painting::roundedRect(QRectF(square()), 24), QColor(0, 0, 0, 90), 22, QPointF(0, 8));
    }

private:
    void place()
    {
        if (m_content)
            m_content->setGeometry(square());
    }
    QPointer<QWidget> m_content;
    bool m_shadow = false;
};
} // namespace

// ---------------------------------------------------------------------------
// _fmtDur

QString _fmtDur(qint64 ms)
{
    const qint64 totalSeconds = qMax<qint64>(0, ms) / 1000;
    const qint64 m = totalSeconds / 60;
    const qint64 s = totalSeconds - 60 * m;
    const qint64 h = totalSeconds / 3600;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h < 1)
        return QString::number(m) + QLatin1Char(':') + ss;
    return QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(m - 60 * h, 2, 10, QLatin1Char('0'))
        + QLatin1Char(':') + ss;
}

// ---------------------------------------------------------------------------
// _SeekBar

namespace {
constexpr qreal kTrackInset = 16;
constexpr qreal kSliderHeight = 28;
} // namespace

_SeekBar::_SeekBar(PlayerState *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("seekBar"));
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DragGesture::exclude(this);
    m_positionMs = player->position();
    m_durationMs = player->effectiveDuration();
    connect(player, &PlayerState::positionStream, this,
            [this](PlayerStateEvent e) { onPosition(e.positionMs, e.durationMs); });
}

void _SeekBar::onPosition(qint64 positionMs, qint64 durationMs)
{
    if (positionMs == m_positionMs && durationMs == m_durationMs)
        return;
    m_positionMs = positionMs;
    m_durationMs = durationMs;
    update();
}

qint64 _SeekBar::valueMs() const
{
    const double v = m_drag ? *m_drag : double(m_positionMs);
    return qBound<qint64>(0, qint64(std::llround(v)), maximumMs());
}

QString _SeekBar::leftLabel() const { return _fmtDur(valueMs()); }

QString _SeekBar::rightLabel() const { return _fmtDur(m_durationMs); }

QRectF _SeekBar::trackRect() const
{
    return {kTrackInset, kSliderHeight / 2 - 1.5, qMax<qreal>(1, width() - 2 * kTrackInset), 3};
}

double _SeekBar::valueAt(double x) const
{
    const QRectF track = trackRect();
    const double f = qBound(0.0, (x - track.left()) / track.width(), 1.0);
    return f * double(maximumMs());
}

void _SeekBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double f = double(valueMs()) / double(maximumMs());
    const qreal x = track.left() + f * track.width();
    const bool active = isActive();
    const QColor accent = active ? ClmColors::accent : Painting::withAlpha(ClmColors::muted, 0.5);
    p.fillPath(Painting::roundedRect(track, 1.5), PlayerStyle::overBackdrop(0.24));
    p.fillPath(Painting::roundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 1.5), accent);
    const QPointF centre(x, track.center().y());
    if (m_pressed && active) {
        p.setPen(Qt::NoPen);
        p.setBrush(Painting::withAlpha(ClmColors::accent, 0.12));
        p.drawEllipse(centre, 14, 14);
    }
    QPainterPath thumb;
    thumb.addEllipse(centre, 7, 7);
    Painting::drawShadow(p, thumb, QColor(0, 0, 0, 70), m_pressed ? 6 : 2, QPointF(0, m_pressed ? 2 : 1));
    p.fillPath(thumb, accent);

    p.setFont(PlayerStyle::font(12));
    p.setPen(ClmColors::muted);
    const QRectF labels(8, kSliderHeight, width() - 16, height() - kSliderHeight);
    p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, leftLabel());
    p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, rightLabel());
}

void _SeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isActive() || event->position().y() > kSliderHeight + 4) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_drag = valueAt(event->position().x());
    update();
}

void _SeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_drag = valueAt(event->position().x());
    update();
}

void _SeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const double value = valueAt(event->position().x());
    m_drag = value;
    update();
    fireAndForget(finishDrag(QPointer<_SeekBar>(this), m_player, qint64(std::llround(qBound(0.0, value, double(maximumMs()))))));
}

QCoro::Task<> _SeekBar::finishDrag(QPointer<_SeekBar> self, PlayerState *player, qint64 valueMs)
{
    QPointer<PlayerState> guard(player);
    if (guard)
        co_await guard->seekTo(valueMs);
    if (!self)
        co_return;
    self->m_drag.reset();
    self->update();
}

// ---------------------------------------------------------------------------
// _CoverGestures

_CoverGestures::_CoverGestures(QWidget *child, std::function<void()> onTap, std::function<void()> onPrevious,
                               std::function<void()> onToggle, std::function<void()> onNext,
                               std::function<void()> onLongPress, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onPrevious(std::move(onPrevious)), m_onToggle(std::move(onToggle)),
      m_onNext(std::move(onNext)), m_onLongPress(std::move(onLongPress))
{
    setObjectName(QStringLiteral("coverGestures"));
    setChild(child);
}

void _CoverGestures::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        // Gone from the tree at once, deleted on the next turn (it may be
        // inside an event handler now).
        m_child->hide();
        m_child->setParent(nullptr);
        m_child->deleteLater();
    }
    m_child = child;
    if (child) {
        child->setParent(this);
        // The gestures are this widget's; the picture only shows.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setGeometry(rect());
        child->show();
    }
}

void _CoverGestures::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
}

void _CoverGestures::reset()
{
    m_pressed = false;
    m_longPressTimer.cancel();
}

void _CoverGestures::press(QPointF position)
{
    if (m_waitingSecondTap) {
        // The second press of a double tap chooses the action by its place.
        m_tapTimer.cancel();
        m_waitingSecondTap = false;
        m_consumed = true;
        const double w = width();
        const double x = position.x();
        Haptics::lightImpact();
        if (x < 0.33 * w) {
            if (m_onPrevious)
                m_onPrevious();
        } else if (x > 0.66 * w) {
            if (m_onNext)
                m_onNext();
        } else if (m_onToggle) {
            m_onToggle();
        }
        return;
    }
    m_pressed = true;
    m_consumed = false;
    m_pressAt = position;
    m_longPressTimer = Scheduler::instance().singleShot(kLongPressMs, [this]() {
        m_pressed = false;
        m_consumed = true;
        if (m_onLongPress)
            m_onLongPress();
    });
}

void _CoverGestures::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position());
}

void _CoverGestures::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The toolkit reports the second press of a quick pair as a double click.
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position());
}

void _CoverGestures::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF moved = event->position() - m_pressAt;
    if (std::hypot(moved.x(), moved.y()) > kSlop)
        reset();
}

void _CoverGestures::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_longPressTimer.cancel();
    if (m_consumed) {
        m_consumed = false;
        return;
    }
    if (!m_pressed)
        return;
    m_pressed = false;
    if (!rect().contains(event->position().toPoint()))
        return;
    // A tap counts once no second press follows in time.
    m_waitingSecondTap = true;
    m_tapTimer = Scheduler::instance().singleShot(kDoubleTapMs, [this]() {
        m_waitingSecondTap = false;
        if (m_onTap)
            m_onTap();
    });
}

// ---------------------------------------------------------------------------
// The top bar of the now-playing and lyrics pages.

class _TopBar : public QWidget {
public:
    _TopBar(PlayerScreen *screen, const QString &name, QWidget *parent) : QWidget(parent)
    {
        setObjectName(name);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        close = new ClmButton(Icons::ChevronDown, this);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setGlyphSize(32);
        close->setPadding(4);
        title = new PlainLabel(this);
        title->setAlignment(Qt::AlignCenter);
        title->setElideMode(Qt::ElideRight);
        title->setFont(PlayerStyle::font(14, QFont::Medium));
        queue = new ClmButton(Icons::Queue, this);
        queue->setObjectName(QStringLiteral("queueButton"));
        more = new ClmButton(Icons::More, this);
        more->setObjectName(QStringLiteral("moreButton"));
        row->addWidget(close);
        row->addWidget(title, 1);
        row->addWidget(queue);
        row->addWidget(more);
        QPointer<PlayerScreen> owner(screen);
        QObject::connect(close, &QAbstractButton::clicked, screen, [owner]() {
            if (owner)
                Navigator::popFrom(owner);
        });
        QObject::connect(queue, &QAbstractButton::clicked, screen, [owner]() {
            if (Navigator *nav = owner ? Navigator::of(owner) : nullptr)
                fireAndForget(nav->push(new QueueScreen()));
        });
        QObject::connect(more, &QAbstractButton::clicked, screen, [owner]() {
            if (owner && PlayerScreen::hooks().openMoreSheet)
                PlayerScreen::hooks().openMoreSheet(owner);
        });
    }

    void sync(const QString &text, int queueLength, const AppStrings &s)
    {
        title->setText(text);
        PlayerStyle::setInk(title, ClmColors::muted);
        const QColor ink = PlayerStyle::overBackdrop(0.92);
        close->setColor(ink);
        queue->setColor(ink);
        more->setColor(ink);
        queue->setBadge(queueLength > 0 ? std::optional<int>(queueLength) : std::nullopt);
        queue->setToolTip(s.t(QStringLiteral("player.queue")));
        more->setToolTip(QStringLiteral("More"));
    }

    ClmButton *close;
    PlainLabel *title;
    ClmButton *queue;
    ClmButton *more;
};

// ---------------------------------------------------------------------------
// One page of the vertical pager: one queue entry.

class _QueuePage : public QWidget {
public:
    _QueuePage(PlayerScreen *screen, Track t, int i) : QWidget(nullptr), screen(screen), track(std::move(t)), index(i)
    {
        setObjectName(QStringLiteral("queuePage-%1").arg(index));
        auto *outer = new QHBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addStretch(0);
        auto *columnWidget = new QWidget(this);
        columnWidget->setMaximumWidth(PlayerScreen::kMaxColumnWidth);
        columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        outer->addWidget(columnWidget, 1);
        outer->addStretch(0);
        column = new QVBoxLayout(columnWidget);
        column->setContentsMargins(24, 8, 24, 0);
        column->setSpacing(0);

        coverBox = new CoverBox(columnWidget);
        QPointer<PlayerScreen> owner(screen);
        PlayerState *player = screen->m_player;
        gestures = new _CoverGestures(
            nullptr, [owner]() { if (owner) owner->setCoverOnly(!owner->coverOnly()); },
            [player]() { fireAndForget(player->previous()); }, [player]() { fireAndForget(player->toggle()); },
            [player]() { fireAndForget(player->skip()); },
            [owner]() {
                if (owner && PlayerScreen::hooks().openContextMenu)
                    PlayerScreen::hooks().openContextMenu(owner);
            });
        coverBox->setContent(gestures);
        column->addWidget(coverBox, 1);

        coverOnlySpace = new QWidget(columnWidget);
        coverOnlySpace->setFixedHeight(40);
        column->addWidget(coverOnlySpace);

        // Title, artist and badges.
        info = new QWidget(columnWidget);
        auto *infoLayout = new QVBoxLayout(info);
        infoLayout->setContentsMargins(0, 12, 0, 0);
        infoLayout->setSpacing(0);
        title = new PlainLabel(track.title, info);
        title->setObjectName(QStringLiteral("trackTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setElideMode(Qt::ElideRight);
        title->setFont(PlayerStyle::display(26));
        infoLayout->addWidget(title);
        infoLayout->addSpacing(6);
        artist = new ClmButton(info);
        artist->setObjectName(QStringLiteral("artistLink"));
        artist->setText(track.artistName);
        artist->setTextFont(PlayerStyle::font(15, QFont::Medium));
        artist->setPadding(2);
        infoLayout->addWidget(artist, 0, Qt::AlignHCenter);
        QObject::connect(artist, &QAbstractButton::clicked, screen, [owner, t = track]() {
            if (owner && PlayerScreen::hooks().openArtist)
                PlayerScreen::hooks().openArtist(owner, t);
        });
        badges = buildBadges(info);
        if (badges)
            infoLayout->addWidget(badges, 0, Qt::AlignHCenter);
        column->addWidget(info);

        // The current page's parts.
        lyricSlot = new QWidget(columnWidget);
        auto *lyricLayout = new QVBoxLayout(lyricSlot);
        lyricLayout->setContentsMargins(0, 0, 0, 0);
        if (PlayerScreen::hooks().nowLyricStrip) {
            if (QWidget *strip = PlayerScreen::hooks().nowLyricStrip(screen))
                lyricLayout->addWidget(strip);
        }
        column->addWidget(lyricSlot);

        favRow = new QWidget(columnWidget);
        auto *fav = new QHBoxLayout(favRow);
        fav->setContentsMargins(0, 6, 0, 0);
        fav->setSpacing(12);
        fav->addStretch();
        heart = new ClmButton(Icons::HeartOutline, favRow);
        heart->setObjectName(QStringLiteral("favoriteButton"));
        share = new ClmButton(Icons::Share, favRow);
        share->setObjectName(QStringLiteral("shareButton"));
        comments = new ClmButton(Icons::Comment, favRow);
        comments->setObjectName(QStringLiteral("commentsButton"));
        for (ClmButton *b : {heart, share, comments}) {
            b->setGlyphSize(22);
            fav->addWidget(b);
        }
        fav->addStretch();
        column->addWidget(favRow);
        QObject::connect(heart, &QAbstractButton::clicked, screen, [owner, t = track]() {
            if (owner)
                fireAndForget(owner->_toggleFavorite(t));
        });
        QObject::connect(share, &QAbstractButton::clicked, screen, [owner, t = track]() {
            if (owner && PlayerScreen::hooks().shareTrack)
                PlayerScreen::hooks().shareTrack(owner, t);
        });
        QObject::connect(comments, &QAbstractButton::clicked, screen, [owner, t = track]() {
            if (!owner)
                return;
            if (isNetEase(t)) {
                SnackBarHost::showText(owner, QStringLiteral("网易云单曲暂不支持评论"), 4000);
                return;
            }
            if (PlayerScreen::hooks().showComments)
                PlayerScreen::hooks().showComments(owner, t.title + QStringLiteral(" — ") + t.artistName, t.id);
        });

        visualizerSlot = new QWidget(columnWidget);
        visualizerSlot->setObjectName(QStringLiteral("visualizerSlot"));
        auto *vis = new QVBoxLayout(visualizerSlot);
        vis->setContentsMargins(0, 10, 0, 0);
        column->addWidget(visualizerSlot);

        controls = new QWidget(columnWidget);
        auto *ctl = new QVBoxLayout(controls);
        ctl->setContentsMargins(0, 8, 0, 20);
        ctl->setSpacing(0);
        seekBar = new _SeekBar(player, controls);
        ctl->addWidget(seekBar);
        auto *transport = new QHBoxLayout();
        transport->setContentsMargins(0, 2, 0, 6);
        speed = new ClmButton(controls);
        speed->setObjectName(QStringLiteral("speedButton"));
        speed->setTextFont(PlayerStyle::font(12, QFont::Bold));
        speed->setPadding(10);
        shuffle = new ClmButton(Icons::Shuffle, controls);
        shuffle->setObjectName(QStringLiteral("shuffleButton"));
        previous = new ClmButton(Icons::SkipPrevious, controls);
        previous->setObjectName(QStringLiteral("previousButton"));
        previous->setGlyphSize(36);
        play = new ClmButton(Icons::Play, controls);
        play->setObjectName(QStringLiteral("playPauseButton"));
        play->setGlyphSize(40);
        play->setPadding(18);
        next = new ClmButton(Icons::SkipNext, controls);
        next->setObjectName(QStringLiteral("nextButton"));
        next->setGlyphSize(36);
        repeat = new ClmButton(Icons::Repeat, controls);
        repeat->setObjectName(QStringLiteral("repeatButton"));
        const QList<ClmButton *> row{speed, shuffle, previous, play, next, repeat};
        transport->addStretch(1);
        for (ClmButton *b : row) {
            transport->addWidget(b, 0, Qt::AlignVCenter);
            transport->addStretch(1);
        }
        ctl->addLayout(transport);
        hint = new PlainLabel(QStringLiteral("Swipe up · next · Swipe down · previous"), controls);
        hint->setAlignment(Qt::AlignCenter);
        hint->setFont(PlayerStyle::font(11));
        ctl->addWidget(hint);
        column->addWidget(controls);
        QObject::connect(speed, &QAbstractButton::clicked, screen, [owner, player]() {
            if (owner)
                fireAndForget(_showCloudSpeed(owner, player));
        });
        QObject::connect(shuffle, &QAbstractButton::clicked, screen, [player]() { player->setShuffle(!player->shuffleOn()); });
        QObject::connect(previous, &QAbstractButton::clicked, screen, [player]() { fireAndForget(player->previous()); });
        QObject::connect(play, &QAbstractButton::clicked, screen, [player]() { fireAndForget(player->toggle()); });
        QObject::connect(next, &QAbstractButton::clicked, screen, [player]() { fireAndForget(player->skip()); });
        QObject::connect(repeat, &QAbstractButton::clicked, screen, [player]() { player->cycleRepeat(); });

        playBox = new QWidget(columnWidget);
        auto *pb = new QVBoxLayout(playBox);
        pb->setContentsMargins(0, 16, 0, 40);
        playButton = new ClmButton(Icons::Play, playBox);
        playButton->setObjectName(QStringLiteral("playEntryButton"));
        playButton->setText(QStringLiteral("Play"));
        playButton->setTextFont(PlayerStyle::font(14, QFont::DemiBold));
        playButton->setPadding(12);
        pb->addWidget(playButton, 0, Qt::AlignHCenter);
        column->addWidget(playBox);
        const int entry = index;
        QObject::connect(playButton, &QAbstractButton::clicked, screen, [player, entry]() {
            fireAndForget(player->playQueueIndex(entry));
        });
    }

    QWidget *buildBadges(QWidget *parent)
    {
        const bool ai = track.isAiGenerated.value_or(false);
        const QString risk = track.moderationRisk.value_or(QString());
        const bool risky = (risk == QLatin1String("medium") || risk == QLatin1String("high")) && track.moderationStatus
            && *track.moderationStatus != QLatin1String("approved");
        if (!ai && !risky)
            return nullptr;
        const AppStrings s = AppScope::current()->read<LocaleState>()->s();
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("badges"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->setSpacing(0);
        if (ai) {
            auto *pill = new Pill(s.t(QStringLiteral("player.ai_generated")), QColor::fromRgba(0xFF7C6CFF), 0.15,
                                  QColor::fromRgba(0xFFB4A9FF), row);
            pill->setObjectName(QStringLiteral("aiBadge"));
            layout->addWidget(pill);
            layout->addSpacing(6);
        }
        if (risky) {
            auto *pill = new Pill(s.t(QStringLiteral("player.risk_warning")), QColor::fromRgba(0xFFE5484D), 0.12,
                                  QColor::fromRgba(0xFFF87171), row);
            pill->setObjectName(QStringLiteral("riskBadge"));
            layout->addWidget(pill);
            layout->addSpacing(6);
        }
        return row;
    }

    void setPicture(const QString &url, bool eco)
    {
        if (gestures->child() && pictureUrl == url && pictureEco == eco)
            return;
        pictureUrl = url;
        pictureEco = eco;
        QWidget *picture = nullptr;
        if (!eco && PlayerScreen::hooks().parallaxCover)
            picture = PlayerScreen::hooks().parallaxCover(url, 24, 0.22);
        if (!picture) {
            auto *image = new NetworkImage();
            image->setObjectName(QStringLiteral("coverImage"));
            image->setRadius(24);
            image->setPlaceholderColor(ClmColors::elevated);
            image->setDecodeMaxSide(840);
            image->setUrl(url);
            picture = image;
        }
        gestures->setChild(picture);
    }

    void syncTransport(PlayerState *p, const AppStrings &s)
    {
        const bool normal = std::abs(p->rate() - 1.0) < 1e-9;
        speed->setText(rateText(p->rate()));
        speed->setColor(normal ? ClmColors::muted : ClmColors::accent);
        speed->updateGeometry();
        shuffle->setColor(p->shuffleOn() ? ClmColors::accent : ClmColors::muted);
        const QColor ink = PlayerStyle::overBackdrop(0.92);
        previous->setColor(ink);
        next->setColor(ink);
        play->setFill(ClmColors::accent);
        play->setColor(ClmColors::accentInk);
        play->setGlyph(p->wantPlaying() ? Icons::Pause : Icons::Play);
        play->setToolTip(p->wantPlaying() ? s.pause() : s.play());
        const QString mode = p->repeatMode();
        repeat->setGlyph(mode == QLatin1String("one") ? Icons::RepeatOne : Icons::Repeat);
        repeat->setColor(mode == QLatin1String("off") ? ClmColors::muted : ClmColors::accent);
        previous->setToolTip(s.previous());
        next->setToolTip(s.skip());
    }

    void syncFavorite(FavoriteState *favorites, const AppStrings &s)
    {
        const bool fav = isNetEase(track) ? favorites->isNetFav(track) : favorites->isFav(track.id);
        heart->setGlyph(fav ? Icons::Heart : Icons::HeartOutline);
        heart->setColor(fav ? kHeartRed : PlayerStyle::overBackdrop(0.85));
        heart->setToolTip(fav ? s.t(QStringLiteral("player.unfavorite")) : s.t(QStringLiteral("player.add_favorite")));
        share->setColor(PlayerStyle::overBackdrop(0.85));
        share->setToolTip(s.t(QStringLiteral("common.share")));
        comments->setColor(PlayerStyle::overBackdrop(0.85));
        comments->setToolTip(s.t(QStringLiteral("share.comments")));
    }

    void ensureVisualizer(double bpm, qint64 seed)
    {
        if (visualizerBuilt)
            return;
        visualizerBuilt = true;
        if (PlayerScreen::hooks().beatVisualizer) {
            if (QWidget *v = PlayerScreen::hooks().beatVisualizer(screen, bpm, seed)) {
                v->setFixedHeight(120);
                visualizerSlot->layout()->addWidget(v);
                hasVisualizer = true;
            }
        }
    }

    PlayerScreen *screen;
    Track track;
    int index;
    QVBoxLayout *column = nullptr;
    CoverBox *coverBox = nullptr;
    _CoverGestures *gestures = nullptr;
    QString pictureUrl;
    bool pictureEco = false;
    QWidget *coverOnlySpace = nullptr;
    QWidget *info = nullptr;
    PlainLabel *title = nullptr;
    ClmButton *artist = nullptr;
    QWidget *badges = nullptr;
    QWidget *lyricSlot = nullptr;
    QWidget *favRow = nullptr;
    ClmButton *heart = nullptr;
    ClmButton *share = nullptr;
    ClmButton *comments = nullptr;
    QWidget *visualizerSlot = nullptr;
    bool visualizerBuilt = false;
    bool hasVisualizer = false;
    QWidget *controls = nullptr;
    _SeekBar *seekBar = nullptr;
    ClmButton *speed = nullptr;
    ClmButton *shuffle = nullptr;
    ClmButton *previous = nullptr;
    ClmButton *play = nullptr;
    ClmButton *next = nullptr;
    ClmButton *repeat = nullptr;
    PlainLabel *hint = nullptr;
    QWidget *playBox = nullptr;
    ClmButton *playButton = nullptr;
};

// ---------------------------------------------------------------------------
// PlayerScreen

PlayerScreen::Hooks &PlayerScreen::hooks()
{
    static Hooks h;
    return h;
}

PlayerScreen::PlayerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlayerScreen"));
    AppScope *scope = AppScope::current();
    auto rebuildAll = [this]() { rebuild(); };
    m_player = scope->watch<PlayerState>(this, rebuildAll);
    scope->watch<EcoState>(this, rebuildAll);
    scope->watch<CoverPaletteState>(this, rebuildAll);
    FavoriteState *favorites = scope->watch<FavoriteState>(this, [this]() {
        FavoriteState *f = AppScope::current()->read<FavoriteState>();
        const AppStrings s = AppScope::current()->read<LocaleState>()->s();
        if (!m_vpager)
            return;
        for (int i = 0; i < m_vpager->count(); ++i)
            if (auto *page = static_cast<_QueuePage *>(m_vpager->pageAt(i)))
                page->syncFavorite(f, s);
    });
    Q_UNUSED(favorites);

    buildEmptyPage();
    buildMain();
    rebuild();

    // After the first frame: the favourites are loaded again.
    QPointer<PlayerScreen> self(this);
    m_firstFrame = Scheduler::instance().singleShot(0, [self]() {
        if (!Navigator::stillShown(self))
            return;
        fireAndForget(AppScope::current()->read<FavoriteState>()->refresh());
    });
}

PlayerScreen::~PlayerScreen()
{
    if (m_touchWindow)
        m_touchWindow->removeEventFilter(this);
}

PlayerScreen *PlayerScreen::open(Navigator *navigator)
{
    if (!navigator)
        return nullptr;
    auto *screen = new PlayerScreen();
    fireAndForget(navigator->push(screen));
    return screen;
}

QCoro::Task<> PlayerScreen::playAndOpen(QWidget *context, QCoro::Task<> play)
{
    QPointer<QWidget> ctx(context);
    QPointer<PlayerState> player(AppScope::current() ? AppScope::current()->read<PlayerState>() : nullptr);
    if (!Navigator::stillShown(ctx)) {
        fireAndForget(std::move(play));
        co_return;
    }
    open(Navigator::of(ctx));
    try {
        co_await std::move(play);
    } catch (...) {
        // The player keeps its failures in its error text.
    }
    if (!Navigator::stillShown(ctx) || !player)
        co_return;
    if (const std::optional<QString> &error = player->error())
        SnackBarHost::showText(ctx, *error);
}

void PlayerScreen::buildEmptyPage()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("nothingPlaying"));
    auto *layout = new QVBoxLayout(m_empty);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *bar = new QHBoxLayout();
    auto *back = new ClmButton(Icons::Back, m_empty);
    back->setObjectName(QStringLiteral("backButton"));
    back->setColor(ClmColors::fg);
    bar->addWidget(back);
    bar->addStretch();
    layout->addLayout(bar);
    layout->addStretch();
    auto *text = new PlainLabel(QStringLiteral("Nothing playing"), m_empty);
    text->setObjectName(QStringLiteral("nothingPlayingText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(PlayerStyle::font(16, QFont::Medium));
    layout->addWidget(text);
    layout->addStretch();
    QPointer<PlayerScreen> self(this);
    connect(back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
}

void PlayerScreen::buildMain()
{
    m_main = new QWidget(this);
    m_main->setObjectName(QStringLiteral("playerMain"));

    m_backdrop = new NetworkImage(m_main);
    m_backdrop->setObjectName(QStringLiteral("backdrop"));
    m_backdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_backdrop->setPlaceholderColor(Qt::transparent);
    m_backdrop->setDecodeMaxSide(1280);

    m_gradient = new Painted(
        [this](QPainter &p, const QRect &r) {
            if (!m_gradientColors.isEmpty())
                p.fillRect(r, Painting::verticalGradient(QRectF(r), m_gradientColors));
        },
        m_main);
    m_gradient->setObjectName(QStringLiteral("backdropGradient"));

    m_hpager = new Pager(Qt::Horizontal, m_main);
    m_hpager->setObjectName(QStringLiteral("horizontalPager"));

    // Page 0: the discover pane.
    QWidget *discover = hooks().discoverPane ? hooks().discoverPane(this) : nullptr;
    if (!discover) {
        discover = new QWidget();
        discover->setObjectName(QStringLiteral("discoverSlot"));
    }

    // Page 1: now playing.
    m_nowPage = new QWidget();
    m_nowPage->setObjectName(QStringLiteral("nowPlayingPage"));
    auto *now = new QVBoxLayout(m_nowPage);
    now->setContentsMargins(0, 0, 0, 0);
    now->setSpacing(0);
    m_nowTopBar = new _TopBar(this, QStringLiteral("nowTopBar"), m_nowPage);
    now->addWidget(m_nowTopBar);
    m_carbon = new Painted(
        [](QPainter &p, const QRect &r) {
            const QRectF box = QRectF(r).adjusted(20.5, 0.5, -20.5, -0.5);
            const QPainterPath shape = Painting::roundedRect(box, 14);
            p.fillPath(shape, Painting::withAlpha(QColor::fromRgba(0xFF1A3D32), 0.9));
            p.setPen(QPen(Painting::withAlpha(kEcoGreen, 0.35), 1));
            p.drawPath(shape);
            Icons::paint(p, QRectF(box.left() + 14, box.center().y() - 10, 20, 20), Icons::Eco, kEcoGreen);
        },
        m_nowPage);
    m_carbon->setObjectName(QStringLiteral("carbonBanner"));
    m_carbon->setFixedHeight(42);
    auto *carbonLayout = new QHBoxLayout(m_carbon);
    carbonLayout->setContentsMargins(20 + 14 + 20 + 10, 0, 34, 0);
    m_carbonText = new PlainLabel(m_carbon);
    m_carbonText->setFont(PlayerStyle::font(13, QFont::DemiBold));
    QPalette carbonPalette = m_carbonText->palette();
    carbonPalette.setColor(QPalette::WindowText, kEcoGreen);
    m_carbonText->setPalette(carbonPalette);
    carbonLayout->addWidget(m_carbonText);
    now->addWidget(m_carbon);
    m_vpager = new Pager(Qt::Vertical, m_nowPage);
    m_vpager->setObjectName(QStringLiteral("verticalPager"));
    now->addWidget(m_vpager, 1);
    connect(m_vpager, &Pager::pageChanged, this, &PlayerScreen::onVerticalPage);

    // Page 2: lyrics.
    auto *lyrics = new QWidget();
    lyrics->setObjectName(QStringLiteral("lyricsPage"));
    auto *lyr = new QVBoxLayout(lyrics);
    lyr->setContentsMargins(0, 0, 0, 12);
    lyr->setSpacing(0);
    m_lyricsTopBar = new _TopBar(this, QStringLiteral("lyricsTopBar"), lyrics);
    lyr->addWidget(m_lyricsTopBar);
    QWidget *panel = hooks().lyricsPanel ? hooks().lyricsPanel(this) : nullptr;
    if (!panel) {
        panel = new QWidget(lyrics);
        panel->setObjectName(QStringLiteral("lyricsSlot"));
    }
    lyr->addWidget(panel, 1);
    auto *lyricsHint = new PlainLabel(QStringLiteral("Swipe left · Now playing"), lyrics);
    lyricsHint->setObjectName(QStringLiteral("lyricsHint"));
    lyricsHint->setAlignment(Qt::AlignCenter);
    lyricsHint->setFont(PlayerStyle::font(12));
    lyr->addWidget(lyricsHint);

    m_hpager->setPages({discover, m_nowPage, lyrics});
    m_hpager->jumpToPage(1);
    connect(m_hpager, &Pager::pageChanged, this, [this](int index) {
        m_hpage = index;
        m_dots->update();
    });

    // The error banner and the page dots lie over everything.
    m_banner = new Painted(
        [](QPainter &p, const QRect &r) { p.fillPath(Painting::roundedRect(QRectF(r), 12), QColor::fromRgba(0xCC7A1F1F)); },
        m_main);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    auto *bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setContentsMargins(12, 10, 12, 10);
    m_bannerText = new PlainLabel(m_banner);
    m_bannerText->setMaxLines(3);
    m_bannerText->setFont(PlayerStyle::font(12));
    QPalette bannerPalette = m_bannerText->palette();
    bannerPalette.setColor(QPalette::WindowText, Qt::white);
    m_bannerText->setPalette(bannerPalette);
    bannerLayout->addWidget(m_bannerText);
    m_banner->hide();

    m_dots = new Painted(
        [this](QPainter &p, const QRect &r) {
            qreal total = 0;
            for (int i = 0; i < 3; ++i)
                total += (i == m_hpage ? 18 : 6) + 6;
            qreal x = (r.width() - total) / 2 + 3;
            for (int i = 0; i < 3; ++i) {
                const qreal w = i == m_hpage ? 18 : 6;
                const QColor c = i == m_hpage ? ClmColors::accent : Painting::withAlpha(ClmColors::muted, 0.45);
                p.fillPath(Painting::roundedRect(QRectF(x, (r.height() - 6) / 2.0, w, 6), 3), c);
                x += w + 6;
            }
        },
        m_main);
    m_dots->setObjectName(QStringLiteral("pageDots"));
}

void PlayerScreen::layoutOverlays()
{
    const QRect all = rect();
    m_empty->setGeometry(all);
    m_main->setGeometry(all);
    m_backdrop->setGeometry(all);
    m_gradient->setGeometry(all);
    m_hpager->setGeometry(all);
    if (m_banner->isVisible() || !m_bannerText->text().isEmpty()) {
        const int w = qMax(0, width() - 32);
        const int h = m_bannerText->heightForWidth(w - 24) + 20;
        m_banner->setGeometry(16, 12, w, h);
    }
    m_dots->setGeometry(0, height() - 8 - 12, width(), 12);
}

void PlayerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void PlayerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The two-finger close sees the window's raw touch points, whichever
    // gesture of the pages takes them.
    QWindow *handle = window() ? window()->windowHandle() : nullptr;
    if (handle && handle != m_touchWindow) {
        if (m_touchWindow)
            m_touchWindow->removeEventFilter(this);
        m_touchWindow = handle;
        handle->installEventFilter(this);
    }
}

bool PlayerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_touchWindow && isVisible()) {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            for (const QEventPoint &point : static_cast<QTouchEvent *>(event)->points()) {
                switch (point.state()) {
                case QEventPoint::Pressed:
                    pointerDown();
                    break;
                case QEventPoint::Released:
                    pointerUp();
                    break;
                case QEventPoint::Updated:
                    pointerMove(point.position().y() - point.lastPosition().y());
                    break;
                default:
                    break;
                }
            }
            break;
        case QEvent::TouchCancel:
            pointerCancel();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}

bool PlayerScreen::showsNothingPlaying() const { return m_empty->isVisibleTo(this); }

void PlayerScreen::rebuild()
{
    PlayerState *player = m_player;
    AppScope *scope = AppScope::current();
    EcoState *eco = scope->read<EcoState>();
    const AppStrings s = scope->read<LocaleState>()->s();
    m_eco = eco->enabled();

    const std::optional<NowPlaying> &np = player->nowPlaying();
    if (!np) {
        m_empty->show();
        m_main->hide();
        return;
    }
    m_empty->hide();
    m_main->show();

    _ensureVerticalController();

    m_backdropUrl = coverOf(np->track);
    m_backdrop->setVisible(!m_backdropUrl.isEmpty() && !m_eco);
    if (!m_eco && m_backdrop->url() != m_backdropUrl)
        m_backdrop->setUrl(m_backdropUrl);
    // The backdrop's gradient repaints only when its colours change.
    CoverPaletteState *palette = scope->read<CoverPaletteState>();
    const QList<QColor> colors = m_eco ? QList<QColor>{ClmColors::bg, ClmColors::bg, ClmColors::bg}
                                       : QList<QColor>{Painting::withAlpha(palette->accentColor().value_or(ClmColors::secondary), 0.55),
                                                       palette->wash(), ClmColors::bg};
    if (colors != m_gradientColors) {
        m_gradientColors = colors;
        m_gradient->update();
    }

    const int queueLength = int(player->queue().size());
    m_nowTopBar->setVisible(!m_coverOnly);
    m_nowTopBar->sync(np->channel.name, queueLength, s);
    m_lyricsTopBar->sync(QStringLiteral("Lyrics"), queueLength, s);
    if (auto *hint = m_main->findChild<PlainLabel *>(QStringLiteral("lyricsHint")))
        PlayerStyle::setInk(hint, PlayerStyle::overBackdrop(0.6));

    m_carbon->setVisible(m_eco && !m_coverOnly);
    m_carbonText->setText(QStringLiteral("Carbon Saved · ") + eco->carbonLabel());

    const std::optional<QString> &error = player->error();
    m_bannerText->setText(error.value_or(QString()));
    m_banner->setVisible(error.has_value());
    m_banner->raise();
    m_dots->raise();
    layoutOverlays();

    for (int i = 0; i < m_vpager->count(); ++i)
        if (auto *page = static_cast<_QueuePage *>(m_vpager->pageAt(i)))
            syncPage(page);
}

void PlayerScreen::_ensureVerticalController()
{
    PlayerState *player = m_player;
    const QList<Track> queue = player->queue();
    QList<Track> list = queue;
    if (list.isEmpty())
        list.append(player->nowPlaying()->track);
    QList<qint64> ids;
    ids.reserve(list.size());
    for (const Track &t : list)
        ids.append(t.id);
    const int n = int(list.size());
    const int target = queue.isEmpty() ? 0 : qBound(0, player->currentIndex(), n - 1);

    if (!m_vpagerReady || ids != m_pagerIds) {
        // A new list of pages: built lazily, placed on the target at once.
        m_pagerTracks = list;
        m_pagerIds = ids;
        m_jump = true;
        m_vpager->setPageBuilder(n, [this](int index) { return buildQueuePage(index); });
        m_vpager->jumpToPage(target);
        m_jump = false;
        m_vpagerReady = true;
        return;
    }
    const int current = m_vpager->currentPage();
    // A pager the user holds is left to the user.
    if (current != target && !m_jump && !m_vpager->isDragging()) {
        m_jump = true;
        m_vpager->jumpToPage(target);
        m_jump = false;
    }
}

QWidget *PlayerScreen::buildQueuePage(int index)
{
    if (index < 0 || index >= m_pagerTracks.size())
        return nullptr;
    auto *page = new _QueuePage(this, m_pagerTracks.at(index), index);
    syncPage(page);
    return page;
}

void PlayerScreen::syncPage(_QueuePage *page)
{
    PlayerState *player = m_player;
    const std::optional<NowPlaying> &np = player->nowPlaying();
    if (!np)
        return;
    AppScope *scope = AppScope::current();
    const AppStrings s = scope->read<LocaleState>()->s();
    const bool current = page->track.id == np->track.id;
    const QString own = coverOf(page->track);
    page->setPicture(m_eco ? own : (own.isEmpty() ? m_backdropUrl : own), m_eco);
    page->coverBox->setShadow(!m_eco);

    PlayerStyle::setInk(page->title, PlayerStyle::overBackdrop(1.0));
    page->artist->setColor(ClmColors::accent);
    PlayerStyle::setInk(page->hint, ClmColors::muted);
    page->playButton->setFill(ClmColors::accent);
    page->playButton->setColor(ClmColors::accentInk);

    page->coverOnlySpace->setVisible(m_coverOnly);
    page->info->setVisible(!m_coverOnly);
    const bool full = current && !m_coverOnly;
    page->lyricSlot->setVisible(full);
    page->favRow->setVisible(full);
    const bool visualizer = full && m_showVisualizer && !m_eco;
    if (visualizer) {
        const Track &t = np->track;
        const double bpm = t.bpm ? double(*t.bpm) : t.bpmEstimate ? double(*t.bpmEstimate) : 118.0;
        page->ensureVisualizer(bpm, t.id);
    }
    page->visualizerSlot->setVisible(visualizer && page->hasVisualizer);
    page->controls->setVisible(full);
    page->playBox->setVisible(!current && !m_coverOnly);
    if (full) {
        page->syncTransport(player, s);
        page->syncFavorite(scope->read<FavoriteState>(), s);
    }
}

void PlayerScreen::onVerticalPage(int index)
{
    if (m_jump || !m_player || m_player->queue().isEmpty())
        return;
    if (index != m_player->currentIndex()) {
        Haptics::selectionClick();
        fireAndForget(m_player->playQueueIndex(index));
    }
}

QWidget *PlayerScreen::queuePage(int index) const { return m_vpager ? m_vpager->pageAt(index) : nullptr; }

QString PlayerScreen::errorBannerText() const { return m_bannerText->text(); }

bool PlayerScreen::errorBannerShown() const { return m_banner->isVisibleTo(this); }

void PlayerScreen::setCoverOnly(bool on)
{
    m_coverOnly = on;
    rebuild();
}

void PlayerScreen::setShowVisualizer(bool on)
{
    m_showVisualizer = on;
    rebuild();
}

void PlayerScreen::showLyricsPage() { m_hpager->animateToPage(2, 280, QEasingCurve::OutCubic); }

void PlayerScreen::pointerDown() { ++m_pointers; }

void PlayerScreen::pointerUp()
{
    m_pointers = qBound(0, m_pointers - 1, 10);
    if (m_pointers < 2)
        m_dragSum = 0;
}

void PlayerScreen::pointerCancel()
{
    m_pointers = qBound(0, m_pointers - 1, 10);
    m_dragSum = 0;
}

void PlayerScreen::pointerMove(double dy)
{
    if (m_pointers < 2)
        return;
    m_dragSum += dy;
    if (m_dragSum > kCloseDragSum) {
        m_dragSum = 0;
        closeByGesture();
    }
}

void PlayerScreen::closeByGesture()
{
    if (Navigator *nav = Navigator::of(this)) {
        if (Route *route = Route::of(this); route && route->isOpen() && nav->currentPage() == this)
            nav->maybePop();
    }
}

QCoro::Task<> PlayerScreen::_toggleFavorite(Track track)
{
    QPointer<PlayerScreen> self(this);
    AppScope *scope = AppScope::current();
    const AppStrings s = scope->read<LocaleState>()->s();
    FavoriteState *favorites = scope->read<FavoriteState>();
    QString message;
    try {
        const bool now = co_await favorites->toggleTrack(track);
        message = now ? s.t(QStringLiteral("player.add_favorite")) : s.t(QStringLiteral("player.unfavorite"));
    } catch (const FavoriteNeedSignIn &) {
        message = s.t(QStringLiteral("common.sign_in_favorite"));
    } catch (...) {
        message = s.t(QStringLiteral("common.favorite_failed")) + QStringLiteral(": ") + errorText(std::current_exception());
    }
    if (Navigator::stillShown(self))
        SnackBarHost::showText(self, message);
}

// ---------------------------------------------------------------------------
// The speed dialog.

QCoro::Task<> _showCloudSpeed(QWidget *context, PlayerState *player)
{
    QPointer<PlayerState> guard(player);
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("speedDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *value = new PlainLabel(content);
    value->setObjectName(QStringLiteral("speedValue"));
    value->setFont(PlayerStyle::font(22, QFont::Bold));
    QPalette valuePalette = value->palette();
    valuePalette.setColor(QPalette::WindowText, ClmColors::accent);
    value->setPalette(valuePalette);
    layout->addWidget(value);
    auto *slider = new QSlider(Qt::Horizontal, content);
    slider->setObjectName(QStringLiteral("speedSlider"));
    slider->setRange(1, 8); // steps of 0.25 from 0.25 to 2.0
    slider->setPageStep(1);
    const QString accent = ClmColors::accent.name();
    slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                                         "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                                         "QSlider::handle:horizontal{background:%2;width:16px;height:16px;margin:-6px 0;border-radius:8px;}")
                              .arg(Painting::withAlpha(ClmColors::muted, 0.35).name(QColor::HexArgb), accent));
    layout->addSpacing(8);
    layout->addWidget(slider);
    layout->addSpacing(6);
    auto *chips = new QGridLayout();
    chips->setHorizontalSpacing(8);
    chips->setVerticalSpacing(4);
    const QList<double> choices{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    QList<ClmButton *> chipButtons;
    for (int i = 0; i < choices.size(); ++i) {
        auto *chip = new ClmButton(content);
        chip->setObjectName(QStringLiteral("speedChip-%1").arg(rateText(choices[i])));
        chip->setText(rateText(choices[i]));
        chip->setTextFont(PlayerStyle::font(12, QFont::DemiBold));
        chip->setPadding(7);
        chips->addWidget(chip, i / 4, i % 4);
        chipButtons.append(chip);
    }
    layout->addLayout(chips);

    auto state = std::make_shared<double>(guard ? guard->rate() : 1.0);
    auto show = [value, slider, chipButtons, choices, state]() {
        value->setText(rateText(*state));
        const QSignalBlocker block(slider);
        slider->setValue(qBound(1, int(std::lround(*state / 0.25)), 8));
        for (int i = 0; i < chipButtons.size(); ++i) {
            const bool selected = std::abs(choices[i] - *state) < 1e-9;
            chipButtons[i]->setFill(selected ? Painting::withAlpha(ClmColors::accent, 0.22) : Painting::withAlpha(ClmColors::muted, 0.12));
            chipButtons[i]->setColor(selected ? ClmColors::accent : ClmColors::fg);
        }
    };
    auto choose = [state, show, guard](double rate) {
        *state = rate;
        show();
        if (guard)
            fireAndForget(guard->setPlaybackRate(rate));
    };
    QObject::connect(slider, &QSlider::valueChanged, content, [choose](int v) { choose(v * 0.25); });
    for (int i = 0; i < chipButtons.size(); ++i)
        QObject::connect(chipButtons[i], &QAbstractButton::clicked, content, [choose, rate = choices[i]]() { choose(rate); });
    show();

    ModalDialog::Options options;
    options.title = QStringLiteral("Playback speed");
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::elevated.lightness() < 128 ? QColor(Qt::white) : ClmColors::fg;
    options.contentWidth = 320;
    QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Reset"), QStringLiteral("reset"), false, {}, ClmColors::accent),
        ModalDialog::Action(QStringLiteral("Done"), QStringLiteral("done"), true, ClmColors::accent, ClmColors::accentInk),
    };
    const QVariant result = co_await ModalDialog::showModal(context, content, options, actions);
    if (result.toString() == QLatin1String("reset") && guard)
        co_await guard->setPlaybackRate(1.0);
}
