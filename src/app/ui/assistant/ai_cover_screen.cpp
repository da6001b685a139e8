/*
 * Builds a page with three backend jobs: making cover art from a prompt, uploading a voice file,
 * and having the playing track sung. A button's handler checks what it can at once and then starts
 * a coroutine, which holds the page and the client through QPointer because either may go while a
 * reply is pending. Results land in the message, the art address and the enrolled flag, and sync
 * shows them. One busy flag covers the three jobs, so a second is not started while one is marked
 * as running; the voice status request runs outside it.
 */
#include "ui/assistant/ai_cover_screen.h"

#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/json.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/local/media_tools_screen.h"
#include "ui/player/play_tracks.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/scrolling_page.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Nothing on this page is logged: prompts, voice files and replies are the
// user's own.

namespace {
constexpr int kColumnWidth = 640;
constexpr int kArtSide = 180;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// A missing text becomes an explicit JSON null, so the key is still present in the request body.
JsonValue orNull(const std::optional<QString> &text) { return text ? JsonValue(*text) : JsonValue(nullptr); }
} // namespace

AiCoverScreen::AiCoverScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AiCoverScreen"));
    setFocusPolicy(Qt::ClickFocus);
    m_api = scopedState<ApiClient>("Looking up the backend client");
    // The account's client is the second choice. If that is missing too, m_api stays null and the
    // coroutines deal with it: the status request returns at once, while the art and singing jobs
    // show an error.
    if (!m_api) {
        if (AuthState *auth = scopedState<AuthState>("Looking up the account"))
            m_api = auth->api();
    }
    // A language change rewrites all the texts through relabel; a change in the player needs just
    // sync, which redraws the track line.
    m_locale = watchedState<LocaleState>(this, [this]() { relabel(); }, "Looking up the language");
    m_player = watchedState<PlayerState>(this, [this]() { sync(); }, "Looking up the cloud player");

    const ScrollingPage frame = ScrollingPage::make(this, t("aicover.title"));
    m_back = frame.back;
    m_title = frame.title;
    // buildColumn creates the buttons, fields and labels, so it has to come before the
    // connections, the tab order and the first relabel and restyle.
    frame.setColumn(buildColumn(frame.content), kColumnWidth, QMargins(24, 8, 24, 48));

    connect(m_gen, &QAbstractButton::clicked, this, [this]() { generateArt(); });
    connect(m_pickVoice, &QAbstractButton::clicked, this, [this]() { enrollVoice(); });
    connect(m_go, &QAbstractButton::clicked, this, [this]() { sing(); });
    connect(m_prompt, &FormField::returnPressed, this, [this]() {
        if (!m_busy)
            generateArt();
    });

    // Each call links one pair, so the calls are made in page order, each starting from the widget
    // the one before ended with.
    setTabOrder(m_back, m_prompt->edit());
    setTabOrder(m_prompt->edit(), m_gen);
    setTabOrder(m_gen, m_pickVoice);
    setTabOrder(m_pickVoice, m_confirm);
    setTabOrder(m_confirm, m_go);

    Restyle::follow(this, [this]() { restyle(); });
    // relabel ends in sync, so this also puts the initial state on screen: help text, enabled
    // buttons, no art and no message.
    relabel();
    restyle();

    // The voice status comes once the first frame is out.
    QPointer<AiCoverScreen> self(this);
    // With this as the context, the queued call is dropped if the page is destroyed first. The
    // lambda hands over a QPointer because the coroutine can outlive the page once it waits for
    // the reply.
    QMetaObject::invokeMethod(
        this, [self]() { fireAndForget(loadVoiceStatus(self)); }, Qt::QueuedConnection);
}

AiCoverScreen::~AiCoverScreen() = default;

