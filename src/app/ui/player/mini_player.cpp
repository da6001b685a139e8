#include "ui/player/mini_player.h"

#include "domain/api/api_client.h"
#include "domain/cache/cache_kind.h"
#include "ui/kit/clm_colors.h"
#include "domain/api/media_url.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "ui/kit/backdrop_blur.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painted_widget.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/tween_animation.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
const QColor kHeartRed = QColor::fromRgba(0xFFE11D48);
const QColor kEcoGreen = QColor::fromRgba(0xFF3DDC97);
const QColor kPreviewAmber = QColor::fromRgba(0xFFFFB020);
constexpr int kSideMargin = 16;
constexpr int kTopMargin = 16;
constexpr int kBottomMargin = 16;
constexpr int kCloudHeight = 80;
constexpr int kLocalHeight = 78;
constexpr qreal kRadius = 18;

QColor accentColor()
{
    return AppScope::current()->read<CoverPaletteState>()->accentColor().value_or(ClmColors::accent);
}

QColor baseColor() { return AppScope::current()->read<CoverPaletteState>()->baseColor().value_or(ClmColors::elevated); }

void setInk(QWidget *label, const QColor &color) { PlayerStyle::setInk(label, color); }

void setTextIfChanged(PlainLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

using Painted = PaintedWidget;

QColor mix(const QColor &a, const QColor &b, double t)
{
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// The queue, previous, play/pause and next buttons of a bar, added to `row`;
// their object names start with `prefix` ("miniQueue", "localNext", …).
void addTransportButtons(QWidget *owner, QBoxLayout *row, const QString &prefix, ClmButton *&queue,
                         ClmButton *&previous, ClmButton *&play, ClmButton *&next)
{
    queue = new ClmButton(Icons::Queue, owner);
    queue->setObjectName(prefix + QStringLiteral("Queue"));
    queue->setGlyphSize(22);
    previous = new ClmButton(Icons::SkipPrevious, owner);
    previous->setObjectName(prefix + QStringLiteral("Previous"));
    play = new ClmButton(Icons::Play, owner);
    play->setObjectName(prefix + QStringLiteral("PlayPause"));
    play->setGlyphSize(22);
    play->setPadding(7);
    next = new ClmButton(Icons::SkipNext, owner);
    next->setObjectName(prefix + QStringLiteral("Next"));
    for (ClmButton *b : {queue, previous, play, next})
        row->addWidget(b, 0, Qt::AlignVCenter);
}
} // namespace

// ---------------------------------------------------------------------------
// The cover thumbnail: the cover, or a gradient with a note; a border and a
// glow that follow whether the cloud player plays.

class _CoverThumb : public QWidget {
public:
    explicit _CoverThumb(QWidget *parent) : QWidget(parent), m_tween(new TweenAnimation(this))
    {
        setObjectName(QStringLiteral("coverThumb"));
        setFixedSize(48, 48);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_image = new NetworkImage(this);
        m_image->setRadius(12);
        m_image->setDecodeMaxSide(144);
        auto placeholder = [this]() {
            return new Painted([this](QPainter &p, const QRect &r) {
                const QPainterPath shape = Painting::roundedRect(QRectF(r), 12);
                p.fillPath(shape, Painting::linearGradient(r.topLeft(), r.bottomRight(), {m_accent, m_base}));
                Icons::paint(p, QRectF(r.center().x() - 11 + 0.5, r.center().y() - 11 + 0.5, 22, 22), Icons::MusicNote,
                             ClmColors::accentInk);
            });
        };
        m_image->setPlaceholder(placeholder());
        m_image->setFallback(placeholder());
        m_image->setGeometry(rect());
        m_border = new Painted(
            [this](QPainter &p, const QRect &r) {
                const double t = m_active;
                const qreal width = 1.0 + 0.6 * t;
                const QColor color = mix(Painting::withAlpha(Qt::white, 0.12), Painting::withAlpha(m_accent, 0.85), t);
                p.setPen(QPen(color, width));
                p.setBrush(Qt::NoBrush);
                const qreal inset = width / 2;
                p.drawPath(Painting::roundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), 12));
            },
            this);
        m_border->setGeometry(rect());
        m_tween->setDuration(MiniPlayer::kGlowMs);
        connect(m_tween, &TweenAnimation::valueChanged, this, [this](double v) {
            m_active = v;
            m_border->update();
            if (parentWidget())
                parentWidget()->update(geometry().adjusted(-24, -24, 24, 24));
        });
    }

    void sync(const QString &url, bool active, const QColor &accent, const QColor &base)
    {
        if (m_accent != accent || m_base != base) {
            m_accent = accent;
            m_base = base;
            update();
            m_border->update();
            for (QWidget *child : m_image->findChildren<QWidget *>())
                child->update();
        }
        // A cover that failed is not fetched again on every rebuild.
        if (m_image->url() != url)
            m_image->setUrl(url);
        const double target = active ? 1.0 : 0.0;
        if (m_tween->isRunning() ? m_tween->target() != target : m_active != target)
            m_tween->start(m_active, target);
    }

    // 0 inactive .. 1 active, animated.
    double active() const { return m_active; }
    bool targetActive() const { return m_tween->isRunning() ? m_tween->target() > 0.5 : m_active > 0.5; }
    QString url() const { return m_image->url(); }
    QColor accent() const { return m_accent; }

