/*
 * Shows the lyric line at the playing position, with its translation beneath when that applies,
 * and hides itself when there is no such line. Player changes and position events run build(),
 * which picks the line and starts a lookup for a new track through ensure(). The lyrics document
 * is kept with the id of its track, and build() uses it for that track alone. translate() replaces
 * the document with a translated one, while restyle() handles fonts, colours and chip labels. Both
 * coroutines check that the strip still exists after waiting, before they touch its members.
 */
#include "ui/widgets/now_lyric_strip.h"

#include "domain/api/api_client.h"
#include "domain/api/lyrics_service.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/lyrics_chip.h"
#include "ui/widgets/lyrics_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Call it after setText(), since the direction is taken from the label's current text.
void setDirection(PlainLabel *label)
{
    label->setLayoutDirection(LyricsText::textIsRtl(label->text()) ? Qt::RightToLeft : Qt::LeftToRight);
    label->setAlignment(Qt::AlignCenter);
}
} // namespace

NowLyricStrip::NowLyricStrip(std::function<void()> onOpen, QWidget *parent) : QWidget(parent), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("NowLyricStrip"));
    setCursor(Qt::PointingHandCursor);
    m_player = watchedState<PlayerState>(this, [this]() { build(); }, "Looking up a state object for the lyric strip");
    m_locale = watchedState<LocaleState>(this, [this]() { restyle(); }, "Looking up a state object for the lyric strip");
    if (m_player) {
        // Position events carry the time that build() needs to find the line, so each one may move
        // the strip to another line, or show or hide it.
        connect(m_player, &PlayerState::positionStream, this, [this](PlayerStateEvent e) {
            m_position = e.positionMs;
            build();
        });
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    m_main = new PlainLabel(this);
    m_main->setObjectName(QStringLiteral("nowLyricMain"));
    m_main->setWordWrap(true);
    m_main->setMaxLines(2);
    m_main->setElideMode(Qt::ElideRight);
    column->addWidget(m_main);
    m_second = new PlainLabel(this);
    m_second->setObjectName(QStringLiteral("nowLyricSecond"));
    m_second->setMaxLines(1);
    m_second->setElideMode(Qt::ElideRight);
    column->addWidget(m_second);
    auto *chips = new QHBoxLayout();
    chips->setSpacing(6);
    chips->addStretch(1);
    // The object names given here are what chip() searches for.
    auto addChip = [&](const char *name) {
        auto *c = new LyricsChip(QString(), this);
        c->setObjectName(QString::fromLatin1(name));
        c->setSmall(true);
        chips->addWidget(c);
        return c;
    };
    m_wordChip = addChip("nowLyricWordChip");
    m_biChip = addChip("nowLyricBiChip");
    m_aiChip = addChip("nowLyricAiChip");
    m_biChip->setSoft(true);
    chips->addStretch(1);
    column->addLayout(chips);

    connect(m_wordChip, &QAbstractButton::clicked, this, [this]() {
        if (m_onOpen)
            m_onOpen();
    });
    connect(m_biChip, &QAbstractButton::clicked, this, [this]() {
        m_bilingual = !m_bilingual;
        LyricsService::setBilingualPref(m_bilingual);
        restyle();
    });
    connect(m_aiChip, &QAbstractButton::clicked, this, [this]() { fireAndForget(translate()); });

    // Read before the restyle() below, which shows it as the selected state of the bilingual chip.
    m_bilingual = LyricsService::bilingualPref();
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    build();
}

NowLyricStrip::~NowLyricStrip() = default;

QString NowLyricStrip::text(const char *key) const
{
    return (m_locale ? m_locale->s() : AppStrings()).t(QString::fromLatin1(key));
}

QString NowLyricStrip::uiLang() const { return m_locale ? m_locale->locale() : QStringLiteral("en"); }

// An exception is logged and becomes "no value", which both callers turn into "auto".
std::optional<QString> NowLyricStrip::accountLang() const
{
    try {
        return AppScope::current()->read<AuthState>()->lyricsDisplayLang();
    } catch (...) {
        logSetAside(lcUi, "Reading the lyrics language for the lyric strip");
        return std::nullopt;
    }
}

// The label keeps its last text while the strip is hidden, so m_lineShown decides whether that
// text counts.
QString NowLyricStrip::mainText() const { return m_lineShown ? m_main->text() : QString(); }
// isHidden() tells whether the label itself was hidden; isVisible() would also be false while a
// parent isn't shown.
QString NowLyricStrip::secondText() const { return m_lineShown && !m_second->isHidden() ? m_second->text() : QString(); }

LyricsChip *NowLyricStrip::chip(const QString &name) const { return findChild<LyricsChip *>(name); }

