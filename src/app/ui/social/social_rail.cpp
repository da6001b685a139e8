/*
 * Shows what friends have been playing, their playlists and a mix, all taken from one backend
 * reply kept in m_data. checkAccount decides whether a load is due, load fetches and makes sure
 * the account is still the same, and showData replaces the rows and cards with new ones. relabel
 * and restyle then set texts and fonts from the data already held, and run again when the language
 * or the look changes, without a new request. Clicks that play something go through playList,
 * which drops unusable tracks first. The rail hides itself while signed out or before anything has
 * loaded.
 */
#include "ui/social/social_rail.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/scheduler.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/player/play_tracks.h"
#include "ui/player/player_screen.h"
#include "ui/social/friends_screen.h"
#include "ui/social/user_profile_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/player_style.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QString kPath = QStringLiteral("/api/recs/social");

// A value as text: texts as they are, other values in their text form,
// absent or null as empty.
QString textOf(const JsonValue &value)
{
    if (Json::isAbsent(value))
        return QString();
    return value.isString() ? value.toString() : Json::textForm(value);
}

QString textAt(const JsonMap &map, const char *key) { return textOf(map.value(QLatin1String(key))); }

// Falls back to an empty map, so lookups can be nested without checks: the tracks of a missing mix
// are simply an empty list.
JsonMap mapAt(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QLatin1String(key));
    return value.isMap() ? value.toMap() : JsonMap();
}

// The list at `key` without the entries that are not objects.
JsonList mapsAt(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QLatin1String(key));
    JsonList out;
    if (!value.isArray())
        return out;
    for (const JsonValue &entry : value.toArray())
        if (entry.isMap())
            out.append(entry);
    return out;
}

// A number converted to a whole number; anything else 0.
qint64 wholeAt(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QLatin1String(key));
    if (value.isInteger())
        return value.toInteger();
    // The cast cuts the fraction off, so 2.9 gives 2.
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