private:
    NetworkImage *m_image;
    Painted *m_border;
    TweenAnimation *m_tween;
    QColor m_accent = ClmColors::accent;
    QColor m_base = ClmColors::elevated;
    double m_active = 0;
};

// ---------------------------------------------------------------------------
// The progress rail: a thin line of the elapsed part; a press seeks.

class _ProgressRail : public QWidget {
public:
    _ProgressRail(PlayerState *player, QWidget *parent) : QWidget(parent), m_player(player)
    {
        setObjectName(QStringLiteral("progressRail"));
        setFixedHeight(14);
        setCursor(Qt::PointingHandCursor);
        connect(player, &PlayerState::positionStream, this, [this](PlayerStateEvent e) {
            if (m_haveEvent && e.positionMs == m_positionMs && e.durationMs == m_durationMs)
                return;
            m_haveEvent = true;
            m_positionMs = e.positionMs;
            m_durationMs = e.durationMs;
            update();
        });
    }

    void sync(const Track &track, const QColor &accent)
    {
        if (track.id != m_trackId) {
            // A new track: its own duration until the player reports.
            m_trackId = track.id;
            m_haveEvent = false;
            m_positionMs = 0;
            m_durationMs = track.durationSec >= 1 ? track.durationSec * 1000 : 0;
            update();
        }
        if (accent != m_accent) {
            m_accent = accent;
            update();
        }
    }

    double fraction() const
    {
        if (m_durationMs <= 0)
            return 0;
        return qBound(0.0, double(m_positionMs) / double(m_durationMs), 1.0);
    }
    qint64 durationMs() const { return m_durationMs; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF line(0, height() - 3, width(), 3);
        p.fillPath(Painting::roundedRect(line, 1.5), Painting::withAlpha(PlayerStyle::darkPalette() ? QColor(Qt::white) : ClmColors::fg, 0.12));
        const double f = fraction();
        if (f > 0) {
            const QRectF done(line.left(), line.top(), line.width() * f, line.height());
            p.fillPath(Painting::roundedRect(done, 1.5),
                       Painting::linearGradient(done.topLeft(), done.topRight(), {m_accent, ClmColors::accent}));
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (m_durationMs <= 0 || width() <= 0)
            return;
        const double x = qBound(0.0, event->position().x(), double(width()));
        const qint64 target = qint64(std::llround(x / width() * double(m_durationMs)));
        fireAndForget(m_player->seekTo(target));
    }

private:
    PlayerState *m_player;
    qint64 m_trackId = std::numeric_limits<qint64>::min();
    bool m_haveEvent = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    QColor m_accent = ClmColors::accent;
};

// ---------------------------------------------------------------------------
// Whether the track is cached: a dot and a word.

class _CacheStatusDot : public QWidget {
public:
    explicit _CacheStatusDot(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cacheDot"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_font = PlayerStyle::font(10, QFont::DemiBold);
    }

