/*
 * Shows on/off switches for four stems, the state of the playing track's stem job on the backend,
 * and a running score averaged from random samples. open() loads the stored switches, and
 * followPlayer() then looks up the stems whenever the playing track's id changes. m_trackId says
 * which track the page stands for, and replies about another one are dropped. A queued or running
 * job is asked about again by m_poll until it is ready or has ended. The switches reach the sound
 * only through the acoustic effect, and state changes end in sync(), which redraws the page from
 * the members.
 */
#include "ui/listening/karaoke_stem_screen.h"

#include "domain/api/api_client.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/audio_effects_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/scroll_content.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
constexpr int kColumnWidth = 720;

// Plain text format keeps Qt from reading a text as markup.
QLabel *fixedLabel(const QString &text, QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// For display only, "vocals" to "Vocals"; keys and object names use the lower-case stem.
QString capitalised(const QString &stem)
{
    return stem.isEmpty() ? stem : stem.left(1).toUpper() + stem.mid(1);
}

PlayerState *playerOf()
{
    AppScope *scope = AppScope::current();
    return scope ? scope->read<PlayerState>() : nullptr;
}

// Hands back a copy of the track, so a coroutine can keep using it after the player has moved on.
// Empty when there is no player or nothing is playing.
std::optional<Track> playingTrack()
{
    PlayerState *player = playerOf();
    if (!player || !player->nowPlaying())
        return std::nullopt;
    return player->nowPlaying()->track;
}

// The card that holds the score: elevated, outlined, rounded.
class ScoreCard : public QWidget {
public:
    explicit ScoreCard(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("scoreCard")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(ClmColors::elevated);
        // The half-pixel inset puts the 1 px outline fully inside the widget; on the bare edge
        // half of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};
} // namespace

// The order matters: the switch, title, note and address lists are filled in this order and read
// back by the same index. The names also form the preference keys and the "_url" fields of the
// backend's reply, so renaming one affects both.
const QStringList &KaraokeStemScreen::stemNames()
{
    static const QStringList names{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other")};
    return names;
}

// For example "clm_stem_drums". Stored switches are found only under this exact key, so a changed
// prefix would set them back to on.
QString KaraokeStemScreen::prefKey(const QString &stem) { return QStringLiteral("clm_stem_") + stem; }

// A process-wide replacement for the random numbers behind the score, empty by default.
// startScore() copies it, so a change takes effect with the next start.
std::function<double()> &KaraokeStemScreen::randomSource()
{
    static std::function<double()> source;
    return source;
}

// Any status other than "ready" is appended as it stands, including the page's own "none" and
// "unavailable".
QString KaraokeStemScreen::statusText(const QString &status)
{
    if (status == QLatin1String("ready"))
        return QStringLiteral("Demucs stems ready — open a stem or mute buses for karaoke mix.");
    return QStringLiteral("Mute buses for karaoke / instrumental. Enqueue Demucs on a GPU worker when ready (docs/STEMS.md). Status: ") + status;
}

// The score is on a 0..100 scale: 72.4 after 12 seconds reads "Live 72 · 12s" while scoring and
// "Score 72" afterwards.
QString KaraokeStemScreen::scoreLine(bool scoring, double score, qint64 seconds)
{
    const QString value = QString::number(score, 'f', 0);
    if (scoring)
        return QStringLiteral("Live ") + value + QStringLiteral(" · ") + QString::number(seconds) + QStringLiteral("s");
    return QStringLiteral("Score ") + value;
}

KaraokeStemScreen::KaraokeStemScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KaraokeStemScreen"));
    setFocusPolicy(Qt::ClickFocus);
    // All stems count as on until open() reads the stored values.
    for (const QString &stem : stemNames())
        m_stems.insert(stem, true);

    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Stem Karaoke"));
    m_back = frame.back;
    m_title = frame.title;
    QWidget *column = buildContent(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(24, 8, 24, 48));

    // The track is looked up at the click, so the job is for what plays then; with nothing playing
    // the click does nothing.
    connect(m_enqueue, &QAbstractButton::clicked, this, [this]() {
        if (const std::optional<Track> track = playingTrack())
            fireAndForget(enqueueStems(track->id));
    });
    for (int i = 0; i < m_switches.size(); ++i) {
        const QString stem = stemNames().at(i);
        // Listens to clicked rather than toggled: sync() calls setChecked(), which would emit
        // toggled and bring the handler back in, but does not emit clicked.
        connect(m_switches.at(i), &QAbstractButton::clicked, this, [this, stem]() { toggleStem(stem); });
    }
    connect(m_start, &QAbstractButton::clicked, this, [this]() { startScore(); });
    connect(m_stop, &QAbstractButton::clicked, this, [this]() { fireAndForget(stopAndSubmit()); });

    if (AppScope *scope = AppScope::current())
        scope->watch<PlayerState>(this, [this]() { followPlayer(); });

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    sync();
    // The stored switches and the stems once the page is up.
    m_opening = Scheduler::instance().singleShot(0, [this]() { open(); });
}

KaraokeStemScreen::~KaraokeStemScreen()
{
    // A score still running is dropped unsent.
    m_scoreTimer.cancel();
    m_poll.cancel();
}

// Builds the widgets without state-dependent texts or colours; sync() and restyle() fill those in,
// so both must run after it.
QWidget *KaraokeStemScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    m_track = new PlainLabel(column);
    m_track->setObjectName(QStringLiteral("karaokeTrack"));
    m_track->setFont(Fonts::display(20));
    m_track->setMaxLines(2);
    v->addWidget(m_track);

    m_statusLabel = new PlainLabel(column);
    m_statusLabel->setObjectName(QStringLiteral("karaokeStatus"));
    m_statusLabel->setFont(Fonts::font(Fonts::text(), 14));
    m_statusLabel->setWordWrap(true);
    v->addWidget(m_statusLabel);

    auto *enqueueRow = new QHBoxLayout();
    m_enqueue = new BusyButton(BusyButton::Kind::Outlined, column);
    m_enqueue->setObjectName(QStringLiteral("enqueueButton"));
    m_enqueue->setText(QStringLiteral("Enqueue Demucs job"));
    enqueueRow->addWidget(m_enqueue);
    enqueueRow->addStretch(1);
    v->addLayout(enqueueRow);
    v->addSpacing(4);

    // Appends one entry per stem to each of the four lists, keeping them parallel to stemNames().
    for (const QString &stem : stemNames()) {
        auto *row = new QHBoxLayout();
        row->setSpacing(16);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *toggle = new ToggleSwitch(column);
        toggle->setObjectName(stem + QStringLiteral("Switch"));
        toggle->setCheckable(true);
        toggle->setAccessibleName(capitalised(stem));
        QLabel *title = fixedLabel(capitalised(stem), column, Fonts::font(Fonts::text(), 15, QFont::Medium));
        title->setBuddy(toggle);
        QLabel *note = fixedLabel(stem == QLatin1String("vocals") ? QStringLiteral("Lead vocal (off = instrumental)")
                                                                  : QStringLiteral("Stem bus"),
                                  column, Fonts::font(Fonts::text(), 12));
        texts->addWidget(title);
        texts->addWidget(note);
        row->addLayout(texts, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        v->addLayout(row);
        auto *url = new PlainLabel(column);
        url->setObjectName(stem + QStringLiteral("Url"));
        url->setFont(Fonts::font(Fonts::text(), 11));
        url->setElideMode(Qt::ElideRight);
        // Hidden until sync() has an address to show for this stem.
        url->hide();
        v->addWidget(url);
        m_switches.append(toggle);
        m_stemTitles.append(title);
        m_stemNotes.append(note);
        m_urlLabels.append(url);
    }

    v->addSpacing(8);
    m_card = new ScoreCard(column);
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(20, 18, 20, 18);
    card->setSpacing(10);
    m_cardHeading = fixedLabel(QStringLiteral("Pitch match"), m_card, Fonts::display(18));
    QFont big = Fonts::font(Fonts::text(), 28, QFont::Bold);
    m_scoreLine = fixedLabel(QString(), m_card, big);
    m_scoreLine->setObjectName(QStringLiteral("scoreLine"));
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_start = new BusyButton(BusyButton::Kind::Filled, m_card);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setText(QStringLiteral("Start"));
    m_stop = new BusyButton(BusyButton::Kind::Outlined, m_card);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setText(QStringLiteral("Stop & submit"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    card->addWidget(m_cardHeading);
    card->addWidget(m_scoreLine);
    card->addLayout(buttons);
    v->addWidget(m_card);
    v->addStretch(1);
    return column;
}

void KaraokeStemScreen::open()
{
    // Must be set before followPlayer() below, which otherwise stops after redrawing and never
    // looks up the stems.
    m_opened = true;
    const Preferences &prefs = Preferences::instance();
    // A stem with no stored value counts as on.
    for (const QString &stem : stemNames())
        m_stems.insert(stem, prefs.getBool(prefKey(stem), true));
    sync();
    applyStemMix();
    followPlayer();
}

void KaraokeStemScreen::followPlayer()
{
    // Redraws on every player change, even when no lookup follows, so the heading also reacts when
    // playback ends.
    sync();
    if (!m_opened)
        return;
    const std::optional<Track> track = playingTrack();
    // When nothing plays, m_trackId keeps its last value, so the same track coming back does not
    // cause another lookup.
    if (!track || m_trackId == track->id)
        return;
    // Set before the lookup is scheduled, so further player changes for the same track do not
    // schedule it again.
    m_trackId = track->id;
    const qint64 id = track->id;
    QPointer<KaraokeStemScreen> self(this);
    // The request starts from the event loop rather than inside the player's notification, and
    // only if the page still exists by then.
    Scheduler::instance().singleShot(0, [self, id]() {
        if (self)
            fireAndForget(self->refreshRemoteStems(id));
    }).detach();
}

void KaraokeStemScreen::toggleStem(QString stem)
{
    // m_stems is the truth and the switch follows it: the value is flipped here and sync() sets
    // the button to match.
    m_stems.insert(stem, !m_stems.value(stem, true));
    sync();
    Preferences &prefs = Preferences::instance();
    // Stores all four switches, not just the one clicked, so the preferences hold the complete set
    // after the first toggle.
    for (const QString &name : stemNames())
        prefs.setBool(prefKey(name), m_stems.value(name, true));
    applyStemMix();
}

void KaraokeStemScreen::applyStemMix()
{
    AudioEffectsState *effects = nullptr;
    // A failed lookup is logged and treated like missing effects: the switches still change and
    // are stored, only the sound stays as it is.
    try {
        if (AppScope *scope = AppScope::current())
            effects = scope->read<AudioEffectsState>();
    } catch (...) {
        logSetAside(lcUi, "Looking up the live effects");
    }
    if (!effects)
        return;
    const bool vocals = m_stems.value(QStringLiteral("vocals"), true);
    const bool drums = m_stems.value(QStringLiteral("drums"), true);
    const bool bass = m_stems.value(QStringLiteral("bass"), true);
    const bool acoustic = effects->acoustic();
    // Vocals on turns acoustic off. Vocals off with drums or bass on turns it on. With vocals,
    // drums and bass all off it stays as it was, and "other" has no say. The setter is called only
    // when the value would change.
    if (vocals) {
        if (acoustic)
            fireAndForget(effects->setAcoustic(false));
    } else if (drums || bass) {
        if (!acoustic)
            fireAndForget(effects->setAcoustic(true));
    }
}

void KaraokeStemScreen::startPoll()
{
    QPointer<KaraokeStemScreen> self(this);
    m_poll = Scheduler::instance().periodic(kPollMs, [self]() {
        // The id is read at each poll, so the poll moves along when the page changes to another
        // track.
        if (self && self->m_trackId)
            fireAndForget(self->refreshRemoteStems(*self->m_trackId));
    });
}

QCoro::Task<> KaraokeStemScreen::refreshRemoteStems(qint64 trackId)
{
    // The page can be closed while the request is waiting, so members are touched only after the
    // stillShown() check.
    QPointer<KaraokeStemScreen> self(this);
    JsonValue reply;
    bool failed = false;
    try {
        ApiClient *api = AppScope::current()->read<ApiClient>();
        reply = co_await api->get(QStringLiteral("/api/stems/tracks/") + QString::number(trackId));
    } catch (...) {
        logSetAside(lcUi, "Asking for a track's stems");
        // Only noted here; the status is written further down, once it is known that the page is
        // still up and still on this track.
        failed = true;
    }
    if (!Navigator::stillShown(self))
        co_return;
    // The player moved on while we waited: this answer is about a track the
    // page no longer shows, and the new track's own reply decides.
    if (m_trackId && *m_trackId != trackId)
        co_return;
    // A reply that is not a map counts as a failure too. A poll already running is left going, so
    // a passing failure is asked about again.
    if (failed || !reply.isMap()) {
        m_status = QStringLiteral("unavailable");
        sync();
        co_return;
    }
    const JsonMap map = reply.toMap();
    const JsonValue jobValue = map.value(QStringLiteral("job"));
    // Without a job the map is empty, which clears all four addresses and, unless the reply says
    // ready, gives the status "none".
    const JsonMap job = jobValue.isMap() ? jobValue.toMap() : JsonMap();
    const bool ready = map.value(QStringLiteral("ready")).isTrue();
    for (const QString &stem : stemNames()) {
        const JsonValue url = job.value(stem + QStringLiteral("_url"));
        m_urls.insert(stem, url.isString() ? std::optional<QString>(url.toString()) : std::nullopt);
    }
    // The reply's own ready flag outranks the job's status text.
    if (ready) {
        m_status = QStringLiteral("ready");
        m_poll.cancel();
    } else {
        const JsonValue status = job.value(QStringLiteral("status"));
        m_status = status.isString() ? status.toString() : QStringLiteral("none");
        if (m_status == QLatin1String("queued") || m_status == QLatin1String("running")) {
            // Each poll's reply comes through here as well; an active poll is kept rather than
            // replaced every time.
            if (!m_poll.isActive())
                startPoll();
        } else {
            // A job that failed, or that the backend no longer knows, will
            // not become ready by asking again.
            m_poll.cancel();
        }
    }
    sync();
}

QCoro::Task<> KaraokeStemScreen::enqueueStems(qint64 trackId)
{
    QPointer<KaraokeStemScreen> self(this);
    QString failure;
    try {
        ApiClient *api = AppScope::current()->read<ApiClient>();
        JsonMap body;
        body.insert(QStringLiteral("track_id"), trackId);
        co_await api->post(QStringLiteral("/api/stems/jobs"), JsonValue(body));
    } catch (...) {
        failure = errorText(std::current_exception());
        if (failure.isEmpty())
            failure = QStringLiteral("Exception");
    }
    if (!Navigator::stillShown(self))
        co_return;
    if (!failure.isEmpty()) {
        SnackBarHost::showText(this, QStringLiteral("Enqueue failed · ") + failure);
        co_return;
    }
    // The job was queued for a track that has stopped playing meanwhile; the
    // page now shows another track's stems.
    if (m_trackId && *m_trackId != trackId)
        co_return;
    // Shown at once, without waiting for the backend to report the job.
    m_status = QStringLiteral("queued");
    sync();
    // Starts the interval afresh from this moment. The lookup that follows gives the first answer
    // right away and stops the poll again if the job is already over.
    m_poll.cancel();
    startPoll();
    co_await refreshRemoteStems(trackId);
}

void KaraokeStemScreen::startScore()
{
    // Ends a run still in progress, so two timers never add samples to the same sum.
    m_scoreTimer.cancel();
    m_scoreStartMs = Scheduler::instance().nowMs();
    m_sampleCount = 0;
    m_sampleSum = 0;
    m_scoring = true;
    if (randomSource()) {
        m_random = randomSource();
    } else {
        // The generator is held by a shared pointer, so copies of m_random advance one common
        // sequence instead of each repeating it.
        auto generator = std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded());
        m_random = [generator]() { return generator->generateDouble(); };
    }
    QPointer<KaraokeStemScreen> self(this);
    m_scoreTimer = Scheduler::instance().periodic(kSampleMs, [self]() {
        if (self)
            self->takeSample();
    });
    sync();
}

void KaraokeStemScreen::takeSample()
{
    // A replaced source may return anything, so the number is forced into 0..1; without a source
    // it is 0.
    const double r = std::clamp(m_random ? m_random() : 0.0, 0.0, 1.0);
    const bool vocals = m_stems.value(QStringLiteral("vocals"), true);
    // With vocals on a sample lies in 0.55..0.95, with vocals off in 0.25..0.60; a draw of 0.5
    // gives 0.75 or 0.425. The switch is read for each sample, so toggling it mid-run shifts the
    // later ones.
    const double sample = vocals ? r * 0.4 + 0.55 : r * 0.35 + 0.25;
    ++m_sampleCount;
    m_sampleSum += sample;
    // The mean so far as a percentage: samples of 0.75 and 0.65 give 70.
    m_score = m_sampleSum / m_sampleCount * 100;
    sync();
}

QCoro::Task<> KaraokeStemScreen::stopAndSubmit()
{
    // The timer ends before the sums are read, and well before the wait, so no late sample changes
    // the result being sent.
    m_scoreTimer.cancel();
    m_scoring = false;
    // Stopping before the first sample gives 0 instead of dividing by zero.
    const double accuracy = m_sampleCount > 0 ? m_sampleSum / m_sampleCount : 0.0;
    // Rounded to a whole number for the score, 0.726 to 73, while the accuracy is sent unrounded.
    const qint64 finalScore = std::clamp<qint64>(qint64(std::lround(100 * accuracy)), 0, 100);
    m_score = double(finalScore);
    const int samples = m_sampleCount;
    sync();
    const std::optional<Track> track = playingTrack();
    // With nothing playing the final score stays on the page but is not sent.
    if (!track)
        co_return;
    QPointer<KaraokeStemScreen> self(this);
    QString failure;
    try {
        ApiClient *api = AppScope::current()->read<ApiClient>();
        JsonMap body;
        body.insert(QStringLiteral("track_id"), track->id);
        body.insert(QStringLiteral("score"), finalScore);
        body.insert(QStringLiteral("accuracy"), accuracy);
        body.insert(QStringLiteral("samples"), samples);
        co_await api->post(QStringLiteral("/api/gamify/karaoke/score"), JsonValue(body));
    } catch (...) {
        failure = errorText(std::current_exception());
        if (failure.isEmpty())
            failure = QStringLiteral("Exception");
    }
    // From here on the page itself is used for the message, so it must still be showing.
    if (!Navigator::stillShown(self))
        co_return;
    if (!failure.isEmpty())
        SnackBarHost::showText(this, QStringLiteral("Score not submitted · ") + failure);
    else
        SnackBarHost::showText(this, QStringLiteral("Karaoke score ") + QString::number(finalScore) + QStringLiteral(" · Zell Coins updated"));
}

void KaraokeStemScreen::sync()
{
    const std::optional<Track> track = playingTrack();
    const QString heading = track ? track->title + QStringLiteral(" · ") + track->artistName : QStringLiteral("Nothing playing");
    // The font is chosen to suit the heading's text, so both are set together and only when the
    // heading really changes; sync() also runs on every score sample.
    if (heading != m_track->text()) {
        m_track->setFont(Fonts::display(20, heading));
        m_track->setText(heading);
    }
    m_statusLabel->setText(statusText(m_status));
    // Offered for a playing track until its stems are ready, so it also stays available after a
    // failed job.
    m_enqueue->setVisible(track && m_status != QLatin1String("ready"));
    for (int i = 0; i < m_switches.size(); ++i) {
        const QString &stem = stemNames().at(i);
        m_switches.at(i)->setChecked(m_stems.value(stem, true));
        const std::optional<QString> url = m_urls.value(stem);
        PlainLabel *label = m_urlLabels.at(i);
        // A missing address and an empty one are treated alike: the line is hidden.
        const bool show = url && !url->isEmpty();
        if (show)
            label->setText(*url);
        label->setVisible(show);
    }
    // Whole seconds, cut off rather than rounded: 12900 ms gives 12. Before the first start there
    // is no start time and the count is 0.
    const qint64 seconds = m_scoreStartMs ? (Scheduler::instance().nowMs() - *m_scoreStartMs) / 1000 : 0;
    m_scoreLine->setText(scoreLine(m_scoring, m_score, seconds));
    // Starting needs a track, stopping does not: a run can still be ended after playback has
    // stopped.
    m_start->setEnabled(track && !m_scoring);
    m_stop->setEnabled(m_scoring);
}

void KaraokeStemScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_track, ClmColors::fg);
    Ink::set(m_statusLabel, ClmColors::mutedInk());
    for (QLabel *l : std::as_const(m_stemTitles))
        Ink::set(l, ClmColors::fg);
    for (QLabel *l : std::as_const(m_stemNotes))
        Ink::set(l, ClmColors::mutedInk());
    for (PlainLabel *l : std::as_const(m_urlLabels))
        Ink::set(l, ClmColors::mutedInk());
    Ink::set(m_cardHeading, ClmColors::fg);
    // Made legible against the elevated colour because this line sits on the score card, not on
    // the page background.
    Ink::set(m_scoreLine, ClmColors::legible(ClmColors::accent, ClmColors::elevated, ClmColors::kLargeRatio));
    update();
    // The score card reads its colours while painting, so the children have to be repainted for a
    // new theme to show.
    for (QWidget *w : findChildren<QWidget *>())
        w->update();
}

void KaraokeStemScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Fills only the part that needs repainting.
    p.fillRect(event->rect(), ClmColors::bg);
}
