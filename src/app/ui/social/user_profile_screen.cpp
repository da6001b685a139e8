/*
 * Shows one user's profile, with a button that sends a friend request. The constructor builds
 * every widget once and queues load(), which stores either m_profile or m_error; follow() and
 * sendFollow() later write the request's outcome into the same m_profile. Nothing else updates the
 * widgets directly: each change of profile, error, busy flag, language, account or palette ends in
 * redraw(), which derives the whole page from those members. After a network wait, both coroutines
 * ask Navigator::stillShown() before touching the screen again.
 */
#include "ui/social/user_profile_screen.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "domain/api/media_url.h"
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
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 640;
constexpr int kAvatarRadius = 32;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// A missing, null or non-text field reads as empty, so callers need just one test for "nothing to
// show".
QString textOf(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// The first letter of the name on a disc in the accent colour, for a
// profile without a picture.
class InitialDisc : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Colours are read at paint time, so a palette change needs only a repaint. The disc fills the
    // whole label and is round only while the label is square, as it is in the 64 px avatar.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::accent);
        p.drawEllipse(QRectF(rect()));
        p.setPen(ClmColors::onAccent());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Only a real boolean true counts; the text "true" or the number 1 reads as false, as does a
// missing field.
bool isTrue(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    return value.isBool() && value.toBool();
}
} // namespace