    void sync(std::optional<CacheKind> kind)
    {
        QString text;
        QColor color;
        if (kind == CacheKind::full) {
            text = QStringLiteral("cached");
            color = kEcoGreen;
        } else if (kind == CacheKind::intro) {
            text = QStringLiteral("preview");
            color = kPreviewAmber;
        } else {
            text = QStringLiteral("online");
            color = ClmColors::muted;
        }
        if (text != m_text || color != m_color) {
            m_text = text;
            m_color = color;
            setAccessibleName(text);
            updateGeometry();
            update();
        }
    }
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {7 + 4 + QFontMetrics(m_font).horizontalAdvance(m_text) + 1, 14}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, (height() - 7) / 2.0, 7, 7));
        p.setPen(m_color);
        p.setFont(m_font);
        p.drawText(QRectF(11, 0, width() - 11, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
    QColor m_color;
    QFont m_font;
};

// ---------------------------------------------------------------------------
// The cloud bar: frosted surface, thumbnail, texts, buttons and the rail.

class _CloudBar : public BackdropBlur {
public:
    _CloudBar(MiniPlayer *owner, PlayerState *player) : BackdropBlur(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("cloudBar"));
        setRadius(kRadius);
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 10, 0);
        column->setSpacing(0);
        auto *row = new QHBoxLayout();
        row->setSpacing(4);
        thumb = new _CoverThumb(this);
        row->addWidget(thumb);
        row->addSpacing(10);

        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        title = new PlainLabel(this);
        title->setObjectName(QStringLiteral("miniTitle"));
        title->setElideMode(Qt::ElideRight);
        title->setFont(PlayerStyle::font(14, QFont::Bold));
        auto *sub = new QHBoxLayout();
        sub->setSpacing(0);
        leaf = new Painted([](QPainter &p, const QRect &r) { Icons::paint(p, QRectF(r), Icons::Eco, kEcoGreen); }, this);
        leaf->setObjectName(QStringLiteral("ecoLeaf"));
        leaf->setFixedSize(12, 12);
        leafGap = new QWidget(this);
        leafGap->setFixedWidth(4);
        artist = new PlainLabel(this);
        artist->setObjectName(QStringLiteral("miniArtist"));
        artist->setElideMode(Qt::ElideRight);
        artist->setFont(PlayerStyle::font(12));
        xf = new PlainLabel(this);
        xf->setObjectName(QStringLiteral("xfLabel"));
        xf->setFont(PlayerStyle::font(10, QFont::Bold));
        dot = new _CacheStatusDot(this);
        sub->addWidget(leaf, 0, Qt::AlignVCenter);
        sub->addWidget(leafGap);
        sub->addWidget(artist, 1);
        sub->addSpacing(8);
        sub->addWidget(xf, 0, Qt::AlignVCenter);
        xfGap = new QWidget(this);
        xfGap->setFixedWidth(8);
        sub->addWidget(xfGap);
        sub->addWidget(dot, 0, Qt::AlignVCenter);
        texts->addStretch();
        texts->addWidget(title);
        texts->addLayout(sub);
        texts->addStretch();
        row->addLayout(texts, 1);
        row->addSpacing(8);

        addTransportButtons(this, row, QStringLiteral("mini"), queue, previous, play, next);
        heart = new ClmButton(Icons::HeartOutline, this);
        heart->setObjectName(QStringLiteral("miniFavorite"));
        heart->setGlyphSize(22);
        row->addWidget(heart, 0, Qt::AlignVCenter);
        column->addLayout(row);

        auto *railRow = new QHBoxLayout();
        railRow->setContentsMargins(6, 0, 8, 0);
        rail = new _ProgressRail(player, this);
        railRow->addWidget(rail);
        column->addLayout(railRow);
        column->addSpacing(5);
    }

    void paintEvent(QPaintEvent *event) override
    {
        BackdropBlur::paintEvent(event);
        // The thumbnail's glow, beneath it.
        const double t = thumb->active();
        if (t <= 0.001)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(Painting::roundedRect(QRectF(rect()), kRadius));
        Painting::drawGlow(p, Painting::roundedRect(QRectF(thumb->geometry()), 12),
                           Painting::withAlpha(thumb->accent(), 0.45 * t), 10);
    }

    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (tap && onTap)
            onTap();
    }

    MiniPlayer *m_owner;
    std::function<void()> onTap;
    bool m_pressed = false;
    _CoverThumb *thumb;
    PlainLabel *title;
    QWidget *leaf;
    QWidget *leafGap;
    PlainLabel *artist;
    PlainLabel *xf;
    QWidget *xfGap;
    _CacheStatusDot *dot;
    ClmButton *queue;
    ClmButton *previous;
    ClmButton *play;
    ClmButton *next;
    ClmButton *heart;
    _ProgressRail *rail;
};