void NowLyricStrip::build()
{
    // The conditional yields a temporary, a copy of the player's value, and the reference keeps it
    // alive to the end of the function.
    const std::optional<NowPlaying> &now = m_player ? m_player->nowPlaying() : std::optional<NowPlaying>();
    // One lookup runs at a time. If track 8 starts while 7 is being looked up, nothing happens
    // here until the lookup for 7 ends and calls build(), which then starts the one for 8. A track
    // whose lookup failed isn't tried again while it stays the last one looked up.
    if (now && m_lookupTrackId != now->track.id && !m_looking)
        fireAndForget(ensure(now->track));

    int index = -1;
    JsonList lines;
    // After a track change the old document may still be held; comparing ids keeps its lines from
    // showing under the new track.
    if (now && m_doc && m_docTrackId == now->track.id) {
        const JsonValue v = m_doc->value(QLatin1String("lines"));
        lines = v.isArray() ? v.toArray() : JsonList();
        if (!lines.isEmpty())
            index = LyricsService::activeIndex(m_position, lines);
    }
    m_lineShown = index >= 0;
    // Hidden or not, the strip keeps receiving position events, so it reappears once a line is
    // active.
    setVisible(m_lineShown);
    if (!m_lineShown)
        return;
    const JsonMap line = lines.at(index).toMap();
    const QString o = LyricsText::trimmedText(line, "original");
    const QString x = LyricsText::trimmedText(line, "text");
    // The original leads even when no translation is shown, unlike in LyricsText::lineTexts().
    // With original "Hola" and text "Hello" and the switch off, the strip shows "Hola".
    m_main->setText(o.isEmpty() ? x : o);
    setDirection(m_main);
    const bool second = LyricsText::bilingualApplies(*m_doc, m_bilingual) && !o.isEmpty() && !x.isEmpty() && o != x;
    m_second->setText(second ? x : QString());
    setDirection(m_second);
    m_second->setVisible(second);
}

QCoro::Task<> NowLyricStrip::ensure(Track track)
{
    QPointer<NowLyricStrip> self(this);
    const qint64 id = track.id;
    // Set before anything else can call build(). With a cache hit this coroutine runs to its end
    // inside the build() that started it, and the nested build() at its end would otherwise start
    // the same lookup again.
    m_lookupTrackId = id;
    m_looking = true;
    const QString lang = accountLang().value_or(QStringLiteral("auto"));
    const QString ui = uiLang();
    std::optional<JsonMap> found = LyricsService::readCache(id, lang, ui);
    if (!found) {
        try {
            ApiClient *api = AppScope::current()->read<ApiClient>();
            JsonMap fetched = co_await LyricsService::fetch(api, lang, id, ui, track);
            found = std::move(fetched);
        } catch (...) {
            logSetAside(lcUi, "Looking up lyrics for the lyric strip");
        }
        // The strip may have been destroyed during the wait; from here on members are touched.
        if (!self)
            co_return;
    }
    m_looking = false;
    // The track may have changed during the wait, and then the result is dropped. After a failure
    // the old document stays, but its id no longer matches.
    if (found && m_player && m_player->nowPlaying() && m_player->nowPlaying()->track.id == id) {
        m_doc = std::move(found);
        m_docTrackId = id;
    }
    build();
}

QCoro::Task<> NowLyricStrip::translate()
{
    QPointer<NowLyricStrip> self(this);
    QString target = accountLang().value_or(QStringLiteral("auto"));
    // A translation needs a definite target, so "auto" becomes the interface language. "original"
    // names no language to translate into, so the user gets a hint and no request is sent.
    if (target == QLatin1String("auto"))
        target = uiLang();
    if (target == QLatin1String("original")) {
        SnackBarHost::showText(this, text("lyrics.ai.pick"));
        co_return;
    }
    // Remembered to notice a document of another track arriving during the wait. The translation
    // then belongs to the earlier track and is discarded.
    const std::optional<qint64> trackAtStart = m_docTrackId;
    try {
        ApiClient *api = AppScope::current()->read<ApiClient>();
        JsonMap result = co_await LyricsService::aiTranslate(api, m_doc.value_or(JsonMap()), target);
        if (!self || m_docTrackId != trackAtStart)
            co_return;
        m_doc = std::move(result);
        // bilingualApplies() needs the switch on for the translation to show. The stored
        // preference is left as it is.
        m_bilingual = true;
        SnackBarHost::showText(this, text("lyrics.ai.done"));
        // Updates the bilingual chip's selected state; build() then sets the line from the new
        // document.
        restyle();
        build();
    } catch (...) {
        logSetAside(lcUi, "Translating lyrics in the lyric strip");
        if (self)
            SnackBarHost::showText(this, text("lyrics.ai.fail"));
    }
}

// Runs on a palette or language change. Palettes hold colours by value, so they must be set again
// to pick up new ones.
void NowLyricStrip::restyle()
{
    QFont mf = m_main->font();
    mf.setPixelSize(16);
    mf.setWeight(QFont::DemiBold);
    m_main->setFont(mf);
    QPalette mp = m_main->palette();
    mp.setColor(QPalette::WindowText, ClmColors::accent);
    m_main->setPalette(mp);
    QFont sf = m_second->font();
    sf.setPixelSize(12);
    m_second->setFont(sf);
    QPalette sp = m_second->palette();
    sp.setColor(QPalette::WindowText, ClmColors::muted);
    m_second->setPalette(sp);
    m_wordChip->setText(text("lyrics.word"));
    m_biChip->setText(text("lyrics.bi"));
    m_biChip->setSelected(m_bilingual);
    m_aiChip->setText(text("lyrics.ai"));
    // The new labels can differ in width, so the layout is asked to measure the chips again.
    for (LyricsChip *c : {m_wordChip, m_biChip, m_aiChip})
        c->updateGeometry();
    update();
}

void NowLyricStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Painting::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14),
               Painting::withAlpha(ClmColors::elevated, 0.6));
}

void NowLyricStrip::mousePressEvent(QMouseEvent *event)
{
    // Holds the latest press alone: pressing the right button while the left is held cancels the
    // tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void NowLyricStrip::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs a left press and a left release within the strip; dragging out before letting go
    // cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap && m_onOpen)
        m_onOpen();
}
