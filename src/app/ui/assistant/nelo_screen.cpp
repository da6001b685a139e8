/*
 * Runs a chat page: a question is added to the conversation, posted together with the earlier
 * turns, and the reply is added as a further record. Each record gets one bubble widget, and
 * redraw() derives the status line, the visible body page and the state of the input row from
 * m_conversation, m_engine and m_busy. send() sets m_busy before the request starts and _send()
 * clears it after the answer or the error note is in place, so a second question has to wait. Both
 * coroutines hold the page through a QPointer and check that it is still shown before they change
 * it.
 */
#include "ui/assistant/nelo_screen.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/tween_animation.h"
#include "ui/player/play_tracks.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/page_title_bar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The widest a bubble may get as a share of the page, padding included: a page 1000 wide allows
// 820.
constexpr double kBubbleShare = 0.82;
constexpr int kBubbleRadius = 14;
constexpr int kBubblePadding = 12;
constexpr int kSideMargin = 24;

// These names key the stored records as well as the JSON sent and received, so changing one
// changes what is exchanged with the server.
const QString kRole = QStringLiteral("role");
const QString kContent = QStringLiteral("content");
const QString kTracks = QStringLiteral("tracks");
const QString kIntent = QStringLiteral("intent");
const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// A missing value and one of another type both read as an empty string, so callers can compare
// roles without checking the type first.
QString textOf(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// Strengths of the accent tints. Painting and the choice of text colours share them, so the
// contrast is judged against the tint that is really drawn.
constexpr double kQuestionTint = 0.18;
constexpr double kTonalTint = 0.22;

// `color` at `alpha` as it shows over `background`.
QColor over(const QColor &color, double alpha, const QColor &background)
{
    // A QColor made from rgb() is opaque, so an alpha already in `color` is dropped and `alpha`
    // alone weighs the mix.
    return Painting::mix(background, QColor(color.rgb()), alpha);
}

// One turn of the conversation: its text on a rounded card, and a play
// button when the reply picked music.
class Bubble : public QWidget {
public:
    // The play button is made only for a positive track count; otherwise play() returns null, and
    // callers have to test for that.
    Bubble(bool mine, const QString &text, int trackCount, QWidget *parent)
        : QWidget(parent), m_mine(mine), m_trackCount(trackCount)
    {
        setObjectName(mine ? QStringLiteral("neloQuestion") : QStringLiteral("neloReply"));
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(kBubblePadding, 10, kBubblePadding, 10);
        v->setSpacing(8);
        m_text = new PlainLabel(this);
        m_text->setObjectName(QStringLiteral("neloBubbleText"));
        m_text->setWordWrap(true);
        m_text->setFont(textFont(14));
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_text->setText(text);
        v->addWidget(m_text);
        if (trackCount > 0) {
            m_play = new ClmButton(Icons::Play, this);
            m_play->setObjectName(QStringLiteral("neloPlay"));
            m_play->setFocusPolicy(Qt::StrongFocus);
            m_play->setGlyphSize(18);
            m_play->setTextFont(textFont(13, QFont::DemiBold));
            v->addWidget(m_play, 0, Qt::AlignLeft);
        }
        setAttribute(Qt::WA_StyledBackground, false);
    }

    ClmButton *play() const { return m_play; }

    // The turn's own text is never translated, just the button's caption: with three tracks it is
    // the translated word followed by " · 3".
    void relabel(const AppStrings &s)
    {
        if (m_play)
            m_play->setText(s.t(QStringLiteral("nelo.play")) + QStringLiteral(" · ") + QString::number(m_trackCount));
    }

    void restyle()
    {
        Ink::set(m_text, ClmColors::legible(ClmColors::fg, background()));
        if (m_play) {
            // A tonal pill of the accent.
            m_play->setFill(Painting::withAlpha(ClmColors::accent, kTonalTint));
            // The pill is see-through, so its caption is judged against the pill blended over the
            // card, not against the accent itself.
            m_play->setColor(ClmColors::legible(ClmColors::accent, over(ClmColors::accent, kTonalTint, background())));
        }
        update();
    }

    // Fits the bubble to its text, at most `maxWidth` wide.
    void fit(int maxWidth)
    {
        // Room for the text once both paddings are taken off: a limit of 820 leaves 796. The floor
        // of 40 keeps the width usable while the page has no real size yet.
        const int inner = qMax(40, maxWidth - 2 * kBubblePadding);
        const QFontMetrics fm(m_text->font());
        // Starts the search for the longest line, counting the text's own line breaks only. Word
        // wrap comes into play when that line is wider than `inner`.
        int natural = 0;
        for (const QString &line : m_text->text().split(QLatin1Char('\n')))
            natural = qMax(natural, fm.horizontalAdvance(line) + 2);
        if (m_play)
            natural = qMax(natural, m_play->sizeHint().width());
        // With 796 available, a line measuring 300 gives a text width of 302 and a bubble of 326;
        // a line measuring 2000 is held to 796 and wraps.
        const int width = qBound(24, natural, inner);
        m_text->setFixedWidth(width);
        // The height of wrapped text depends on its width, so this has to follow the line that
        // fixes the width.
        m_text->setFixedHeight(m_text->heightForWidth(width));
        setFixedWidth(width + 2 * kBubblePadding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_mine ? Painting::withAlpha(ClmColors::accent, kQuestionTint) : ClmColors::card);
        p.drawRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
    }

private:
    // The card's colour as an opaque value. A question's tint is blended over the page colour,
    // because that is what lies behind the bubble.
    QColor background() const
    {
        return m_mine ? over(ClmColors::accent, kQuestionTint, ClmColors::bg) : ClmColors::card;
    }

    bool m_mine;
    int m_trackCount;
    PlainLabel *m_text = nullptr;
    ClmButton *m_play = nullptr;
};
} // namespace