// ---------------------------------------------------------------------------
// The local bar, over the local player.

class _LocalMiniBar : public QWidget {
public:
    _LocalMiniBar(QWidget *parent, LocalPlayerState *local) : QWidget(parent), m_local(local)
    {
        setObjectName(QStringLiteral("localBar"));
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 10, 10);
        column->setSpacing(8);
        auto *row = new QHBoxLayout();
        row->setSpacing(4);
        thumb = new Painted(
            [this](QPainter &p, const QRect &r) {
                const QPainterPath shape = Painting::roundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 12);
                p.fillPath(shape, QColor::fromRgba(0xFF0A0814));
                static const QImage icon(QStringLiteral(":/assets/images/app_icon_128.png"));
                if (!icon.isNull()) {
                    p.save();
                    p.setClipPath(shape);
                    p.drawImage(QRectF(r), icon);
                    p.restore();
                } else {
                    Icons::paint(p, QRectF(r).adjusted(12, 12, -12, -12), m_video ? Icons::Movie : Icons::AudioTrack,
                                 ClmColors::accent);
                }
                p.setPen(QPen(ClmColors::border, 1));
                p.drawPath(shape);
            },
            this);
        thumb->setObjectName(QStringLiteral("localThumb"));
        thumb->setFixedSize(48, 48);
        row->addWidget(thumb);
        row->addSpacing(10);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        title = new PlainLabel(this);
        title->setObjectName(QStringLiteral("localTitle"));
        title->setElideMode(Qt::ElideRight);
        title->setFont(PlayerStyle::font(14, QFont::Bold));
        subtitle = new PlainLabel(this);
        subtitle->setObjectName(QStringLiteral("localSubtitle"));
        subtitle->setElideMode(Qt::ElideRight);
        subtitle->setFont(PlayerStyle::font(12));
        texts->addStretch();
        texts->addWidget(title);
        texts->addWidget(subtitle);
        texts->addStretch();
        row->addLayout(texts, 1);
        row->addSpacing(8);
        addTransportButtons(this, row, QStringLiteral("local"), queue, previous, play, next);
        column->addLayout(row);
        progress = new Painted(
            [this](QPainter &p, const QRect &r) {
                p.fillPath(Painting::roundedRect(QRectF(r), 2), Painting::withAlpha(PlayerStyle::darkPalette() ? QColor(Qt::white) : ClmColors::fg, 0.12));
                const double f = fraction();
                if (f > 0)
                    p.fillPath(Painting::roundedRect(QRectF(r.left(), r.top(), r.width() * f, r.height()), 2), ClmColors::accent);
            },
            this);
        progress->setObjectName(QStringLiteral("localProgress"));
        progress->setFixedHeight(4);
        column->addWidget(progress);

        connect(previous, &QAbstractButton::clicked, this, [local]() { fireAndForget(local->previous()); });
        connect(play, &QAbstractButton::clicked, this, [local]() { fireAndForget(local->toggle()); });
        connect(next, &QAbstractButton::clicked, this, [local]() { fireAndForget(local->skip()); });
    }

    double fraction() const
    {
        const qint64 d = m_local->effectiveDurationMs();
        return qBound(0.0, double(m_local->positionMs()) / double(d > 0 ? d : 1), 1.0);
    }

    void sync(const AppStrings &s)
    {
        const std::optional<LocalMediaItem> &item = m_local->current();
        if (!item)
            return;
        if (m_video != item->isVideo) {
            m_video = item->isVideo;
            thumb->update();
        }
        setTextIfChanged(title, item->title);
        QStringList parts{QStringLiteral("Calimora · Local")};
        if (item->artist && !item->artist->isEmpty())
            parts << *item->artist;
        if (!item->ext().isEmpty())
            parts << item->ext().toUpper();
        setTextIfChanged(subtitle, parts.join(QStringLiteral(" · ")));
        setInk(title, ClmColors::fg);
        setInk(subtitle, ClmColors::muted);
        const int length = int(m_local->queue().size());
        queue->setBadge(length > 1 ? std::optional<int>(length) : std::nullopt);
        queue->setToolTip(s.t(QStringLiteral("player.play_list")));
        queue->setColor(ClmColors::fg);
        previous->setColor(ClmColors::fg);
        next->setColor(ClmColors::fg);
        play->setFill(ClmColors::accent);
        play->setColor(ClmColors::accentInk);
        play->setGlyph(m_local->playing() ? Icons::Pause : Icons::Play);
        progress->update();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Painting::roundedRect(QRectF(rect()), kRadius), Painting::withAlpha(ClmColors::elevated, 0.92));
    }
    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (tap && onTap)
            onTap();
    }

    LocalPlayerState *m_local;
    std::function<void()> onTap;
    bool m_pressed = false;
    bool m_video = false;
    Painted *thumb;
    PlainLabel *title;
    PlainLabel *subtitle;
    ClmButton *queue;
    ClmButton *previous;
    ClmButton *play;
    ClmButton *next;
    Painted *progress;
};