QWidget *AiCoverScreen::buildColumn(QWidget *parent)
{
    // The texts are left empty here and the colours unset; relabel and restyle fill them in, so a
    // new widget usually needs a line in each of those too.
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    m_lede = Ink::label(QString(), column, textFont(15), true);
    m_lede->setObjectName(QStringLiteral("aiCoverLede"));
    v->addWidget(m_lede);
    // The count has to match the three keys in relabel, which uses a bullet's position as the
    // index into them.
    for (int i = 0; i < 3; ++i) {
        QLabel *bullet = Ink::label(QString(), column, textFont(14), true);
        bullet->setObjectName(QStringLiteral("aiCoverBullet%1").arg(i + 1));
        m_bullets.append(bullet);
        v->addWidget(bullet);
    }

    // Cover art.
    v->addSpacing(12);
    m_artHeading = Ink::label(QString(), column, Fonts::display(20), false);
    v->addWidget(m_artHeading);
    m_prompt = new FormField(column);
    m_prompt->setObjectName(QStringLiteral("aiCoverPrompt"));
    m_prompt->setIcon(Icons::Image);
    v->addWidget(m_prompt);
    m_gen = new BusyButton(BusyButton::Kind::Filled, column);
    m_gen->setObjectName(QStringLiteral("aiCoverGenerate"));
    v->addWidget(m_gen, 0, Qt::AlignLeft);
    m_art = new NetworkImage(column);
    m_art->setObjectName(QStringLiteral("aiCoverArt"));
    m_art->setRadius(16);
    m_art->setFixedSize(kArtSide, kArtSide);
    // Decodes up to 360 px for a 180 px square, which keeps the picture sharp on a display with a
    // scale factor of 2.
    m_art->setDecodeMaxSide(kArtSide * 2);
    m_art->hide();
    v->addWidget(m_art, 0, Qt::AlignLeft);

    // The user's voice.
    v->addSpacing(12);
    m_voiceHeading = Ink::label(QString(), column, Fonts::display(20), false);
    v->addWidget(m_voiceHeading);
    m_voiceLine = Ink::label(QString(), column, textFont(14), true);
    m_voiceLine->setObjectName(QStringLiteral("aiCoverVoiceLine"));
    v->addWidget(m_voiceLine);
    m_pickVoice = new BusyButton(BusyButton::Kind::Outlined, column);
    m_pickVoice->setObjectName(QStringLiteral("aiCoverPickVoice"));
    m_pickVoice->setLeadingIcon(Icons::Mic);
    v->addWidget(m_pickVoice, 0, Qt::AlignLeft);

    // The cover of the playing track.
    v->addSpacing(12);
    m_coverHeading = Ink::label(QString(), column, Fonts::display(20), false);
    v->addWidget(m_coverHeading);
    m_trackLine = new PlainLabel(column);
    m_trackLine->setObjectName(QStringLiteral("aiCoverTrack"));
    m_trackLine->setWordWrap(true);
    m_trackLine->setFont(textFont(15, QFont::Medium));
    v->addWidget(m_trackLine);
    m_confirm = new QCheckBox(column);
    m_confirm->setObjectName(QStringLiteral("aiCoverConfirm"));
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setFont(textFont(14));
    v->addWidget(m_confirm);
    m_go = new BusyButton(BusyButton::Kind::Filled, column);
    m_go->setObjectName(QStringLiteral("aiCoverGo"));
    v->addWidget(m_go, 0, Qt::AlignLeft);

    v->addSpacing(8);
    m_messageLabel = new PlainLabel(column);
    m_messageLabel->setObjectName(QStringLiteral("aiCoverMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(textFont(14, QFont::Medium));
    m_messageLabel->hide();
    v->addWidget(m_messageLabel);
    v->addStretch(1);
    return column;
}

QString AiCoverScreen::t(const char *key) const
{
    // Without a LocaleState the texts come from a default-constructed AppStrings.
    return (m_locale ? m_locale->s() : AppStrings()).t(QLatin1String(key));
}

std::optional<QString> AiCoverScreen::promptText() const
{
    // A prompt of blanks counts as none and is sent as null; "  night sky " is sent as "night
    // sky".
    const QString text = m_prompt->text().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Our own texts, in the language chosen now; what the user typed, ticked or
// was told stays.
void AiCoverScreen::relabel()
{
    m_title->setText(t("aicover.title"));
    m_lede->setText(t("aicover.lede"));
    const char *points[] = {"aicover.p1", "aicover.p2", "aicover.p3"};
    for (int i = 0; i < m_bullets.size(); ++i)
        m_bullets[i]->setText(QStringLiteral("• ") + t(points[i]));
    m_artHeading->setText(t("aicover.art"));
    m_prompt->setLabel(t("aicover.prompt"));
    m_gen->setText(t("aicover.gen"));
    m_voiceHeading->setText(t("aicover.enroll.title"));
    m_pickVoice->setText(t("aicover.pick_voice"));
    m_coverHeading->setText(t("aicover.pick.title"));
    m_confirm->setText(t("aicover.confirm"));
    m_go->setText(t("aicover.go"));
    // The voice line and the no-track text are translated as well, but depend on state, so sync
    // sets them. A message already shown is stored as finished text and keeps its old language.
    sync();
}

void AiCoverScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_lede, ClmColors::fg);
    for (QLabel *bullet : std::as_const(m_bullets))
        Ink::set(bullet, ClmColors::mutedInk());
    for (QLabel *heading : {m_artHeading, m_voiceHeading, m_coverHeading}) {
        Ink::set(heading, ClmColors::fg);
        heading->setFont(Fonts::display(20));
    }
    Ink::set(m_voiceLine, ClmColors::mutedInk());
    Ink::set(m_trackLine, ClmColors::fg);
    Ink::set(m_confirm, ClmColors::fg);
    Ink::set(m_messageLabel, ClmColors::onSurfaces(ClmColors::accent));
    m_art->setPlaceholderColor(ClmColors::card);
    // The three buttons are given no colours here, so a restyle has to ask them to repaint.
    for (QWidget *w : std::initializer_list<QWidget *>{m_gen, m_pickVoice, m_go, m_confirm, m_art})
        w->update();
}

// Shows the state: the voice line, the playing track, the buttons and the message.
void AiCoverScreen::sync()
{
    m_voiceLine->setText(t(m_enrolled ? "aicover.enrolled" : "aicover.enroll.help"));
    // Both branches end up in a temporary whose life the reference extends to the end of the
    // function, so now stays valid without a player too.
    const std::optional<NowPlaying> &now = m_player ? m_player->nowPlaying() : std::optional<NowPlaying>();
    m_trackLine->setText(now ? now->track.title + QStringLiteral(" — ") + now->track.artistName : t("aicover.need_track"));
    // The prompt and the checkbox stay usable during a job; a running request has its own copy of
    // the prompt and is not affected.
    for (BusyButton *button : {m_gen, m_pickVoice, m_go})
        button->setEnabled(!m_busy);
    m_art->setUrl(m_artUrl);
    m_art->setVisible(!m_artUrl.isEmpty());
    // An unset message hides the label, so it takes no room in the column.
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(m_message.has_value());
}

void AiCoverScreen::setBusy(bool busy)
{
    m_busy = busy;
    // Redraws everything, so results stored just before the call appear together with the change
    // of the buttons. The coroutines therefore set their message first and call this last.
    sync();
}

QCoro::Task<> AiCoverScreen::loadVoiceStatus(QPointer<AiCoverScreen> self)
{
    if (!self || !self->m_api)
        co_return;
    QPointer<ApiClient> api(self->m_api);
    try {
        const JsonValue reply = co_await api->get(QStringLiteral("/api/ai/voice/status"));
        // The page may have closed during the wait, so this test has to come before any use of
        // self after a co_await.
        if (!Navigator::stillShown(self))
            co_return;
        // A reply that is not a map, or has no "enrolled" entry, leaves the user shown as not
        // enrolled.
        self->m_enrolled = reply.isMap() && reply.toMap().value(QStringLiteral("enrolled")).isTrue();
        self->sync();
    } catch (...) {
        // Without a status the page shows the enrolment help.
    }
}

void AiCoverScreen::generateArt()
{
    if (m_busy)
        return;
    // The track is optional here: with nothing playing, track_id is sent as null and the art is
    // made from the prompt alone. sing, by contrast, refuses to start.
    std::optional<qint64> trackId;
    if (m_player && m_player->nowPlaying())
        trackId = m_player->nowPlaying()->track.id;
    // Cleared before setBusy so that its sync hides the message of the previous job while this one
    // runs.
    m_message.reset();
    setBusy(true);
    // The track id and the prompt are passed by value, so a track change or further typing does
    // not alter the request under way.
    fireAndForget(runArt(QPointer<AiCoverScreen>(this), QPointer<ApiClient>(m_api), trackId, promptText()));
}

QCoro::Task<> AiCoverScreen::runArt(QPointer<AiCoverScreen> self, QPointer<ApiClient> api, std::optional<qint64> trackId,
                                    std::optional<QString> prompt)
{
    try {
        // Thrown inside the try so that a missing client takes the same way as a failed request:
        // its text is shown and the buttons are enabled again.
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        JsonMap body;
        body.insert(QStringLiteral("track_id"), trackId ? JsonValue(*trackId) : JsonValue(nullptr));
        body.insert(QStringLiteral("prompt"), orNull(prompt));
        const JsonValue reply = co_await api->post(QStringLiteral("/api/ai/cover/generate"), JsonValue(body));
        // Leaving without clearing the busy flag is fine here, as the page is no longer shown.
        if (!Navigator::stillShown(self))
            co_return;
        if (reply.isMap()) {
            const JsonValue url = reply.toMap().value(QStringLiteral("url"));
            // The client may have gone during the wait, so api is tested again before its base
            // address is read. A url that is missing or not a string is passed on as nullopt.
            self->m_artUrl = absMedia(api ? api->base() : QString(),
                                      url.isString() ? std::optional<QString>(url.toString()) : std::nullopt);
            self->m_message = self->t("aicover.art_ok");
        }
    } catch (...) {
        const QString text = ownErrorText(std::current_exception());
        if (Navigator::stillShown(self))
            self->m_message = text;
    }
    // Reached after success and failure alike; without it the three buttons would stay disabled.
    if (Navigator::stillShown(self))
        self->setBusy(false);
}

void AiCoverScreen::enrollVoice()
{
    if (m_busy)
        return;
    // Signing in is checked before the picker opens, so nobody chooses a file that could not be
    // uploaded.
    if (!m_api || !m_api->signedIn()) {
        m_message = t("aicover.signin");
        sync();
        return;
    }
    // The busy flag is not set yet: runEnrol sets it once a file is chosen, so a cancelled picker
    // leaves nothing to undo.
    fireAndForget(runEnrol(QPointer<AiCoverScreen>(this), QPointer<ApiClient>(m_api)));
}

QCoro::Task<> AiCoverScreen::runEnrol(QPointer<AiCoverScreen> self, QPointer<ApiClient> api)
{
    QStringList picked;
    try {
        picked = co_await FilePickers::current().pickFiles(self, MediaToolsScreen::audioExtensions());
    } catch (...) {
        // A picker that fails counts as no choice.
        picked.clear();
    }
    // The page stays usable while the picker is open, so another job may have started meanwhile;
    // m_busy is tested again for that reason. A cancelled picker gives an empty list and ends here
    // silently.
    if (!Navigator::stillShown(self) || picked.isEmpty() || picked.first().isEmpty() || self->m_busy)
        co_return;
    // If several files come back, the first is used and the rest are ignored.
    const QString path = picked.first();
    self->setBusy(true);
    try {
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        ApiClient::FilePart part;
        part.field = QStringLiteral("file");
        // For /music/take1.wav the part is named take1.wav; the full path travels separately in
        // part.path.
        part.fileName = QFileInfo(path).fileName();
        part.contentType = QStringLiteral("application/octet-stream");
        part.path = path;
        // A named local in the coroutine's frame, so the list lives until the upload is done even
        // if the task keeps a reference to it.
        const QList<ApiClient::FilePart> parts{part};
        QCoro::Task<JsonValue> upload = api->postMultipart(parts);
        // The reply's content is not read: an upload that ends without an exception counts as
        // enrolled.
        co_await std::move(upload);
        if (!Navigator::stillShown(self))
            co_return;
        self->m_enrolled = true;
        self->m_message = self->t("aicover.enrolled");
    } catch (...) {
        const QString text = ownErrorText(std::current_exception());
        if (Navigator::stillShown(self))
            self->m_message = text;
    }
    if (Navigator::stillShown(self))
        self->setBusy(false);
}

void AiCoverScreen::sing()
{
    if (m_busy)
        return;
    // The track is checked before the tick box, so with both missing the user is asked for a track
    // first. A refusal sets a message and sends nothing.
    if (!m_player || !m_player->nowPlaying()) {
        m_message = t("aicover.need_track");
        sync();
        return;
    }
    if (!m_confirm->isChecked()) {
        // Repeats the checkbox's own text as the message, which points the user to the box left
        // unticked.
        m_message = t("aicover.confirm");
        sync();
        return;
    }
    const qint64 trackId = m_player->nowPlaying()->track.id;
    setBusy(true);
    fireAndForget(runSing(QPointer<AiCoverScreen>(this), QPointer<ApiClient>(m_api), trackId, promptText()));
}

QCoro::Task<> AiCoverScreen::runSing(QPointer<AiCoverScreen> self, QPointer<ApiClient> api, qint64 trackId,
                                     std::optional<QString> prompt)
{
    try {
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        JsonMap body;
        body.insert(QStringLiteral("track_id"), trackId);
        // A constant true is right because sing returns early unless the box is ticked. Any new
        // caller of this coroutine has to make that check itself.
        body.insert(QStringLiteral("confirm_own_voice"), true);
        body.insert(QStringLiteral("prompt"), orNull(prompt));
        const JsonValue reply = co_await api->post(QStringLiteral("/api/ai/cover/sing"), JsonValue(body));
        if (!Navigator::stillShown(self))
            co_return;
        if (reply.isMap()) {
            const JsonMap map = reply.toMap();
            const JsonValue text = map.value(QStringLiteral("reply"));
            // The backend's own words are preferred; the translated text stands in when the reply
            // has none.
            self->m_message = Json::isAbsent(text) ? self->t("aicover.ready") : Json::textForm(text);
            // Shown now, because opening the link is awaited below and the closing setBusy comes
            // after that. The buttons stay disabled until then.
            self->sync();
            QString link;
            const JsonValue links = map.value(QStringLiteral("links"));
            if (links.isMap()) {
                const JsonValue studio = links.toMap().value(QStringLiteral("studio"));
                // Without a studio entry the link stays a null string.
                if (!Json::isAbsent(studio))
                    link = Json::textForm(studio);
            }
            link = absMedia(api ? api->base() : QString(), link);
            // Only http and https links are handed to the browser.
            if (!link.isEmpty())
                co_await openExternalUrl(link);
        }
    } catch (...) {
        // Failing to open the link also ends up here, and its error text then replaces the reply
        // already shown.
        const QString text = ownErrorText(std::current_exception());
        if (Navigator::stillShown(self))
            self->m_message = text;
    }
    if (Navigator::stillShown(self))
        self->setBusy(false);
}