NeloScreen::NeloScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("neloScreen"));
    QPointer<NeloScreen> self(this);
    m_api = scopedState<ApiClient>("The assistant's backend client");
    m_player = scopedState<PlayerState>("The assistant's player");
    // A language change goes through redraw(), which sets the captions anew; that is why the
    // widgets below are created without texts.
    m_locale = watchedState<LocaleState>(this, [self]() {
        if (self)
            self->redraw();
    }, "The assistant's language");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const PageTitleBar bar = PageTitleBar::make(this, QString());
    m_back = bar.back;
    m_title = bar.title;
    outer->addLayout(bar.row);
    m_status = new PlainLabel(this);
    m_status->setObjectName(QStringLiteral("neloStatus"));
    m_status->setFont(textFont(12));
    m_status->setContentsMargins(kSideMargin, 0, kSideMargin, 8);
    outer->addWidget(m_status);

    // Holds two pages, the introduction and the message list; redraw() shows the first for as long
    // as the conversation is empty.
    m_body = new QStackedWidget(this);
    m_lede = new PlainLabel(m_body);
    m_lede->setObjectName(QStringLiteral("neloLede"));
    m_lede->setWordWrap(true);
    m_lede->setAlignment(Qt::AlignCenter);
    m_lede->setFont(textFont(15));
    m_lede->setContentsMargins(48, 0, 48, 0);
    m_body->addWidget(m_lede);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("neloMessages"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_messages = new QWidget(m_scroll);
    m_messages->setAutoFillBackground(false);
    m_messagesLayout = new QVBoxLayout(m_messages);
    m_messagesLayout->setContentsMargins(kSideMargin, 8, kSideMargin, 16);
    m_messagesLayout->setSpacing(10);
    // Has to be in place before the first bubble: addBubble() inserts at count() - 1, which is
    // index 0 while this stretch is the sole item.
    m_messagesLayout->addStretch(1);
    m_scroll->setWidget(m_messages);
    m_body->addWidget(m_scroll);
    outer->addWidget(m_body, 1);

    auto *inputRow = new QHBoxLayout();
    inputRow->setContentsMargins(kSideMargin, 8, kSideMargin, 16);
    inputRow->setSpacing(8);
    m_input = new FormField(this);
    m_input->setObjectName(QStringLiteral("neloInput"));
    inputRow->addWidget(m_input, 1);
    m_send = new ClmButton(Icons::Send, this);
    m_send->setObjectName(QStringLiteral("neloSend"));
    m_send->setFocusPolicy(Qt::StrongFocus);
    inputRow->addWidget(m_send, 0, Qt::AlignVCenter);
    outer->addLayout(inputRow);

    m_scrollAnimation = new TweenAnimation(this);
    m_scrollAnimation->setDuration(kScrollMs);
    m_scrollAnimation->setEasing(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &TweenAnimation::valueChanged, this,
            [this](double value) { m_scroll->verticalScrollBar()->setValue(qRound(value)); });

    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    // The button and the Enter key take the same path; send() itself turns away blank text and a
    // question asked during a wait.
    connect(m_send, &QAbstractButton::clicked, this, [this]() { send(); });
    connect(m_input, &FormField::returnPressed, this, [this]() { send(); });
    setTabOrder(m_back, m_input->edit());
    setTabOrder(m_input->edit(), m_send);

    Restyle::follow(this, [self]() {
        if (self)
            self->restyle();
    });
    // Comes after the widgets are built, since redraw() and the restyle() it calls use them
    // without null checks.
    redraw();

    // The engine's status is asked for once the first frame is out.
    QMetaObject::invokeMethod(
        this, [self]() { fireAndForget(_status(self)); }, Qt::QueuedConnection);
}