// ---------------------------------------------------------------------------
// MiniPlayer

std::function<QWidget *()> &MiniPlayer::localPlayerPage()
{
    static std::function<QWidget *()> page;
    return page;
}

MiniPlayer::MiniPlayer(Navigator *navigator, QWidget *parent) : QWidget(parent), m_navigator(navigator)
{
    setObjectName(QStringLiteral("MiniPlayer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AppScope *scope = AppScope::current();
    auto again = [this]() { rebuild(); };
    scope->watch<LocalPlayerState>(this, again);
    m_player = scope->watch<PlayerState>(this, again);
    scope->watch<OfflineState>(this, again);
    scope->watch<LocaleState>(this, again);
    scope->watch<CoverPaletteState>(this, again);
    scope->watch<EcoState>(this, again);
    scope->watch<FavoriteState>(this, [this]() { syncFavorite(); });
    // The engine's playing flag counts while the play intent is off.
    connect(m_player->engine(), &AudioEngine::playingChanged, this, again);

    LocalPlayerState *local = scope->read<LocalPlayerState>();
    m_local = new _LocalMiniBar(this, local);
    m_local->onTap = [this]() { _openLocalPlayer(); };
    connect(m_local->queue, &QAbstractButton::clicked, this, [this]() { _openLocalPlayer(); });

    m_cloud = new _CloudBar(this, m_player);
    m_cloud->onTap = [this]() { _openPlayer(); };
    PlayerState *player = m_player;
    connect(m_cloud->queue, &QAbstractButton::clicked, this, [this]() { _openQueue(); });
    connect(m_cloud->previous, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->previous()); });
    connect(m_cloud->play, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->toggle()); });
    connect(m_cloud->next, &QAbstractButton::clicked, this, [player]() { fireAndForget(player->skip()); });
    connect(m_cloud->heart, &QAbstractButton::clicked, this, [this]() {
        if (const std::optional<NowPlaying> &np = m_player->nowPlaying())
            fireAndForget(_toggleFavorite(np->track));
    });

    m_drag = new DragGesture(m_cloud, DragGesture::Axis::Horizontal);
    connect(m_drag, &DragGesture::updated, this, [this](QPointF delta, QPointF) { onDragUpdate(delta.x()); });
    connect(m_drag, &DragGesture::ended, this, [this](QPointF velocity) { onDragEnd(velocity.x()); });
    connect(m_drag, &DragGesture::cancelled, this, [this]() { onDragCancel(); });

    m_pulse = new Pulse(kPulseMs, this);
    connect(m_pulse, &Pulse::valueChanged, this, [this](double) {
        // Only the shadow around the bar changes.
        update(QRegion(rect()) - QRegion(m_cloud->geometry()));
    });

    rebuild();
}

MiniPlayer::~MiniPlayer() = default;

Navigator *MiniPlayer::navigator() const { return m_navigator ? m_navigator.data() : Navigator::of(this); }

QWidget *MiniPlayer::cloudBar() const { return m_cloud; }

QWidget *MiniPlayer::localBar() const { return m_local; }

bool MiniPlayer::pulseRunning() const { return m_pulse->isRunning(); }

double MiniPlayer::pulseValue() const { return m_pulse->value(); }