// Only the boolean true counts; the number 1 or the text "true" gives false.
bool isTrue(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

// textAt turns a missing path into empty text, and this turns it back into no value, so a missing
// and an empty path are treated alike.
QString mediaUrl(const QString &base, const QString &path)
{
    return absMedia(base, path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

AppStrings currentStrings()
{
    // Looked up anew on each call, so a relabel picks up the language of that moment. Without a
    // locale state the default strings are used.
    LocaleState *locale = scopedState<LocaleState>("The language of the friends' activity");
    return locale ? locale->s() : AppStrings();
}

QString currentLocale()
{
    LocaleState *locale = scopedState<LocaleState>("The language of the friends' activity");
    return locale ? locale->locale() : QStringLiteral("en");
}

PlainLabel *oneLine(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setElideMode(Qt::ElideRight);
    // Mouse events pass through the label to the widget beneath, so a click on the text still
    // presses the row or card it belongs to.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
} // namespace

// ---- a friend's play -------------------------------------------------------

SocialActivityRow::SocialActivityRow(const JsonMap &entry, const QString &base, QWidget *parent)
    : HomeTapTarget(parent), m_entry(entry), m_username(textAt(entry, "username")), m_avatar(new HomeTapTarget(this)),
      m_name(oneLine(this)), m_subtitle(oneLine(this)), m_cover(new HomeCover(6, this)), m_ago(oneLine(this))
{
    setObjectName(QStringLiteral("socialActivityRow"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(56);

    // The display name may be missing or empty; the username then stands in for it on the label,
    // in the accessible names and for the letter on the avatar.
    QString name = textAt(entry, "display_name");
    if (name.isEmpty())
        name = m_username;
    m_name->setText(name);
    setAccessibleName(name);

    m_avatar->setObjectName(QStringLiteral("socialAvatar"));
    m_avatar->setFocusPolicy(Qt::StrongFocus);
    m_avatar->setFixedSize(40, 40);
    m_avatar->setAccessibleName(name);
    auto *face = new HomeCover(20, m_avatar);
    face->setGeometry(0, 0, 40, 40);
    face->setElevated(true);
    // The first letter in upper case, so "ann" gives "A"; a question mark when there is neither a
    // display name nor a username.
    face->setGlyph(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), 17);
    face->setUrl(mediaUrl(base, textAt(entry, "avatar_url")));
    const QString username = m_username;
    // The avatar is a button of its own inside the row: it opens the profile, while a click
    // elsewhere on the row is connected by the rail to play the track.
    connect(m_avatar, &QAbstractButton::clicked, this, [this, username]() { openUserProfile(this, username); });

    const JsonMap track = mapAt(entry, "track");
    const QString cover = mediaUrl(base, textAt(track, "cover_url"));
    m_cover->setFixedSize(36, 36);
    m_cover->setElevated(true);
    m_cover->setUrl(cover);
    // A hidden widget takes no room in the layout, so without a cover the texts get its width.
    m_cover->setVisible(!cover.isEmpty());

    auto *texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // The stretches above and below keep the two lines together in the middle of the row.
    texts->addStretch(1);
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 12, 8);
    layout->setSpacing(12);
    layout->addWidget(m_avatar);
    layout->addLayout(texts, 1);
    layout->addWidget(m_cover);
    // The time is short and always shown whole; the names give way instead.
    m_ago->setElideMode(Qt::ElideNone);
    m_ago->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_ago->setMinimumWidth(56); // the covers line up above each other
    m_ago->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_ago);
}

QString SocialActivityRow::nameText() const { return m_name->text(); }
QString SocialActivityRow::subtitleText() const { return m_subtitle->text(); }
QString SocialActivityRow::agoText() const { return m_ago->text(); }

// Works from the stored entry, so the language and the age can change without building the row
// again. The constructor leaves both texts empty, so this has to run before the row is shown.
void SocialActivityRow::relabel(const AppStrings &strings, qint64 nowMs)
{
    const QString title = textAt(mapAt(m_entry, "track"), "title");
    m_subtitle->setText(QStringLiteral("@") + m_username + QStringLiteral(" · ") + strings.t(QStringLiteral("social.played")) +
                        QLatin1Char(' ') + title);
    m_ago->setText(SocialRail::ago(strings, textAt(m_entry, "at"), nowMs));
}

void SocialActivityRow::restyle()
{
    m_name->setFont(PlayerStyle::font(14, QFont::DemiBold));
    m_subtitle->setFont(PlayerStyle::font(12));
    m_ago->setFont(PlayerStyle::font(11));
    PlayerStyle::setInk(m_name, ClmColors::fg);
    PlayerStyle::setInk(m_subtitle, ClmColors::mutedInk());
    PlayerStyle::setInk(m_ago, ClmColors::mutedInk());
    update();
}

void SocialActivityRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted before the focus ring, so the ring stays on top. The labels and covers are child
    // widgets, which Qt paints after their parent, so the tint lies behind them.
    if (hovered())
        p.fillPath(Painting::roundedRect(QRectF(rect()), 12), Painting::withAlpha(ClmColors::fg, 0.06));
    paintFocusRing(p, QRectF(rect()), 12);
}

// ---- a friend's playlist ---------------------------------------------------

SocialPlaylistCard::SocialPlaylistCard(const JsonMap &playlist, const QString &base, QWidget *parent)
    : HomeTapTarget(parent), m_playlist(playlist), m_cover(new HomeCover(10, this)), m_title(oneLine(this)), m_owner(oneLine(this))
{
    setObjectName(QStringLiteral("socialPlaylistCard"));
    setFocusPolicy(Qt::StrongFocus);
    // The rail fixes the strip to the same kHeight, so a card fills it exactly and there is
    // nothing to scroll vertically.
    setFixedSize(kWidth, kHeight);
    const QString title = textAt(playlist, "title");
    setAccessibleName(title);
    m_cover->setFixedSize(kWidth, kCoverHeight);
    m_cover->setElevated(true);
    m_cover->setIcon(Icons::QueueMusic);
    m_cover->setUrl(mediaUrl(base, textAt(playlist, "cover_url")));
    m_title->setText(title);
    // The count is shown in whatever form the backend sent it. A missing one reads as zero, so
    // owner "u" without a count gives "@u · 0".
    const JsonValue count = playlist.value(QLatin1String("track_count"));
    m_owner->setText(QStringLiteral("@") + textAt(playlist, "owner_username") + QStringLiteral(" · ") +
                     (Json::isAbsent(count) ? QStringLiteral("0") : textOf(count)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_cover);
    layout->addWidget(m_title);
    layout->addWidget(m_owner);
    layout->addStretch(1);
}

QString SocialPlaylistCard::titleText() const { return m_title->text(); }
QString SocialPlaylistCard::ownerText() const { return m_owner->text(); }

void SocialPlaylistCard::restyle()
{
    m_title->setFont(PlayerStyle::font(13, QFont::DemiBold));
    m_owner->setFont(PlayerStyle::font(11));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_owner, ClmColors::mutedInk());
    update();
}

void SocialPlaylistCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()), 10);
}

