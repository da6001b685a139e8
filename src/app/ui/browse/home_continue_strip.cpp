/*
 * Shows one of two cards, or nothing, from the player's state: the current track, or an offer to
 * resume a session. The constructor builds both cards once, and sync() fills and shows them when
 * the player reports a change. restyle() sets strings, fonts and colours and ends in sync(), which
 * also gives a new strip its first state. The buttons call the player or the navigator and leave
 * the cards to sync().
 */
#include "ui/browse/home_continue_strip.h"

#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/browse/home_parts.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A rounded card with a one-point outline.
class Card : public QWidget {
public:
    explicit Card(QWidget *parent) : QWidget(parent) {}
    bool accentOutline = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel, the outline of width 1 falls on whole pixels instead of being
        // smeared over two.
        const QPainterPath shape = Painting::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
        p.fillPath(shape, ClmColors::elevated);
        p.setPen(QPen(accentOutline ? Painting::withAlpha(ClmColors::accent, 0.32) : ClmColors::border, 1));
        p.drawPath(shape);
    }
};

// The now-playing card: tappable, outlined in the accent colour.
class NowCard : public HomeTapTarget {
public:
    explicit NowCard(QWidget *parent) : HomeTapTarget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Painting::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
        p.fillPath(shape, hovered() ? Painting::mix(ClmColors::elevated, ClmColors::accent, 0.06) : ClmColors::elevated);
        p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.32), 1));
        p.drawPath(shape);
        // Drawn last, so that neither the fill nor the outline covers the ring.
        paintFocusRing(p, QRectF(rect()), 16);
    }
};
} // namespace

