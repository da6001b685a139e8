#include "ui/profile/watch_remote_screen.h"

#include "domain/models/now_playing.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/player_state.h"
#include "state/session_remote.h"
#include "state/session_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/clm_button.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// The remote keeps to a watch-like column in a large window.
constexpr int kColumnWidth = 420;
constexpr int kToggleHeight = 120;
const QColor kBackground(Qt::black);
const QString kFavoriteNote = QStringLiteral("Favorite · use Library on phone");

// A round button that shows a ring around itself while it has the keyboard
// focus.
class RemoteButton : public ClmButton {
public:
    RemoteButton(Icons::Name glyph, QWidget *parent) : ClmButton(glyph, parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ClmButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = qMin(width(), height()) - 3.0;
        const QRectF ring(QPointF(width() / 2.0 - d / 2, height() / 2.0 - d / 2), QSizeF(d, d));
        p.setPen(QPen(ClmColors::legible(ClmColors::accent, kBackground, ClmColors::kLargeRatio), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
    }
};
} // namespace

WatchRemoteScreen::WatchRemoteScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WatchRemoteScreen"));
    setFocusPolicy(Qt::ClickFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar.
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(8);
    m_back = new RemoteButton(Icons::Back, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setToolTip(QStringLiteral("Back"));
    m_barTitle = new QLabel(QStringLiteral("Watch Remote"), this);
    m_barTitle->setObjectName(QStringLiteral("pageTitle"));
    m_barTitle->setTextFormat(Qt::PlainText);
    m_barTitle->setFont(Fonts::display(22, m_barTitle->text()));
    bar->addWidget(m_back);
    bar->addWidget(m_barTitle, 1);
    outer->addLayout(bar);

    // The remote: a centred column.
    auto *centre = new QHBoxLayout();
    centre->setContentsMargins(16, 8, 16, 16);
    auto *column = new QWidget(this);
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    outer->addLayout(centre, 1);

    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    m_title = new PlainLabel(column);
    m_title->setObjectName(QStringLiteral("remoteTitle"));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setMaxLines(2);
    m_subtitle = new PlainLabel(column);
    m_subtitle->setObjectName(QStringLiteral("remoteSubtitle"));
    m_subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_subtitle->setElideMode(Qt::ElideRight);
    m_subtitle->setFont(Fonts::font(Fonts::text(), 14));
    v->addWidget(m_title);
    v->addWidget(m_subtitle);
    v->addStretch(1);

    m_toggle = new RemoteButton(Icons::Play, column);
    m_toggle->setObjectName(QStringLiteral("remoteToggle"));
    m_toggle->setGlyphSize(64);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toggle->setFixedHeight(kToggleHeight);
    m_toggle->setMinimumWidth(kToggleHeight);
    v->addWidget(m_toggle);
    v->addStretch(1);

    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    m_skip = new RemoteButton(Icons::SkipNext, column);
    m_skip->setObjectName(QStringLiteral("remoteSkip"));
    m_skip->setToolTip(QStringLiteral("Next"));
    m_skip->setGlyphSize(40);
    m_heart = new RemoteButton(Icons::HeartOutline, column);
    m_heart->setObjectName(QStringLiteral("remoteFavorite"));
    m_heart->setToolTip(QStringLiteral("Favorite"));
    m_heart->setGlyphSize(36);
    // Spread evenly: equal space before, between and after.
    row->addStretch(1);
    row->addWidget(m_skip);
    row->addStretch(1);
    row->addWidget(m_heart);
    row->addStretch(1);
    v->addLayout(row);
    v->addSpacing(8);

    m_status = new PlainLabel(column);
    m_status->setObjectName(QStringLiteral("remoteStatus"));
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setElideMode(Qt::ElideRight);
    m_status->setFont(Fonts::font(Fonts::text(), 12));
    v->addWidget(m_status);

    // Keyboard order: back, play/pause, skip, favourite.
    setTabOrder(m_back, m_toggle);
    setTabOrder(m_toggle, m_skip);
    setTabOrder(m_skip, m_heart);

    QPointer<WatchRemoteScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    connect(m_toggle, &QAbstractButton::clicked, this, [this]() {
        fireAndForget(sessionToggle(m_player, m_session), [](std::exception_ptr) { logSetAside(lcUi, "Play/pause from the watch remote"); });
    });
    connect(m_skip, &QAbstractButton::clicked, this, [this]() {
        fireAndForget(sessionSkip(m_player, m_session), [](std::exception_ptr) { logSetAside(lcUi, "Skipping from the watch remote"); });
    });
    // The favourite button only points to the library.
    connect(m_heart, &QAbstractButton::clicked, this, [this]() { SnackBarHost::showText(this, kFavoriteNote, 4000); });

    if (AppScope *scope = AppScope::current()) {
        m_player = scope->watch<PlayerState>(this, [this]() { sync(); });
        m_session = scope->watch<SessionState>(this, [this]() { sync(); });
    }
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    sync();
}

WatchRemoteScreen::~WatchRemoteScreen() = default;

QString WatchRemoteScreen::titleText() const { return m_title->text(); }
QString WatchRemoteScreen::subtitleText() const { return m_subtitle->text(); }
QString WatchRemoteScreen::statusText() const { return m_status->text(); }
bool WatchRemoteScreen::showsPause() const { return m_toggle->glyph() == Icons::Pause; }

void WatchRemoteScreen::sync()
{
    const std::optional<NowPlaying> &now = m_player ? m_player->nowPlaying() : std::optional<NowPlaying>();
    const QString title = now ? now->track.title : QStringLiteral("Nothing playing");
    if (m_title->text() != title) {
        m_title->setText(title);
        m_title->setFont(Fonts::display(22, title));
    }
    QString subtitle;
    if (now)
        subtitle = now->track.artistName;
    else if (m_session && m_session->status())
        subtitle = *m_session->status();
    m_subtitle->setText(subtitle);

    const bool intent = m_player && m_player->wantPlaying();
    m_toggle->setGlyph(intent ? Icons::Pause : Icons::Play);
    m_toggle->setToolTip(intent ? QStringLiteral("Pause") : QStringLiteral("Play"));

    QString status = QStringLiteral("Offline");
    if (m_session && m_session->connected())
        status = QStringLiteral("Session · ") + (m_session->isLeader ? QStringLiteral("leader") : QStringLiteral("remote"));
    m_status->setText(status);
}

void WatchRemoteScreen::restyle()
{
    // The face stays black whatever the palette; texts keep their contrast on it.
    const QColor ink(Qt::white);
    const QColor muted = ClmColors::legible(ClmColors::muted, kBackground);
    Ink::set(m_barTitle, ink);
    Ink::set(m_title, ink);
    Ink::set(m_subtitle, muted);
    Ink::set(m_status, muted);
    m_back->setColor(ink);
    m_skip->setColor(ink);
    m_heart->setColor(ink);
    m_toggle->setFill(ClmColors::accent);
    m_toggle->setColor(ClmColors::onAccent());
    update();
}

void WatchRemoteScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && Navigator::of(this)) {
        Navigator::popFrom(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WatchRemoteScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
}