NeloScreen::~NeloScreen() = default;

// Falls back to default-constructed strings when the locale state is gone, so callers need no
// check of their own.
AppStrings NeloScreen::strings() const { return m_locale ? m_locale->s() : AppStrings(); }

QString NeloScreen::statusText(const std::optional<JsonMap> &engine, const AppStrings &strings)
{
    // Before the first status reply there is no engine map; the empty one lacks "configured", so
    // the line reads offline.
    const JsonMap info = engine.value_or(JsonMap());
    if (!info.value(QStringLiteral("configured")).isTrue())
        return strings.t(QStringLiteral("nelo.offline"));
    QString label = QStringLiteral("Nelo");
    // The order of the keys sets the preference, and the loop stops at the first one that holds a
    // value. A value that is not a string is shown in its text form.
    for (const char *key : {"model", "name"}) {
        const JsonValue value = info.value(QLatin1String(key));
        if (!Json::isAbsent(value)) {
            label = Json::textForm(value);
            break;
        }
    }
    return strings.t(QStringLiteral("nelo.ready")) + QStringLiteral(" · ") + label;
}

JsonMap NeloScreen::requestBody(const QList<JsonMap> &conversation, std::optional<qint64> nowTrackId, const QString &locale)
{
    JsonList messages;
    for (const JsonMap &record : conversation) {
        const QString role = textOf(record, kRole);
        if (role != kUser && role != kAssistant)
            continue;
        // Built afresh with role and content alone, so the tracks and intent kept in a reply's
        // record are not sent back.
        JsonMap message;
        message.insert(kRole, role);
        message.insert(kContent, textOf(record, kContent));
        messages.append(message);
    }
    JsonMap body;
    body.insert(QStringLiteral("messages"), messages);
    // With nothing playing the key is still sent, holding null, rather than left out.
    body.insert(QStringLiteral("now_track_id"), nowTrackId ? JsonValue(*nowTrackId) : JsonValue(nullptr));
    body.insert(QStringLiteral("locale"), locale);
    body.insert(QStringLiteral("save_playlist"), false);
    return body;
}

QString NeloScreen::statusLine() const { return m_status->text(); }

QList<ClmButton *> NeloScreen::playButtons() const
{
    return m_messages->findChildren<ClmButton *>(QStringLiteral("neloPlay"));
}