ContinueListeningStrip::ContinueListeningStrip(QWidget *parent)
    : QWidget(parent), m_player(HomeParts::player()), m_resume(new Card(this)), m_now(new NowCard(this))
{
    setObjectName(QStringLiteral("continueListening"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_resume->setObjectName(QStringLiteral("resumeCard"));
    auto *resume = new QHBoxLayout(m_resume);
    resume->setContentsMargins(16, 12, 16, 12);
    resume->setSpacing(12);
    m_resumeIcon = new PlainLabel(QStringLiteral("\U0001F44B"), m_resume);
    resume->addWidget(m_resumeIcon);
    auto *resumeTexts = new QVBoxLayout();
    resumeTexts->setSpacing(2);
    m_welcome = new PlainLabel(m_resume);
    m_resumeText = new PlainLabel(m_resume);
    m_resumeText->setElideMode(Qt::ElideRight);
    resumeTexts->addWidget(m_welcome);
    resumeTexts->addWidget(m_resumeText);
    // The stretch gives the texts all spare width and keeps the buttons at the right edge; when
    // room runs short, the resume line is elided.
    resume->addLayout(resumeTexts, 1);
    m_dismiss = new BusyButton(BusyButton::Kind::Link, m_resume);
    m_dismiss->setObjectName(QStringLiteral("resumeDismiss"));
    m_resumeButton = new BusyButton(BusyButton::Kind::Filled, m_resume);
    m_resumeButton->setObjectName(QStringLiteral("resumeButton"));
    for (BusyButton *button : {m_dismiss, m_resumeButton}) {
        button->setFocusPolicy(Qt::StrongFocus);
        resume->addWidget(button);
    }
    layout->addWidget(m_resume);

    m_now->setObjectName(QStringLiteral("nowPlayingCard"));
    // The height is the cover's 72 plus the margins of 12 above and below.
    m_now->setFixedHeight(96);
    auto *now = new QHBoxLayout(m_now);
    now->setContentsMargins(12, 12, 16, 12);
    now->setSpacing(14);
    m_cover = new HomeCover(12, m_now);
    m_cover->setObjectName(QStringLiteral("nowCover"));
    m_cover->setFixedSize(72, 72);
    m_cover->setGlyph(QString(), 16);
    now->addWidget(m_cover);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_nowKicker = new PlainLabel(m_now);
    m_nowTitle = new PlainLabel(m_now);
    m_nowTitle->setObjectName(QStringLiteral("nowTitle"));
    m_nowArtist = new PlainLabel(m_now);
    for (PlainLabel *label : {m_nowKicker, m_nowTitle, m_nowArtist}) {
        label->setElideMode(Qt::ElideRight);
        // The labels let the mouse through, so a click on the title or artist reaches the card
        // beneath and opens the player.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    now->addLayout(texts, 1);
    m_toggle = new ClmButton(Icons::Play, m_now);
    m_toggle->setObjectName(QStringLiteral("nowToggle"));
    m_toggle->setFixedSize(40, 40);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    now->addWidget(m_toggle);
    layout->addWidget(m_now);

    connect(m_dismiss, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            m_player->dismissResumeOffer();
    });
    connect(m_resumeButton, &QAbstractButton::clicked, this, &ContinueListeningStrip::resume);
    // The button lies on the card but takes its own clicks, so pausing does not open the player
    // screen as well.
    connect(m_toggle, &QAbstractButton::clicked, this, [this]() {
        if (m_player)
            fireAndForget(m_player->toggle());
    });
    connect(m_now, &QAbstractButton::clicked, this, [this]() { PlayerScreen::open(Navigator::of(this)); });
    // Without a player there is nothing to follow: sync() hides the strip and it stays hidden.
    if (m_player)
        connect(m_player, &Observable::changed, this, &ContinueListeningStrip::sync);
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

void ContinueListeningStrip::resume()
{
    if (!m_player)
        return;
    // The lambda captures nothing and takes its pointers as arguments. Arguments are copied into
    // the coroutine and last across the await, while captures would die with the temporary lambda.
    // As guarded pointers they also turn null if the strip or the player is deleted.
    fireAndForget([](QPointer<ContinueListeningStrip> self, QPointer<PlayerState> player) -> QCoro::Task<> {
        const bool resumed = co_await player->resumeSession();
        // The user may have left the screen during the wait, so this test comes before self is
        // used; a resume that did not succeed ends here too, with no message and no screen opened.
        if (!resumed || !Navigator::stillShown(self))
            co_return;
        SnackBarHost::showText(self, self->m_strings.t(QStringLiteral("home.resume_snack")));
        PlayerScreen::open(Navigator::of(self));
    }(QPointer<ContinueListeningStrip>(this), m_player));
}

void ContinueListeningStrip::sync()
{
    // A current track wins over an offer: with both, only the now-playing card shows; with an
    // offer alone, the resume card; with no player, neither.
    const bool current = m_player && m_player->nowPlaying();
    const bool offer = m_player && !current && m_player->resumeOffer();
    m_now->setVisible(current);
    m_resume->setVisible(offer);
    // With neither card the strip takes no room, not even its spacing.
    setVisible(current || offer);
    // Beyond this point the player and its current track are known to exist, so both can be
    // dereferenced. The hidden card just keeps its old texts.
    if (!current)
        return;
    const NowPlaying &nowPlaying = *m_player->nowPlaying();
    m_cover->setUrl(HomeParts::trackCoverUrl(HomeParts::api(), nowPlaying.track.coverUrl));
    m_nowTitle->setText(nowPlaying.track.title);
    m_nowArtist->setText(nowPlaying.track.artistName);
    m_now->setAccessibleName(nowPlaying.track.title);
    // The glyph shows what a press will do, pause while playing is wanted and play otherwise.
    m_toggle->setGlyph(m_player->wantPlaying() ? Icons::Pause : Icons::Play);
}

void ContinueListeningStrip::restyle()
{
    LocaleState *locale = HomeParts::locale();
    // Kept in a member because resume() needs the strings again after its await, for the snack
    // bar.
    m_strings = locale ? locale->s() : AppStrings();
    m_resumeIcon->setFont(PlayerStyle::font(24));
    PlayerStyle::setInk(m_resumeIcon, ClmColors::accent);
    m_welcome->setText(m_strings.t(QStringLiteral("home.welcome_back")));
    m_welcome->setFont(PlayerStyle::font(11));
    PlayerStyle::setInk(m_welcome, ClmColors::mutedInk());
    m_resumeText->setText(m_strings.t(QStringLiteral("home.resume_session")));
    m_resumeText->setFont(PlayerStyle::font(14, QFont::Bold));
    PlayerStyle::setInk(m_resumeText, ClmColors::fg);
    m_dismiss->setText(m_strings.t(QStringLiteral("home.dismiss")));
    m_resumeButton->setText(m_strings.t(QStringLiteral("home.resume")));
    m_nowKicker->setText(m_strings.t(QStringLiteral("home.continue_listening")));
    m_nowKicker->setFont(PlayerStyle::font(11));
    PlayerStyle::setInk(m_nowKicker, ClmColors::mutedInk());
    m_nowTitle->setFont(PlayerStyle::font(15, QFont::Bold));
    PlayerStyle::setInk(m_nowTitle, ClmColors::fg);
    m_nowArtist->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_nowArtist, ClmColors::mutedInk());
    m_toggle->setColor(ClmColors::accent);
    // The cards read ClmColors as they paint, so they need a repaint to take on new colours.
    m_resume->update();
    m_now->update();
    sync();
}