// ---- the rail --------------------------------------------------------------

SocialRail::SocialRail(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
{
    setObjectName(QStringLiteral("SocialRail"));
    m_api = scopedState<ApiClient>("The backend of the friends' activity");

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    m_header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    auto *headerTexts = new QVBoxLayout();
    headerTexts->setSpacing(2);
    m_kicker = new PlainLabel(m_header);
    m_kicker->setObjectName(QStringLiteral("socialKicker"));
    m_mixTitle = new PlainLabel(m_header);
    m_mixTitle->setObjectName(QStringLiteral("socialMixTitle"));
    m_mixTitle->setElideMode(Qt::ElideRight);
    m_sub = new PlainLabel(m_header);
    m_sub->setObjectName(QStringLiteral("socialSub"));
    m_sub->setWordWrap(true);
    headerTexts->addWidget(m_kicker);
    headerTexts->addWidget(m_mixTitle);
    headerTexts->addWidget(m_sub);
    m_playMix = new BusyButton(BusyButton::Kind::Filled, m_header);
    m_playMix->setObjectName(QStringLiteral("socialPlayMix"));
    m_playMix->setFocusPolicy(Qt::StrongFocus);
    m_playMix->setLeadingIcon(Icons::Play);
    headerRow->addLayout(headerTexts, 1);
    headerRow->addWidget(m_playMix, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_header);

    m_message = new PlainLabel(this);
    m_message->setObjectName(QStringLiteral("socialMessage"));
    m_message->setWordWrap(true);
    m_layout->addWidget(m_message);

    m_rowBox = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rowBox);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(2);
    m_layout->addWidget(m_rowBox);

    m_playlistsHeading = new PlainLabel(this);
    m_playlistsHeading->setObjectName(QStringLiteral("socialPlaylistsHeading"));
    m_layout->addWidget(m_playlistsHeading);

    m_strip = new QScrollArea(this);
    m_strip->setObjectName(QStringLiteral("socialPlaylistStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    // The inner box keeps its own size instead of following the viewport, which lets it grow wider
    // than the strip and scroll. In return showData has to call adjustSize after adding cards.
    m_strip->setWidgetResizable(false);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFixedHeight(SocialPlaylistCard::kHeight);
    m_strip->setFocusPolicy(Qt::NoFocus);
    m_strip->setAutoFillBackground(false);
    m_strip->viewport()->setAutoFillBackground(false);
    m_stripBox = new QWidget();
    m_stripBox->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(m_stripBox);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(10);
    // The scroll area takes ownership of the box, which is why it was created without a parent.
    m_strip->setWidget(m_stripBox);
    m_layout->addWidget(m_strip);

    m_seeAll = new BusyButton(BusyButton::Kind::Link, this);
    m_seeAll->setObjectName(QStringLiteral("socialSeeAll"));
    m_seeAll->setFocusPolicy(Qt::StrongFocus);
    m_layout->addWidget(m_seeAll, 0, Qt::AlignLeft);

    QPointer<SocialRail> self(this);
    connect(m_playMix, &QAbstractButton::clicked, this, [self]() {
        if (!self || !self->m_data)
            return;
        // The tracks are read from m_data at the moment of the click, so the button plays the mix
        // of the latest reply.
        self->playList(mapsAt(mapAt(*self->m_data, "mix"), "tracks"), self->mixTitleText());
    });
    connect(m_seeAll, &QAbstractButton::clicked, this, [self]() {
        if (!self)
            return;
        // The screen is created only once a navigator is found, so no ownerless widget is left
        // behind otherwise.
        if (Navigator *nav = Navigator::of(self))
            fireAndForget(nav->push(new FriendsScreen()));
    });

    watchedState<AuthState>(this, [self]() {
        // May be called for changes that leave the account as it was; checkAccount compares tokens
        // and ignores those.
        if (self)
            self->checkAccount();
    }, "The account of the friends' activity");
    watchedState<LocaleState>(this, [self]() {
        if (!self)
            return;
        // The order matters: restyle picks the display fonts by the text of the headings, so the
        // new texts have to be in place first.
        self->relabel();
        self->restyle();
    }, "The language of the friends' activity");
    Restyle::follow(this, [self]() {
        if (!self)
            return;
        self->relabel();
        self->restyle();
    });

    // With no data yet this hides the rail and returns before its own restyle, hence the separate
    // call. checkAccount comes last because it may start the load that fills the widgets built
    // above.
    showData();
    restyle();
    checkAccount();
}

// isHidden reports only whether the header itself was hidden, so these getters also work while a
// parent is not on screen.
QString SocialRail::headerText() const { return m_header->isHidden() ? QString() : m_kicker->text(); }
QString SocialRail::mixTitleText() const { return m_header->isHidden() ? QString() : m_mixTitle->text(); }
QString SocialRail::subtitleText() const { return m_header->isHidden() ? QString() : m_sub->text(); }
QString SocialRail::messageText() const { return m_message->isHidden() ? QString() : m_message->text(); }

// With title "A" and title_en "B", a locale starting with "zh" gives "A" and any other gives "B".
// Without title_en each locale gets "A", and when nothing was chosen the general name from the
// strings is used.
QString SocialRail::mixTitleOf(const JsonMap &mix, const QString &locale, const AppStrings &strings)
{
    JsonValue chosen = mix.value(QLatin1String("title"));
    if (!locale.startsWith(QLatin1String("zh"))) {
        const JsonValue english = mix.value(QLatin1String("title_en"));
        if (!Json::isAbsent(english))
            chosen = english;
    }
    if (Json::isAbsent(chosen))
        return strings.t(QStringLiteral("social.mix"));
    return textOf(chosen);
}

QString SocialRail::ago(const AppStrings &strings, const QString &at, qint64 nowMs)
{
    if (at.isEmpty())
        return QString();
    const QString trimmed = at.trimmed();
    QString iso = trimmed;
    // A time without a "T" is taken as UTC: the first space becomes the "T" and a "Z" is added,
    // since Qt would otherwise read it as local time. A text that has the "T" keeps whatever zone
    // it states.
    if (!iso.contains(QLatin1Char('T'))) {
        const qsizetype space = iso.indexOf(QLatin1Char(' '));
        if (space >= 0)
            iso[space] = QLatin1Char('T');
        iso += QLatin1Char('Z');
    }
    const QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // A time that cannot be read is shown as it came, without the white space around it.
    if (!when.isValid())
        return trimmed;
    const qint64 diffMs = nowMs - when.toMSecsSinceEpoch();
    // Puts the number in place of {n}, so each language decides where in the phrase it stands.
    const auto counted = [&strings](const char *key, qint64 n) {
        return strings.t(QString::fromLatin1(key)).replace(QStringLiteral("{n}"), QString::number(n));
    };
    // The divisions drop the remainder, so an age is never rounded up: 59 minutes 59 seconds is
    // 3,599,000 ms and gives 59 minutes, 90 minutes give 1 hour and 47 hours give 1 day.
    const qint64 minutes = diffMs / 60'000;
    // Also catches a time slightly ahead of this device's clock, where the difference is negative.
    if (minutes < 1)
        return strings.t(QStringLiteral("social.just"));
    if (minutes < 60)
        return counted("social.mins", minutes);
    const qint64 hours = diffMs / 3'600'000;
    if (hours < 24)
        return counted("social.hours", hours);
    return counted("social.days", diffMs / 86'400'000);
}

// Keeps the order of the list, but the result can be shorter than the input or empty.
QList<Track> SocialRail::tracksWithIds(const JsonList &maps)
{
    QList<Track> tracks;
    for (const JsonValue &value : maps) {
        if (!value.isMap())
            continue;
        // Each entry has its own try block, so one that cannot be read is logged and skipped while
        // the others still play.
        try {
            Track track = Track::fromJson(value.toMap());
            // Tracks with an id of zero or below are left out.
            if (track.id > 0)
                tracks.append(std::move(track));
        } catch (const AppError &) {
            logSetAside(lcUi(), "reading a friend's track");
        }
    }
    return tracks;
}

// Loads when the account is another than the one the last load was for.
void SocialRail::checkAccount()
{
    const std::optional<QString> key = m_api ? m_api->token() : std::nullopt;
    // m_started marks the first call. While signed out both tokens are empty, so without it that
    // call would look like an unchanged account.
    if (m_started && key == m_lastToken)
        return;
    m_started = true;
    // Recorded before the load starts, so further notices for the same account return above
    // instead of asking again.
    m_lastToken = key;
    if (!key) {
        // Signed out: the rail empties at once; a load still running for
        // the old account is dropped when it ends.
        m_data.reset();
        showData();
        return;
    }
    // A load still running sees the new account when it ends and loads
    // again then.
    if (!m_loading)
        fireAndForget(load());
}

QCoro::Task<> SocialRail::load()
{
    // The coroutine may outlive the rail, so members are touched after the wait only once this
    // pointer has been tested. The client is held the same way.
    QPointer<SocialRail> self(this);
    QPointer<ApiClient> api = m_api;
    // Keeps a second load from starting; a change of account is handled by another round of the
    // loop instead.
    m_loading = true;
    for (;;) {
        const std::optional<QString> token = api ? api->token() : std::nullopt;
        if (!token) {
            m_data.reset();
            showData();
            break;
        }
        // Stays empty both when the request throws and when the reply is not an object, so the two
        // cases share the error branch below.
        std::optional<JsonMap> reply;
        try {
            const JsonValue value = co_await api->get(kPath);
            if (value.isMap())
                reply = value.toMap();
        } catch (...) {
            logSetAside(lcUi(), "loading the friends' activity");
        }
        // Placed after the handler so that it covers success and failure alike; nothing of the
        // rail may be touched before it.
        if (!self)
            co_return;
        // If the client is gone the token is empty and differs from the one asked with, so the
        // next round clears the data and ends.
        const std::optional<QString> now = api ? api->token() : std::nullopt;
        if (now != token) {
            // The account changed meanwhile: this reply is not for it.
            m_lastToken = now;
            continue;
        }
        if (reply)
            m_data = *reply;
        else
            m_data = JsonMap{{QStringLiteral("signed_in"), true}, {QStringLiteral("error"), true}};
        showData();
        break;
    }
    // Both ways out of the loop pass here; if the flag stayed set, checkAccount would never start
    // a load again.
    m_loading = false;
}

void SocialRail::clearItems()
{
    // deleteLater keeps the widgets alive until control is back in the event loop, while the lists
    // are emptied at once, so relabel and restyle no longer reach them.
    for (SocialActivityRow *row : std::as_const(m_rows))
        row->deleteLater();
    for (SocialPlaylistCard *card : std::as_const(m_cards))
        card->deleteLater();
    m_rows.clear();
    m_cards.clear();
}

void SocialRail::showData()
{
    clearItems();
    const bool signedIn = m_api && m_api->signedIn();
    const bool failed = m_data && isTrue(*m_data, "error");
    const bool content = signedIn && m_data && !failed && isTrue(*m_data, "signed_in");
    // Hides the rail when signed out, before the first reply, and when a reply without an error
    // lacks a true signed_in. A failed load passes, to show its message.
    if (!signedIn || !m_data || (!failed && !content)) {
        hide();
        return;
    }
    // After a failure these parts are all hidden and the message stands alone.
    for (QWidget *part : std::initializer_list<QWidget *>{m_header, m_rowBox, m_playlistsHeading, m_strip, m_seeAll})
        part->setVisible(content);
    // The button sits in the header and would show with it, so it is hidden first and returns only
    // when the mix has tracks.
    m_playMix->hide();
    m_message->setVisible(failed);
    if (content) {
        const QString base = m_api->base();
        const JsonMap &data = *m_data;
        // These lists are copies, so shortening them for the compact rail leaves m_data whole. The
        // entries at the front are the ones kept.
        JsonList activity = mapsAt(data, "activity");
        JsonList playlists = mapsAt(data, "playlists");
        if (m_compact) {
            while (activity.size() > kCompactActivity)
                activity.removeLast();
            while (playlists.size() > kCompactPlaylists)
                playlists.removeLast();
        }
        const JsonList mixTracks = mapsAt(mapAt(data, "mix"), "tracks");
        m_playMix->setVisible(!mixTracks.isEmpty());
        // Appears only when all three lists are empty; a mix alone is enough to leave it out.
        m_message->setVisible(activity.isEmpty() && playlists.isEmpty() && mixTracks.isEmpty());

        QPointer<SocialRail> self(this);
        // The last widget in the tab order so far. With two rows and one card the order is play
        // button, avatar, row, avatar, row, card, and in the compact rail the link to all friends
        // at the end.
        QWidget *previous = m_playMix;
        for (const JsonValue &value : activity) {
            auto *row = new SocialActivityRow(value.toMap(), base, m_rowBox);
            m_rowLayout->addWidget(row);
            m_rows.append(row);
            const JsonMap track = mapAt(value.toMap(), "track");
            connect(row, &QAbstractButton::clicked, this, [self, track]() {
                // The click plays the track captured when the row was built; a track without an id
                // does nothing.
                if (!self || Json::isAbsent(track.value(QLatin1String("id"))))
                    return;
                self->playList(JsonList{track}, textAt(track, "title"));
            });
            setTabOrder(previous, row->avatar());
            setTabOrder(row->avatar(), row);
            previous = row;
        }
        m_rowBox->setVisible(!m_rows.isEmpty());
        for (const JsonValue &value : playlists) {
            auto *card = new SocialPlaylistCard(value.toMap(), base, m_stripBox);
            m_stripLayout->addWidget(card);
            m_cards.append(card);
            const JsonMap playlist = value.toMap();
            connect(card, &QAbstractButton::clicked, this, [self, playlist]() {
                if (self)
                    self->playList(mapsAt(playlist, "tracks"), textAt(playlist, "title"));
            });
            setTabOrder(previous, card);
            previous = card;
        }
        // The strip does not resize its box, so the box has to take the size of the new cards here
        // or they would be cut off.
        m_stripBox->adjustSize();
        m_playlistsHeading->setVisible(!m_cards.isEmpty());
        m_strip->setVisible(!m_cards.isEmpty());
        m_seeAll->setVisible(m_compact);
        if (m_compact)
            setTabOrder(previous, m_seeAll);
    }
    // New rows have no subtitle or time yet and new cards no fonts, so both passes run before the
    // rail is shown, texts first.
    relabel();
    restyle();
    show();
}

void SocialRail::relabel()
{
    const AppStrings s = currentStrings();
    m_kicker->setText(s.t(QStringLiteral("social.title")).toUpper());
    m_sub->setText(s.t(QStringLiteral("social.sub")));
    m_playlistsHeading->setText(s.t(QStringLiteral("social.playlists")));
    m_seeAll->setText(s.t(QStringLiteral("social.see_all")));
    // The texts above do not depend on a reply; the ones below do.
    if (!m_data)
        return;
    const JsonMap &data = *m_data;
    // Leaves before the lines for an empty reply, which would overwrite the failure text in the
    // same label.
    if (isTrue(data, "error")) {
        m_message->setText(s.t(QStringLiteral("social.fail")));
        return;
    }
    const JsonMap mix = mapAt(data, "mix");
    m_mixTitle->setText(mixTitleOf(mix, currentLocale(), s));
    // Counts the objects in the mix's track list: twelve of them end the label in " · 12".
    m_playMix->setText(s.t(QStringLiteral("social.playmix")) + QStringLiteral(" · ") +
                       QString::number(mapsAt(mix, "tracks").size()));
    // A missing friend_count reads as 0 and so gives the text for having no friends. The text is
    // set even while showData keeps the label hidden.
    m_message->setText(s.t(wholeAt(data, "friend_count") <= 0 ? QStringLiteral("social.nofriends") : QStringLiteral("social.empty")));
    // Read once for the whole pass, so the rows measure their ages against the same moment.
    const qint64 nowMs = Scheduler::instance().nowMs();
    for (SocialActivityRow *row : std::as_const(m_rows))
        row->relabel(s, nowMs);
}

void SocialRail::restyle()
{
    m_kicker->setFont(PlayerStyle::font(11, QFont::Bold));
    m_mixTitle->setFont(PlayerStyle::display(22, m_mixTitle->text()));
    m_sub->setFont(PlayerStyle::font(13));
    m_message->setFont(PlayerStyle::font(13));
    m_playlistsHeading->setFont(PlayerStyle::display(16, m_playlistsHeading->text()));
    PlayerStyle::setInk(m_kicker, ClmColors::mutedInk());
    PlayerStyle::setInk(m_mixTitle, ClmColors::fg);
    PlayerStyle::setInk(m_sub, ClmColors::mutedInk());
    PlayerStyle::setInk(m_message, ClmColors::mutedInk());
    PlayerStyle::setInk(m_playlistsHeading, ClmColors::fg);
    // Rows and cards do not follow style changes themselves; they depend on being reached from
    // here.
    for (SocialActivityRow *row : std::as_const(m_rows))
        row->restyle();
    for (SocialPlaylistCard *card : std::as_const(m_cards))
        card->restyle();
    update();
}

void SocialRail::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        relabel();
    else if (event->type() == QEvent::PaletteChange)
        update();
}

void SocialRail::playList(const JsonList &maps, const QString &label)
{
    QList<Track> tracks = tracksWithIds(maps);
    // When no track survives the filter, the click leaves the player as it is.
    if (tracks.isEmpty())
        return;
    fireAndForget(playTracks(QPointer<SocialRail>(this), std::move(tracks), label));
}

// Static, with its arguments taken by value, so they live in the coroutine and stay valid whatever
// happens to the rail or the caller's lists.
QCoro::Task<> SocialRail::playTracks(QPointer<SocialRail> self, QList<Track> tracks, QString label)
{
    PlayerState *player = scopedState<PlayerState>("The player of the friends' activity");
    if (!player || !self)
        co_return;
    co_await PlayerScreen::playAndOpen(self, player->playQueue(std::move(tracks), std::move(label), false, 0));
}

void openUserProfile(QWidget *context, const QString &username)
{
    // Without a username there is no profile to open, so the click is ignored.
    if (username.isEmpty())
        return;
    if (Navigator *nav = Navigator::of(context))
        fireAndForget(nav->push(new UserProfileScreen(username)));
}