void NeloScreen::send()
{
    const QString text = m_input->text().trimmed();
    if (text.isEmpty() || m_busy)
        return;
    // Read before append(), whose redraw() disables the field and so takes the focus from it.
    m_refocus = m_input->edit()->hasFocus();
    m_input->edit()->clear();
    // Set before append() as well, so that its redraw() already shows the hourglass and the
    // disabled field.
    m_busy = true;
    JsonMap question;
    question.insert(kRole, kUser);
    question.insert(kContent, text);
    append(question);
    std::optional<qint64> nowTrack;
    if (m_player && m_player->nowPlaying())
        nowTrack = m_player->nowPlaying()->track.id;
    const QString locale = m_locale ? m_locale->locale() : QStringLiteral("en");
    // The body is built after the question was appended, so the question is its last message. The
    // coroutine gets this finished body and does not read the conversation again.
    fireAndForget(_send(QPointer<NeloScreen>(this), requestBody(m_conversation, nowTrack, locale)));
}

QCoro::Task<> NeloScreen::_status(QPointer<NeloScreen> self)
{
    if (!self || !self->m_api)
        co_return;
    try {
        const JsonValue reply = co_await self->m_api->get(QStringLiteral("/api/ai/status"));
        // The page may have been left during the wait. A reply that is not an object is dropped,
        // and the status line stays as it was.
        if (!Navigator::stillShown(self) || !reply.isMap())
            co_return;
        self->m_engine = reply.toMap();
        self->redraw();
    } catch (...) {
        // Without a status the line keeps saying the assistant is offline.
    }
}

QCoro::Task<> NeloScreen::_send(QPointer<NeloScreen> self, JsonMap body)
{
    // `self` is read here before the first wait, while the page that called send() still exists;
    // after the wait it has to be checked.
    QPointer<ApiClient> api(self->m_api);
    std::optional<QString> failure;
    try {
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        const JsonValue reply = co_await api->post(QStringLiteral("/api/ai/chat"), JsonValue(body));
        // Thrown into the handler below, so a malformed reply is shown in the conversation just as
        // a failed request is.
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The assistant's reply is not an object"));
        if (!Navigator::stillShown(self))
            co_return;
        const JsonMap answer = reply.toMap();
        JsonMap record;
        record.insert(kRole, kAssistant);
        const JsonValue text = answer.value(QStringLiteral("reply"));
        // A reply without text still makes a turn, with an empty bubble; a value of another type
        // is shown in its text form.
        record.insert(kContent, Json::isAbsent(text) ? QString() : Json::textForm(text));
        // addBubble() reads the tracks from the record, both to count them and to hand them to the
        // play button.
        record.insert(kTracks, answer.value(kTracks));
        record.insert(kIntent, answer.value(kIntent));
        const JsonValue engine = answer.value(QStringLiteral("engine"));
        // A chat reply can bring a newer engine status. When it has none, the last known status is
        // kept.
        if (engine.isMap())
            self->m_engine = engine.toMap();
        self->append(record);
    } catch (...) {
        // The error is just noted here and shown further down, after the page has been checked
        // again, because a request can also fail after the page was left.
        failure = ownErrorText(std::current_exception());
    }
    if (!Navigator::stillShown(self))
        co_return;
    if (failure) {
        // The error becomes a turn in the assistant's role, so it takes the usual bubble path and
        // counts as part of the conversation from then on.
        JsonMap note;
        note.insert(kRole, kAssistant);
        note.insert(kContent, self->strings().t(QStringLiteral("nelo.fail")) + QStringLiteral(": ") + *failure);
        self->append(note);
    }
    self->m_busy = false;
    // append() has redrawn already, but with m_busy still set. This pass enables the field, which
    // must happen before the focus is set, as a disabled widget cannot take it.
    self->redraw();
    // The field lost the focus while it was disabled; the next question
    // can be typed straight away.
    if (self->m_refocus)
        self->m_input->edit()->setFocus(Qt::OtherFocusReason);
}

// Keeps the records and the bubbles in step, one bubble for each record. redraw() brings the list
// to the front on the first turn; the queued scroll then finds it visible and does not give up.
void NeloScreen::append(JsonMap record)
{
    m_conversation.append(record);
    addBubble(record);
    redraw();
    scrollToEndSoon();
}

