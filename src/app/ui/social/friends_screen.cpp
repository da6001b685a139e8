/*
 * Shows a signed-in user's friends and friend requests and lets them send or answer one; when
 * signed out, a lede takes the place of these parts. The constructor builds the fixed widgets
 * once, and redraw fills them from m_friends, m_pending, m_message and m_busy, so a change to one
 * of these has to be followed by redraw. Backend calls run in static coroutines that hold the page
 * through a QPointer and test it before touching it after a wait, since the page may be gone by
 * then. Once the backend accepts a request or an answer, loadPeople fetches both lists afresh
 * instead of patching them locally.
 */
#include "ui/social/friends_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/browse/path_segment.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/social/share_screen.h"
#include "ui/social/social_rail.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 720;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// Gives an empty string for a missing key, a null or any other value that is not text.
// rebuildPending relies on this to fall back from the display name to the user name.
QString textOf(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// The object entries of a list reply; anything else in it is passed over.
QList<JsonMap> objectsOf(const JsonValue &list)
{
    QList<JsonMap> out;
    // A reply such as [{...}, 5, null] gives one entry, so the rebuild methods can read each entry
    // as a map without testing it.
    for (const JsonValue &entry : list.toArray())
        if (entry.isMap())
            out.append(entry.toMap());
    return out;
}

// One request row: a click anywhere but on its buttons opens the profile.
class PendingRow : public QWidget {
public:
    PendingRow(QString username, QWidget *parent) : QWidget(parent), m_username(std::move(username))
    {
        // Strong focus lets the row be reached with Tab as well as by a click, which the key
        // handling below depends on.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release, and only when the left button goes up inside the row, so dragging off it
    // first cancels the click. The accept and decline buttons consume their own mouse events,
    // which is why pressing them does not open the profile as well.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            openUserProfile(this, m_username);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            openUserProfile(this, m_username);
            return;
        }
        // Other keys go to the base class, which ignores them so that a parent widget can handle
        // them.
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(hasFocus() ? ClmColors::accent : ClmColors::border, hasFocus() ? 2 : 1));
        p.setBrush(ClmColors::card);
        // The outline is centred on its path, so the 2-pixel focus pen reaches 1 pixel to each
        // side; the inset of 1 keeps it from being clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    // The border's colour and width depend on hasFocus(), so gaining and losing focus both ask for
    // a repaint.
    void focusInEvent(QFocusEvent *event) override
    {
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    QString m_username;
};

// Drops the rows of a section at once; they are deleted later, as one of
// their buttons may be the sender of the signal that got here.
void clearLayout(QWidget *box)
{
    for (QObject *child : box->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
}
} // namespace

// Builds the fixed widgets, draws the first state and queues the first load. The state watchers
// are set up first, so their callbacks may reach redraw while members are still null. m_rail is
// created last and tells redraw that the others exist, so a new widget that redraw touches must be
// created before it.
FriendsScreen::FriendsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FriendsScreen"));
    setFocusPolicy(Qt::ClickFocus);
    m_locale = watchedState<LocaleState>(this, [this]() { redraw(); }, "Looking up the language");
    m_auth = watchedState<AuthState>(this, [this]() { redraw(); }, "Looking up the account");

    const ScrollingPage frame = ScrollingPage::make(this, t("common.friends"));
    m_back = frame.back;
    m_title = frame.title;
    // The share button is made only if the frame's first item is a horizontal layout. Otherwise
    // m_share stays null, which is why its later uses test it.
    if (auto *bar = qobject_cast<QHBoxLayout *>(frame.outer->itemAt(0)->layout())) {
        m_share = new ClmButton(Icons::Send, this);
        m_share->setObjectName(QStringLiteral("friendsShare"));
        m_share->setFocusPolicy(Qt::StrongFocus);
        bar->addWidget(m_share);
        QPointer<FriendsScreen> self(this);
        connect(m_share, &QAbstractButton::clicked, this, [self]() {
            // Without a navigator the click does nothing, and no ShareScreen is created.
            if (Navigator *nav = self ? Navigator::of(self) : nullptr)
                fireAndForget(nav->push(new ShareScreen()));
        });
    }

    auto *column = new QWidget(frame.content);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    m_lede = new PlainLabel(column);
    m_lede->setObjectName(QStringLiteral("friendsLede"));
    m_lede->setWordWrap(true);
    m_lede->setAlignment(Qt::AlignCenter);
    m_lede->setFont(textFont(15));
    v->addWidget(m_lede);

    m_signedInPart = new QWidget(column);
    auto *part = new QVBoxLayout(m_signedInPart);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(16);
    m_field = new FormField(m_signedInPart);
    m_field->setObjectName(QStringLiteral("friendsName"));
    m_field->setIcon(Icons::Person);
    m_send = new ClmButton(Icons::PersonAdd);
    m_send->setObjectName(QStringLiteral("friendsSend"));
    m_send->setFocusPolicy(Qt::StrongFocus);
    m_field->setTrailing(m_send);
    part->addWidget(m_field);
    m_messageLabel = new PlainLabel(m_signedInPart);
    m_messageLabel->setObjectName(QStringLiteral("friendsMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(textFont(14, QFont::Medium));
    part->addWidget(m_messageLabel);
    m_pendingBox = new QWidget(m_signedInPart);
    m_pendingBox->setObjectName(QStringLiteral("friendsPending"));
    auto *pendingLayout = new QVBoxLayout(m_pendingBox);
    pendingLayout->setContentsMargins(0, 0, 0, 0);
    pendingLayout->setSpacing(8);
    part->addWidget(m_pendingBox);
    m_friendsBox = new QWidget(m_signedInPart);
    m_friendsBox->setObjectName(QStringLiteral("friendsList"));
    auto *friendsLayout = new QVBoxLayout(m_friendsBox);
    friendsLayout->setContentsMargins(0, 0, 0, 0);
    friendsLayout->setSpacing(8);
    part->addWidget(m_friendsBox);
    v->addWidget(m_signedInPart);

    m_rail = new SocialRail(false, column);
    v->addWidget(m_rail);
    v->addStretch(1);
    frame.setColumn(column, kColumnWidth, QMargins(24, 8, 24, 48));

    connect(m_send, &QAbstractButton::clicked, this, [this]() { request(m_field->text()); });
    // Return in the field does not pass through the send button, so disabling that button alone
    // would not hold it back.
    connect(m_field, &FormField::returnPressed, this, [this]() {
        if (!m_busy)
            request(m_field->text());
    });
    // Tab runs from back to share, the name field and send; with no share button it goes from back
    // straight to the field.
    if (m_share)
        setTabOrder(m_back, m_share);
    setTabOrder(m_share ? static_cast<QWidget *>(m_share) : m_back, m_field->edit());
    setTabOrder(m_field->edit(), m_send);

    Restyle::follow(this, [this]() { redraw(); });
    redraw();

    // The lists load once the first frame is out.
    QPointer<FriendsScreen> self(this);
    // Queued, so loadPeople starts from the event loop after the constructor has returned. If the
    // page is deleted before that, self is null and the load ends at once.
    QMetaObject::invokeMethod(
        this, [self]() { fireAndForget(loadPeople(self)); }, Qt::QueuedConnection);
}

FriendsScreen::~FriendsScreen() = default;

// Also false when the account state or its client is absent, so both may be dereferenced after a
// true result, as loadPeople does.
bool FriendsScreen::signedIn() const { return m_auth && m_auth->api() && m_auth->api()->signedIn(); }

// Falls back to a default AppStrings when there is no locale state, which spares each label its
// own null test.
QString FriendsScreen::t(const char *key) const
{
    return (m_locale ? m_locale->s() : AppStrings()).t(QLatin1String(key));
}

// Blank input, or a call while another request runs, is dropped without a message. Input of "
// Alice " is sent as "alice". m_busy is set before the coroutine starts, and sendRequest clears it
// at its end.
void FriendsScreen::request(const QString &text)
{
    const QString name = text.trimmed().toLower();
    if (name.isEmpty() || m_busy)
        return;
    m_busy = true;
    // Drops the last result so that it is not taken for the answer to the new request while that
    // one runs.
    m_message.reset();
    redraw();
    fireAndForget(sendRequest(QPointer<FriendsScreen>(this), name));
}

// Unlike request, this neither tests nor sets m_busy, so several answers may run side by side. The
// generation count in loadPeople then decides whose lists are shown.
void FriendsScreen::respond(const QString &username, bool accept)
{
    fireAndForget(sendAnswer(QPointer<FriendsScreen>(this), username, accept));
}

// Fetches the friends, then the requests, and stores both together once the two fetches are over,
// so the page does not show half a refresh. A failed friends fetch ends here as a message, does
// not reach the caller, and leaves the lists already held as they were.
QCoro::Task<> FriendsScreen::loadPeople(QPointer<FriendsScreen> self)
{
    if (!self || !self->signedIn())
        co_return;
    QPointer<ApiClient> api(self->m_auth->api());
    // Each load takes the next number and shows its result only if no later load has begun. If
    // load 1 is still waiting when load 2 starts, the counter reads 2 and load 1 drops its reply,
    // however late it arrives.
    const int generation = ++self->m_loadGeneration;
    try {
        const JsonValue friends = co_await api->get(QStringLiteral("/api/friends"));
        if (!friends.isArray())
            throw TypeError(QStringLiteral("The friends reply is not a list"));
        // Stays absent if the client is gone or the request fails; the isArray() test below then
        // gives an empty request list.
        JsonValue pending;
        try {
            if (api)
                pending = co_await api->get(QStringLiteral("/api/friends/pending"));
        } catch (...) {
            // Without the requests the page still shows the friends.
            logSetAside(lcUi, "Loading friend requests");
        }
        if (!Navigator::stillShown(self) || self->m_loadGeneration != generation)
            co_return;
        self->m_friends = objectsOf(friends);
        self->m_pending = pending.isArray() ? objectsOf(pending) : QList<JsonMap>();
        self->redraw();
    } catch (...) {
        logSetAside(lcUi, "Loading friends");
        const QString message = errorText(std::current_exception());
        if (!Navigator::stillShown(self) || self->m_loadGeneration != generation)
            co_return;
        self->m_message = message;
        self->redraw();
    }
}

// Needs a live page on entry, since self is read before it is tested; request passes one in.
// Failures, a missing client among them, become the page's message and do not reach the caller.
QCoro::Task<> FriendsScreen::sendRequest(QPointer<FriendsScreen> self, QString name)
{
    QPointer<ApiClient> api(self->m_auth ? self->m_auth->api() : nullptr);
    try {
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        JsonMap body;
        body.insert(QStringLiteral("username"), name);
        const JsonValue reply = co_await api->post(QStringLiteral("/api/friends/request"), JsonValue(body));
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The request reply is not an object"));
        if (!Navigator::stillShown(self))
            co_return;
        const JsonValue status = reply.toMap().value(QStringLiteral("status"));
        // A reply without a status, such as {}, shows "ok"; otherwise the status itself becomes
        // the message.
        self->m_message = Json::isAbsent(status) ? QStringLiteral("ok") : Json::textForm(status);
        // Cleared only after success, so a name that failed stays in the field for another try.
        self->m_field->edit()->clear();
        // A successful reload does not touch m_message, so the text set above stays; a failed one
        // puts its own error there. m_busy is still set during the reload, which keeps the field
        // disabled until the new lists are in.
        co_await loadPeople(self);
    } catch (...) {
        logSetAside(lcUi, "Sending a friend request");
        const QString message = errorText(std::current_exception());
        if (Navigator::stillShown(self))
            self->m_message = message;
    }
    // Success and failure both arrive here, since the field and button would stay disabled if
    // m_busy were not cleared in either case.
    if (!Navigator::stillShown(self))
        co_return;
    self->m_busy = false;
    self->redraw();
}

// Posts to a path made of the user name and the answer: for the segment "bob", accepting goes to
// /api/friends/bob/accept and declining to /api/friends/bob/decline. On success it leaves
// m_message alone and lets the reload bring the changed lists.
QCoro::Task<> FriendsScreen::sendAnswer(QPointer<FriendsScreen> self, QString username, bool accept)
{
    QPointer<ApiClient> api(self && self->m_auth ? self->m_auth->api() : nullptr);
    try {
        // The name is one step of the path, whatever it holds.
        const std::optional<QString> segment = pathSegment(username);
        // Thrown inside the try, so a name that gives no segment ends as a message on the page and
        // no request is made.
        if (!segment)
            throw ApiException(QStringLiteral("This user name cannot be answered"));
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        const QString path =
            QStringLiteral("/api/friends/") + *segment + (accept ? QStringLiteral("/accept") : QStringLiteral("/decline"));
        co_await api->post(path);
        co_await loadPeople(self);
    } catch (...) {
        logSetAside(lcUi, "Answering a friend request");
        const QString message = errorText(std::current_exception());
        if (!Navigator::stillShown(self))
            co_return;
        self->m_message = message;
        self->redraw();
    }
}

// Builds a heading and one row for each entry of m_pending. With no entries the box is hidden, so
// it takes no room in the column. This runs on every full redraw, so a row must not hold state
// that has to last.
void FriendsScreen::rebuildPending()
{
    clearLayout(m_pendingBox);
    // The cast holds because the constructor gives this box a QVBoxLayout; the two places must
    // change together.
    auto *v = static_cast<QVBoxLayout *>(m_pendingBox->layout());
    m_pendingBox->setVisible(!m_pending.isEmpty());
    if (m_pending.isEmpty())
        return;
    QLabel *heading = Ink::label(t("social.pending"), m_pendingBox, Fonts::display(18), false);
    heading->setObjectName(QStringLiteral("friendsPendingHeading"));
    Ink::set(heading, ClmColors::fg);
    v->addWidget(heading);
    QPointer<FriendsScreen> self(this);
    for (const JsonMap &entry : std::as_const(m_pending)) {
        const QString username = textOf(entry, QStringLiteral("username"));
        const QString display = textOf(entry, QStringLiteral("display_name"));
        // Only the exact status "incoming" brings the answer buttons. Any other value, or none, is
        // labelled as requested and can only be opened.
        const bool incoming = textOf(entry, QStringLiteral("status")) == QLatin1String("incoming");
        auto *row = new PendingRow(username, m_pendingBox);
        row->setObjectName(QStringLiteral("friendsPendingRow"));
        row->setAccessibleName(display.isEmpty() ? username : display);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 10, 12, 10);
        h->setSpacing(8);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *title = new PlainLabel(display.isEmpty() ? username : display, row);
        title->setObjectName(QStringLiteral("pendingTitle"));
        title->setElideMode(Qt::ElideRight);
        title->setFont(textFont(15, QFont::Medium));
        Ink::set(title, ClmColors::fg);
        auto *sub = new PlainLabel(t(incoming ? "social.incoming" : "social.requested"), row);
        sub->setObjectName(QStringLiteral("pendingSubtitle"));
        sub->setElideMode(Qt::ElideRight);
        sub->setFont(textFont(13));
        Ink::set(sub, ClmColors::mutedInk());
        texts->addWidget(title);
        texts->addWidget(sub);
        // The stretch of 1 gives the texts the spare width, so the buttons sit at the row's end.
        h->addLayout(texts, 1);
        if (incoming) {
            auto *decline = new BusyButton(BusyButton::Kind::Outlined, row);
            decline->setObjectName(QStringLiteral("pendingDecline"));
            decline->setText(t("social.decline"));
            auto *accept = new BusyButton(BusyButton::Kind::Filled, row);
            accept->setObjectName(QStringLiteral("pendingAccept"));
            accept->setText(t("social.accept"));
            h->addWidget(decline, 0, Qt::AlignVCenter);
            h->addWidget(accept, 0, Qt::AlignVCenter);
            // The name is copied into the handler, because m_pending is replaced when the reload
            // after an answer completes.
            connect(decline, &QAbstractButton::clicked, this, [self, username]() {
                if (self)
                    self->respond(username, false);
            });
            connect(accept, &QAbstractButton::clicked, this, [self, username]() {
                if (self)
                    self->respond(username, true);
            });
        }
        v->addWidget(row);
    }
}

// Works like rebuildPending, but with chips that wrap in a flow layout. The heading carries the
// size of m_friends, so three friends end it in "· 3".
void FriendsScreen::rebuildFriends()
{
    clearLayout(m_friendsBox);
    auto *v = static_cast<QVBoxLayout *>(m_friendsBox->layout());
    m_friendsBox->setVisible(!m_friends.isEmpty());
    if (m_friends.isEmpty())
        return;
    QLabel *heading = Ink::label(t("common.friends") + QStringLiteral(" · ") + QString::number(m_friends.size()),
                                 m_friendsBox, Fonts::display(18), false);
    heading->setObjectName(QStringLiteral("friendsHeading"));
    Ink::set(heading, ClmColors::fg);
    v->addWidget(heading);
    auto *chips = new QWidget(m_friendsBox);
    auto *flow = new FlowLayout(chips, 8);
    for (const JsonMap &entry : std::as_const(m_friends)) {
        const QString username = textOf(entry, QStringLiteral("username"));
        auto *chip = new ClmButton(chips);
        chip->setObjectName(QStringLiteral("friendChip"));
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setText(QStringLiteral("@") + username);
        chip->setTextFont(textFont(14, QFont::Medium));
        chip->setColor(ClmColors::fg);
        chip->setFill(ClmColors::card);
        chip->setPadding(10);
        flow->addWidget(chip);
        // The chip is the context object, so the connection ends with it, and the copied name does
        // not depend on m_friends staying unchanged.
        connect(chip, &QAbstractButton::clicked, chip, [chip, username]() { openUserProfile(chip, username); });
    }
    v->addWidget(chips);
}

// Brings the page in line with the current language, account, busy flag, message and lists.
// Locale, account and style notices all call it, as do the coroutines, so it sets each label and
// flag outright and does not rely on what was shown before.
void FriendsScreen::redraw()
{
    // A state object may notify while the page is still being built.
    if (!m_rail)
        return;
    const bool in = signedIn();
    m_title->setText(t("common.friends"));
    if (m_share) {
        m_share->setToolTip(t("common.share"));
        m_share->setAccessibleName(t("common.share"));
    }
    m_lede->setText(t("social.signin_lede"));
    // The lede and the signed-in part are opposites, so exactly one of them is set visible.
    m_lede->setVisible(!in);
    m_signedInPart->setVisible(in);
    m_field->setLabel(t("social.add"));
    m_field->edit()->setPlaceholderText(t("social.add_hint"));
    m_send->setToolTip(t("social.add"));
    m_send->setAccessibleName(t("social.add"));
    m_field->setEnabled(!m_busy);
    m_send->setEnabled(!m_busy);
    m_messageLabel->setText(m_message.value_or(QString()));
    // Hidden without a message, so the label leaves no gap above the lists.
    m_messageLabel->setVisible(m_message.has_value());
    rebuildPending();
    rebuildFriends();
    restyle();
}

// Runs at the end of redraw, so a style change takes the same path as a text change. Rows and
// chips are not handled here because they take their colours and fonts when built. It has no null
// tests for most widgets and relies on redraw's check of m_rail.
void FriendsScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    Ink::set(m_title, ClmColors::fg);
    m_title->setFont(Fonts::display(22));
    if (m_share)
        m_share->setColor(ClmColors::fg);
    m_send->setColor(ClmColors::accent);
    Ink::set(m_lede, ClmColors::mutedInk());
    Ink::set(m_messageLabel, ClmColors::onSurfaces(ClmColors::accent));
}