double MiniPlayer::glow() const { return m_eco ? 0.0 : 0.35 * m_pulse->value(); }

QSize MiniPlayer::sizeHint() const
{
    const int bar = m_face == Face::Local ? kLocalHeight : kCloudHeight;
    return {480, m_face == Face::None ? 0 : bar + kTopMargin + kBottomMargin};
}

QSize MiniPlayer::minimumSizeHint() const { return {240, sizeHint().height()}; }

QRect MiniPlayer::barRect() const
{
    const int h = m_face == Face::Local ? kLocalHeight : kCloudHeight;
    return {kSideMargin, kTopMargin, qMax(0, width() - 2 * kSideMargin), h};
}

void MiniPlayer::layoutBars()
{
    const QRect bar = barRect();
    m_local->setGeometry(bar);
    m_cloud->setGeometry(bar.translated(int(std::lround(barShift())), 0));
}

void MiniPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBars();
}

void MiniPlayer::rebuild()
{
    AppScope *scope = AppScope::current();
    LocalPlayerState *local = scope->read<LocalPlayerState>();
    EcoState *eco = scope->read<EcoState>();
    m_eco = eco->enabled();
    const std::optional<NowPlaying> &np = m_player->nowPlaying();

    Face face = Face::Cloud;
    if (local->current() && (local->playing() || !np))
        face = Face::Local;
    else if (!np)
        face = Face::None;
    if (face != m_face) {
        m_face = face;
        update();
        setFixedHeight(sizeHint().height());
        updateGeometry();
        layoutBars();
    }
    // A bar without a parent yet is not shown as a window of its own.
    if (parentWidget())
        setVisible(face != Face::None);
    else if (face == Face::None)
        hide();
    m_local->setVisible(face == Face::Local);
    m_cloud->setVisible(face == Face::Cloud);
    const AppStrings s = scope->read<LocaleState>()->s();

    if (face != Face::Cloud)
        _syncPulse(false, m_eco);
    if (face == Face::Local) {
        m_local->sync(s);
        return;
    }
    if (face == Face::None)
        return;

    const Track &track = np->track;
    const QColor accent = accentColor();
    const QColor base = baseColor();
    ApiClient *api = scope->read<ApiClient>();
    const bool playing = m_player->playing();

    // Surface.
    const QColor tint = Painting::withAlpha(base, m_eco ? 0.98 : 0.78);
    if (tint != m_tint) {
        m_tint = tint;
        m_cloud->setTint(tint);
    }
    if (m_cloud->sigma() != (m_eco ? 0 : 12))
        m_cloud->setSigma(m_eco ? 0 : 12);
    m_cloud->thumb->sync(abs(*api, track.coverUrl), playing && !m_eco, accent, base);

    setTextIfChanged(m_cloud->title, track.title);
    setTextIfChanged(m_cloud->artist, track.artistName);
    setInk(m_cloud->title, ClmColors::fg);
    setInk(m_cloud->artist, ClmColors::muted);
    m_cloud->leaf->setVisible(m_eco);
    m_cloud->leafGap->setVisible(m_eco);
    const int xf = m_player->crossfadeMs();
    m_cloud->xf->setVisible(xf > 0);
    m_cloud->xfGap->setVisible(xf > 0 && track.id > 0);
    if (xf > 0)
        setTextIfChanged(m_cloud->xf, QStringLiteral("XF") + QString::number(xf / 1000));
    setInk(m_cloud->xf, Painting::withAlpha(ClmColors::accent, 0.85));
    m_cloud->dot->setVisible(track.id > 0);
    if (track.id > 0)
        m_cloud->dot->sync(scope->read<OfflineState>()->kindFor(track.id));

    const int queueLength = int(m_player->queue().size());
    m_cloud->queue->setBadge(queueLength > 0 ? std::optional<int>(queueLength) : std::nullopt);
    m_cloud->queue->setToolTip(s.t(QStringLiteral("player.queue")));
    m_cloud->previous->setToolTip(s.previous());
    m_cloud->next->setToolTip(s.skip());
    m_cloud->play->setGlyph(m_player->wantPlaying() ? Icons::Pause : Icons::Play);
    m_cloud->play->setToolTip(m_player->wantPlaying() ? s.pause() : s.play());
    m_cloud->play->setFill(ClmColors::accent);
    m_cloud->play->setColor(ClmColors::accentInk);
    for (ClmButton *b : {m_cloud->queue, m_cloud->previous, m_cloud->next})
        b->setColor(ClmColors::fg);
    m_cloud->rail->sync(track, accent);
    syncFavorite();

    _syncPulse(playing, m_eco);
    if (accent != m_shadowAccent) {
        m_shadowAccent = accent;
        update();
    }
}