// The page opens with the spinner: the redraw() at the end runs with neither profile nor error
// set. `username` is kept as given and serves for the title, the request path and the friend
// request.
UserProfileScreen::UserProfileScreen(QString username, QWidget *parent) : QWidget(parent), m_username(std::move(username))
{
    setObjectName(QStringLiteral("UserProfileScreen"));
    setFocusPolicy(Qt::ClickFocus);
    m_locale = watchedState<LocaleState>(this, [this]() { redraw(); }, "Looking up the language");
    m_auth = watchedState<AuthState>(this, [this]() { redraw(); }, "Looking up the account");

    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("@") + m_username);
    m_back = frame.back;
    m_title = frame.title;

    auto *column = new QWidget(frame.content);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    m_errorLabel = new PlainLabel(column);
    m_errorLabel->setObjectName(QStringLiteral("profileError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setFont(textFont(15));
    v->addWidget(m_errorLabel);
    m_spinner = new ProgressRing(column);
    m_spinner->setObjectName(QStringLiteral("profileSpinner"));
    v->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_body = new QWidget(column);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    auto *top = new QHBoxLayout();
    top->setSpacing(16);
    m_avatar = new NetworkImage(m_body);
    m_avatar->setObjectName(QStringLiteral("profileAvatar"));
    // The side is twice the radius, 64 px, which makes the picture a full circle; it is decoded at
    // up to 128 px, twice the shown size.
    m_avatar->setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
    m_avatar->setRadius(kAvatarRadius);
    m_avatar->setDecodeMaxSide(4 * kAvatarRadius);
    m_initial = new InitialDisc();
    m_initial->setObjectName(QStringLiteral("profileInitial"));
    m_initial->setTextFormat(Qt::PlainText);
    m_initial->setAlignment(Qt::AlignCenter);
    // The disc stands in for a missing picture, so redraw() keeps its letter up to date whether or
    // not the profile has an avatar.
    m_avatar->setFallback(m_initial);
    top->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout();
    names->setSpacing(2);
    m_name = new PlainLabel(m_body);
    m_name->setObjectName(QStringLiteral("profileName"));
    m_name->setElideMode(Qt::ElideRight);
    m_handle = new PlainLabel(m_body);
    m_handle->setObjectName(QStringLiteral("profileHandle"));
    m_handle->setElideMode(Qt::ElideRight);
    m_handle->setFont(textFont(14));
    names->addWidget(m_name);
    names->addWidget(m_handle);
    top->addLayout(names, 1);
    body->addLayout(top);
    m_about = new PlainLabel(m_body);
    m_about->setObjectName(QStringLiteral("profileAbout"));
    m_about->setWordWrap(true);
    m_about->setFont(textFont(15));
    body->addWidget(m_about);
    // Created last among the widgets that redraw() uses, because redraw() takes a non-null
    // m_follow as the sign that the page is complete. A new widget used there has to be made
    // before this line.
    m_follow = new BusyButton(BusyButton::Kind::Filled, m_body);
    m_follow->setObjectName(QStringLiteral("profileFollow"));
    body->addWidget(m_follow, 0, Qt::AlignLeft);
    v->addWidget(m_body);
    v->addStretch(1);
    frame.setColumn(column, kColumnWidth, QMargins(24, 8, 24, 48));

    connect(m_follow, &QAbstractButton::clicked, this, [this]() { follow(); });
    setTabOrder(m_back, m_follow);

    Restyle::follow(this, [this]() { redraw(); });
    redraw();

    // The profile loads once, after the page's first frame.
    QPointer<UserProfileScreen> self(this);
    // Queued, so the constructor returns before the request starts. With `this` as the context
    // object, Qt drops the call if the screen is destroyed first.
    QMetaObject::invokeMethod(
        this, [self]() { fireAndForget(load(self)); }, Qt::QueuedConnection);
}

UserProfileScreen::~UserProfileScreen() = default;

// Any missing link, be it the account state or its client, counts as signed out, which hides the
// follow button.
bool UserProfileScreen::signedIn() const { return m_auth && m_auth->api() && m_auth->api()->signedIn(); }

// Without a locale state the default AppStrings are used, so labels can be looked up in any case.
QString UserProfileScreen::t(const char *key) const
{
    return (m_locale ? m_locale->s() : AppStrings()).t(QLatin1String(key));
}

// Failures of every kind, including a name that cannot form a path segment and a missing client,
// are thrown inside the try block, so they share one way out: logged, turned into a message and
// shown in place of the profile.
QCoro::Task<> UserProfileScreen::load(QPointer<UserProfileScreen> self)
{
    if (!self)
        co_return;
    QPointer<ApiClient> api(self->m_auth ? self->m_auth->api() : nullptr);
    try {
        // The name is one step of the path, whatever it holds.
        const std::optional<QString> segment = pathSegment(self->m_username);
        if (!segment)
            throw ApiException(QStringLiteral("No such user"));
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        const JsonValue reply = co_await api->get(QStringLiteral("/api/users/") + *segment);
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The profile reply is not an object"));
        // Checked after the await and before the first write; if the page has been left meanwhile,
        // the reply is dropped without a redraw.
        if (!Navigator::stillShown(self))
            co_return;
        self->m_profile = reply.toMap();
        self->m_error.reset();
        self->redraw();
    } catch (...) {
        logSetAside(lcUi, "Loading a user profile");
        // The text is taken inside the handler, where std::current_exception() still refers to the
        // failure.
        const QString message = errorText(std::current_exception());
        if (!Navigator::stillShown(self))
            co_return;
        self->m_error = message;
        self->redraw();
    }
}

void UserProfileScreen::follow()
{
    // A profile is required because sendFollow() merges its result into it; the busy flag stops a
    // second request while one is running.
    if (m_busy || !m_profile)
        return;
    // Set and drawn before sending, so the button is already disabled when the request goes out.
    m_busy = true;
    redraw();
    fireAndForget(sendFollow(QPointer<UserProfileScreen>(this)));
}

// `self` is used without a test at the start because follow() calls this directly on a live screen
// and a QCoro task runs at once up to its first suspension. Unlike in load(), a failure leaves
// m_error alone: the profile stays on show and the message appears in a snack bar.
QCoro::Task<> UserProfileScreen::sendFollow(QPointer<UserProfileScreen> self)
{
    QPointer<ApiClient> api(self->m_auth ? self->m_auth->api() : nullptr);
    const QString username = self->m_username;
    try {
        if (!api)
            throw StateError(QStringLiteral("No backend client"));
        JsonMap body;
        body.insert(QStringLiteral("username"), username);
        const JsonValue reply = co_await api->post(QStringLiteral("/api/friends/request"), JsonValue(body));
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The request reply is not an object"));
        if (!Navigator::stillShown(self))
            co_return;
        const JsonValue status = reply.toMap().value(QStringLiteral("status"));
        // The reply holds only the request's status, so it is merged into a copy of the profile
        // instead of replacing it. "accepted" sets is_friend and the button reads as following;
        // "pending" leaves is_friend false and the button reads as requested. A reply without a
        // status stores null, which makes the button offer the request again.
        JsonMap next = self->m_profile.value_or(JsonMap());
        next.insert(QStringLiteral("is_friend"), status.isString() && status.toString() == QLatin1String("accepted"));
        next.insert(QStringLiteral("request_status"), status.isUndefined() ? JsonValue(nullptr) : status);
        self->m_profile = next;
        self->redraw();
    } catch (...) {
        logSetAside(lcUi, "Sending a friend request");
        const QString message = errorText(std::current_exception());
        if (Navigator::stillShown(self))
            SnackBarHost::showText(self, message);
    }
    if (!Navigator::stillShown(self))
        co_return;
    // Reached after success and after failure alike. The redraw() in the success path still ran
    // with the flag set, so this second one is what enables the button again, unless the new
    // status keeps it disabled.
    self->m_busy = false;
    self->redraw();
}

// Safe to call at any time and as often as needed, since it only reads the members and sets every
// dependent property anew.
void UserProfileScreen::redraw()
{
    // A state object may notify while the page is still being built.
    if (!m_follow)
        return;
    m_back->setColor(ClmColors::fg);
    Ink::set(m_title, ClmColors::fg);
    m_title->setFont(Fonts::display(22));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    Ink::set(m_errorLabel, ClmColors::mutedInk());
    // Exactly one of error, spinner and body is visible. An error wins over a profile, which is
    // why load() resets m_error when it succeeds.
    m_spinner->setVisible(!m_error && !m_profile);
    m_body->setVisible(!m_error && m_profile);
    if (m_error || !m_profile)
        return;

    const JsonMap &p = *m_profile;
    const QString display = textOf(p, QStringLiteral("display_name"));
    // The display name falls back to the name the screen was opened with, and the initial comes
    // from whichever is shown: "maria" gives "M", and "?" appears only when both are empty.
    const QString shown = display.isEmpty() ? m_username : display;
    std::optional<QString> avatar;
    if (const QString url = textOf(p, QStringLiteral("avatar_url")); !url.isEmpty())
        avatar = url;
    ApiClient *api = m_auth ? m_auth->api() : nullptr;
    // Without a client there is no base to resolve the path against, so the address is left empty.
    m_avatar->setUrl(api ? abs(*api, avatar) : QString());
    m_initial->setText(shown.isEmpty() ? QStringLiteral("?") : QString(shown.at(0)).toUpper());
    m_initial->setFont(Fonts::display(26));
    // QLabel ignores setText() with an unchanged text, so the repaint is requested here; otherwise
    // a palette change could leave the disc in its old colours.
    m_initial->update();
    m_name->setText(shown);
    m_name->setFont(Fonts::display(22, shown));
    Ink::set(m_name, ClmColors::fg);
    m_handle->setText(QStringLiteral("@") + textOf(p, QStringLiteral("username")));
    Ink::set(m_handle, ClmColors::mutedInk());

    const bool isPrivate = isTrue(p, QStringLiteral("private"));
    const QString bio = textOf(p, QStringLiteral("bio"));
    // For a private profile the notice takes the place of the bio, even if the reply contains one.
    // A public profile without a bio hides the label, so it leaves no gap.
    m_about->setText(isPrivate ? t("social.private") : bio);
    m_about->setVisible(isPrivate || !bio.isEmpty());
    Ink::set(m_about, isPrivate ? ClmColors::mutedInk() : ClmColors::fg);

    const bool friendAlready = isTrue(p, QStringLiteral("is_friend"));
    const bool requested = textOf(p, QStringLiteral("request_status")) == QLatin1String("pending");
    // Hidden when signed out and on the user's own profile, where a request makes no sense.
    m_follow->setVisible(signedIn() && !isTrue(p, QStringLiteral("is_self")));
    // Friendship is tested first, so is_friend true with a leftover "pending" status still reads
    // as following.
    if (friendAlready) {
        m_follow->setText(t("social.following"));
        m_follow->setLeadingIcon(Icons::Check);
    } else {
        m_follow->setText(t(requested ? "social.requested" : "social.follow"));
        m_follow->setLeadingIcon(Icons::PersonAdd);
    }
    // Clickable only in the plain "follow" state. With is_friend false and request_status
    // "pending", `requested` is true and the button stays visible but disabled.
    m_follow->setEnabled(!m_busy && !friendAlready && !requested);
}