void NeloScreen::addBubble(const JsonMap &record)
{
    const bool mine = textOf(record, kRole) == kUser;
    const JsonValue tracks = record.value(kTracks);
    // Anything but an array counts as no tracks, which leaves the bubble without a play button.
    const int count = tracks.isArray() ? int(tracks.toArray().size()) : 0;
    auto *bubble = new Bubble(mine, textOf(record, kContent), count, m_messages);
    m_bubbles.append(bubble);
    // The caption is set before fit(), because fit() measures the button and widens the bubble
    // when the button is wider than the text.
    bubble->relabel(strings());
    bubble->restyle();
    bubble->fit(qRound(width() * kBubbleShare));
    if (ClmButton *play = bubble->play()) {
        QPointer<NeloScreen> self(this);
        const JsonList list = tracks.toArray();
        // The handler captures the list itself, so an older bubble goes on playing its own picks
        // after later replies.
        connect(play, &QAbstractButton::clicked, this, [self, list]() {
            if (self)
                fireAndForget(playTrackMaps(self, list, self->strings().t(QStringLiteral("nelo.mix"))));
        });
    }
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch goes on the left of a question and on the right of a reply, which pushes them to
    // opposite sides.
    if (mine)
        row->addStretch(1);
    row->addWidget(bubble);
    if (!mine)
        row->addStretch(1);
    // Before the trailing stretch, so the turns stack from the top.
    m_messagesLayout->insertLayout(m_messagesLayout->count() - 1, row);
}

void NeloScreen::scrollToEndSoon()
{
    QPointer<NeloScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (!self || !self->m_scroll->isVisible())
                return;
            // The scroll range grows only when the new bubble has been laid out. Delivering the
            // pending layout requests first makes maximum() include it; otherwise the animation
            // would stop at the old end.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QScrollBar *bar = self->m_scroll->verticalScrollBar();
            self->m_scrollAnimation->start(bar->value(), bar->maximum());
        },
        Qt::QueuedConnection);
}

void NeloScreen::redraw()
{
    const AppStrings s = strings();
    m_title->setText(s.t(QStringLiteral("nelo.title")));
    m_status->setText(statusText(m_engine, s));
    m_lede->setText(s.t(QStringLiteral("nelo.lede")));
    m_input->edit()->setPlaceholderText(s.t(QStringLiteral("nelo.placeholder")));
    m_body->setCurrentWidget(m_conversation.isEmpty() ? static_cast<QWidget *>(m_lede) : m_scroll);
    m_input->setEnabled(!m_busy);
    m_send->setEnabled(!m_busy);
    m_send->setGlyph(m_busy ? Icons::Hourglass : Icons::Send);
    // The header lists the bubbles as plain widgets because Bubble is local to this file.
    // addBubble() alone fills the list, so the cast holds.
    for (QWidget *widget : std::as_const(m_bubbles))
        static_cast<Bubble *>(widget)->relabel(s);
    // Comes last: the title's font is chosen from its new text, and the bubbles are fitted to
    // their new captions.
    restyle();
}

void NeloScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    m_title->setFont(Fonts::display(22, m_title->text()));
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_status, ClmColors::mutedInk());
    Ink::set(m_lede, ClmColors::mutedInk());
    m_send->setColor(m_busy ? ClmColors::mutedInk() : ClmColors::accent);
    const int maxWidth = qRound(width() * kBubbleShare);
    for (QWidget *widget : std::as_const(m_bubbles)) {
        static_cast<Bubble *>(widget)->restyle();
        static_cast<Bubble *>(widget)->fit(maxWidth);
    }
    update();
}

void NeloScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int maxWidth = qRound(width() * kBubbleShare);
    // The bubbles have fixed widths that no layout changes, so a new page width reaches them only
    // through fit().
    for (QWidget *widget : std::as_const(m_bubbles))
        static_cast<Bubble *>(widget)->fit(maxWidth);
}

void NeloScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // The scroll area and its content do not fill their own background, so this colour also shows
    // between the bubbles.
    p.fillRect(event->rect(), ClmColors::bg);
}