void MiniPlayer::syncFavorite()
{
    const std::optional<NowPlaying> &np = m_player->nowPlaying();
    if (!np)
        return;
    AppScope *scope = AppScope::current();
    FavoriteState *favorites = scope->read<FavoriteState>();
    const Track &track = np->track;
    const bool netease = track.source && track.source->toLower() == QLatin1String("netease");
    const bool fav = netease ? favorites->isNetFav(track) : favorites->isFav(track.id);
    m_cloud->heart->setGlyph(fav ? Icons::Heart : Icons::HeartOutline);
    m_cloud->heart->setColor(fav ? kHeartRed : ClmColors::fg);
    m_cloud->heart->setToolTip(scope->read<LocaleState>()->s().favorite());
}

void MiniPlayer::_syncPulse(bool playing, bool eco)
{
    if (playing && !eco) {
        if (!m_pulse->isRunning())
            m_pulse->start();
    } else {
        m_pulse->stop();
    }
}

void MiniPlayer::paintEvent(QPaintEvent *)
{
    if (m_face != Face::Cloud)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double g = glow();
    const QColor shadow = Painting::withAlpha(m_shadowAccent.isValid() ? m_shadowAccent : accentColor(), 0.22 + 0.2 * g);
    Painting::drawShadow(p, Painting::roundedRect(QRectF(m_cloud->geometry()), kRadius), shadow, 16 + 10 * g,
                         QPointF(0, 6));
}

void MiniPlayer::onDragUpdate(double dx)
{
    m_dragOffset = qBound(-kMaxDrag, m_dragOffset + dx, kMaxDrag);
    layoutBars();
    update();
}

void MiniPlayer::onDragEnd(double velocity)
{
    const double offset = m_dragOffset;
    m_dragOffset = 0;
    layoutBars();
    update();
    if (velocity < -kFlingVelocity || offset < -kDragThreshold) {
        fireAndForget(m_player->skip());
        return;
    }
    if (velocity > kFlingVelocity || offset > kDragThreshold) {
        if (const std::optional<NowPlaying> &np = m_player->nowPlaying()) {
            const Track track = np->track;
            m_player->enqueue(track);
            SnackBarHost::showText(navigator() ? static_cast<QWidget *>(navigator()) : this,
                                   QStringLiteral("Queued · ") + track.title);
        }
        _openQueue();
    }
}

void MiniPlayer::onDragCancel()
{
    m_dragOffset = 0;
    layoutBars();
    update();
}

void MiniPlayer::_openQueue()
{
    if (Navigator *nav = navigator())
        fireAndForget(nav->push(new QueueScreen()));
}

void MiniPlayer::_openPlayer() { PlayerScreen::open(navigator()); }

void MiniPlayer::_openLocalPlayer()
{
    Navigator *nav = navigator();
    if (!nav || !localPlayerPage())
        return;
    if (QWidget *page = localPlayerPage()())
        fireAndForget(nav->push(page));
}

QCoro::Task<> MiniPlayer::_toggleFavorite(Track track)
{
    QPointer<MiniPlayer> self(this);
    AppScope *scope = AppScope::current();
    const AppStrings s = scope->read<LocaleState>()->s();
    FavoriteState *favorites = scope->read<FavoriteState>();
    std::optional<QString> message;
    try {
        co_await favorites->toggleTrack(track);
    } catch (const FavoriteNeedSignIn &) {
        message = s.t(QStringLiteral("common.sign_in_favorite"));
    } catch (...) {
        message = s.t(QStringLiteral("common.favorite_failed")) + QStringLiteral(": ") + errorText(std::current_exception());
    }
    if (!message || !Navigator::stillShown(self))
        co_return;
    QWidget *context = self->navigator() ? static_cast<QWidget *>(self->navigator()) : self.data();
    SnackBarHost::showText(context, *message);
}
