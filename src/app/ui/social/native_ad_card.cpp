/*
 * Fetches one ad for a slot and turns the card from a hidden, empty widget into a clickable one.
 * loadIfEmpty starts load, which stores the ad in m_ad and calls build; from then on no other ad
 * is requested. A click or key press goes through open to openAd, which reports the impression and
 * picks the link to open. m_loading and m_opening keep each of these two paths to one run at a
 * time, and both coroutines test their QPointer after a wait because the card may be deleted
 * meanwhile.
 */
#include "ui/social/native_ad_card.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "domain/desktop/external_links.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Side of both the picture and the megaphone box. With the margin and spacing of 14, the texts
// start at 14 + 64 + 14 = 92 pixels in either case.
constexpr int kPicture = 64;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

// A field of the ad as text: empty when missing or null.
QString textOf(const JsonMap &ad, const char *key)
{
    const JsonValue value = ad.value(QLatin1String(key));
    if (Json::isAbsent(value))
        return QString();
    // A value that is not text, such as a number, is shown in its text form and not dropped.
    return value.isString() ? value.toString() : Json::textForm(value);
}

// A link field: non-empty text, or none.
std::optional<QString> linkOf(const JsonMap &map, const char *key)
{
    const JsonValue value = map.value(QLatin1String(key));
    // Stricter than textOf: a number is no link, and an empty string counts as none, so callers
    // need only one test.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// The box that stands in for a missing picture: a megaphone on the elevated colour.
class MegaphoneBox : public QWidget {
public:
    explicit MegaphoneBox(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("adMegaphone"));
        setFixedSize(kPicture, kPicture);
    }

protected:
    // Colours are read at each paint, so a style change needs no more than the update() that
    // restyle calls.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ClmColors::elevated);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        Icons::paintCentred(p, rect(), Icons::Campaign, ClmColors::accent, 30);
    }
};
} // namespace

NativeAdCard::NativeAdCard(QString slot, QWidget *parent) : QWidget(parent), m_slot(std::move(slot))
{
    setObjectName(QStringLiteral("NativeAdCard"));
    // An explicit hide keeps Qt from showing the card along with its parent; build calls show()
    // once there is an ad.
    hide();
    // Looked up once, ahead of the first loadIfEmpty, which does nothing without it. With no
    // client the card therefore stays hidden.
    m_api = scopedState<ApiClient>("The sponsored card's backend client");
    // A notice from what the card depends on asks again while it holds no
    // ad; once it holds one, the texts only re-label.
    watchedState<LocaleState>(this, [this]() { loadIfEmpty(); }, "The sponsored card's language");
    watchedState<AuthState>(this, [this]() { loadIfEmpty(); }, "The sponsored card's account");
    Restyle::follow(this, [this]() { restyle(); });
    loadIfEmpty();
}

// May be called repeatedly: a request starts only when no ad is held, none is being fetched and
// there is a client.
void NativeAdCard::loadIfEmpty()
{
    if (m_ad || m_loading || !m_api)
        return;
    fireAndForget(load(QPointer<NativeAdCard>(this)));
}

QCoro::Task<> NativeAdCard::load(QPointer<NativeAdCard> self)
{
    if (!self || !self->m_api)
        co_return;
    ApiClient *api = self->m_api;
    // Set before the first wait, so a notice that comes in during the request does not start a
    // second one.
    self->m_loading = true;
    std::optional<JsonMap> ad;
    try {
        ApiClient::Query query;
        query.append({QStringLiteral("slot"), self->m_slot});
        query.append({QStringLiteral("device"), QStringLiteral("macos")});
        const JsonValue reply = co_await api->get(QStringLiteral("/api/ads/slots"), query);
        if (reply.isMap()) {
            const JsonValue value = reply.toMap().value(QLatin1String("ad"));
            // An empty object counts as no ad, so {"ad": {}} leaves the card hidden, just as a
            // reply without "ad" does.
            if (value.isMap() && !value.toMap().isEmpty())
                ad = value.toMap();
        }
    } catch (...) {
        // No ad, silently; the card asks again at its next showing.
    }
    if (!self)
        co_return;
    self->m_loading = false;
    if (!ad || self->m_ad)
        co_return;
    self->m_ad = std::move(ad);
    self->build();
}

// Needs m_ad and m_api to be set and may run only once, as it installs the card's layout and
// children. The badge and open label are left blank here; restyle fills them before show(), so the
// card does not appear unlabelled.
void NativeAdCard::build()
{
    const JsonMap &ad = *m_ad;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);

    const QString image = abs(*m_api, linkOf(ad, "image_url"));
    // Exactly one of m_picture and m_megaphone is non-null after this choice.
    if (!image.isEmpty()) {
        m_picture = new NetworkImage(this);
        m_picture->setObjectName(QStringLiteral("adPicture"));
        m_picture->setFixedSize(kPicture, kPicture);
        m_picture->setRadius(10);
        m_picture->setDecodeMaxSide(256);
        m_picture->setUrl(image);
        row->addWidget(m_picture, 0, Qt::AlignVCenter);
    } else {
        m_megaphone = new MegaphoneBox(this);
        row->addWidget(m_megaphone, 0, Qt::AlignVCenter);
    }

    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("adBadge"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setContentsMargins(8, 2, 8, 2);
    column->addWidget(m_badge, 0, Qt::AlignLeft);
    m_title = new PlainLabel(textOf(ad, "title"), this);
    m_title->setObjectName(QStringLiteral("adTitle"));
    m_title->setElideMode(Qt::ElideRight);
    m_title->setMinimumWidth(0);
    column->addWidget(m_title);
    const QString description = textOf(ad, "description");
    // Without a description no label is made and m_description stays null, which restyle allows
    // for.
    if (!description.isEmpty()) {
        m_description = new PlainLabel(description, this);
        m_description->setObjectName(QStringLiteral("adDescription"));
        m_description->setMaxLines(2);
        column->addWidget(m_description);
    }
    row->addLayout(column, 1);

    m_open = new QLabel(this);
    m_open->setObjectName(QStringLiteral("adOpen"));
    m_open->setTextFormat(Qt::PlainText);
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    restyle();
    show();
}

void NativeAdCard::restyle()
{
    // A style change can come before the ad does; m_badge is null until build has made the labels.
    if (!m_badge)
        return;
    LocaleState *locale = scopedState<LocaleState>("The sponsored card's language");
    const AppStrings s = locale ? locale->s() : AppStrings();
    m_badge->setText(s.t(QStringLiteral("ad.sponsored")));
    m_badge->setFont(textFont(11, QFont::Bold));
    Ink::set(m_badge, ClmColors::legible(ClmColors::accent, ClmColors::card, ClmColors::kLargeRatio));
    QColor tint = ClmColors::accent;
    // An alpha of 0.15 becomes 38 of 255, hex 26, so the style sheet gets a colour of the form
    // #26rrggbb. The name has to be in HexArgb format, as the default format leaves the alpha out.
    tint.setAlphaF(0.15);
    m_badge->setStyleSheet(QStringLiteral("QLabel#adBadge { background: %1; border-radius: 6px; }").arg(tint.name(QColor::HexArgb)));
    m_title->setFont(textFont(15, QFont::DemiBold));
    Ink::set(m_title, ClmColors::fg);
    if (m_description) {
        m_description->setFont(textFont(13));
        Ink::set(m_description, ClmColors::mutedInk());
    }
    m_open->setText(s.t(QStringLiteral("ad.open")));
    m_open->setFont(textFont(14, QFont::Bold));
    Ink::set(m_open, ClmColors::legible(ClmColors::accent, ClmColors::card, ClmColors::kLargeRatio));
    if (m_megaphone)
        m_megaphone->update();
    update();
}

void NativeAdCard::open()
{
    if (!m_ad || m_opening)
        return;
    fireAndForget(openAd(QPointer<NativeAdCard>(this)));
}

// Reports the click first, because the reply may name the link to open. An ad without an
// impression_id is neither reported nor opened.
QCoro::Task<> NativeAdCard::openAd(QPointer<NativeAdCard> self)
{
    if (!self || !self->m_ad || self->m_opening)
        co_return;
    self->m_opening = true;
    const JsonMap ad = *self->m_ad;
    const JsonValue impression = ad.value(QLatin1String("impression_id"));
    if (!Json::isAbsent(impression)) {
        ApiClient *api = self->m_api;
        std::optional<QString> target;
        // Tells an answer from a failure. A target_url that is text or absent counts as an answer,
        // so {"target_url": ""} and {} both open nothing. An exception, a reply that is not an
        // object or a target_url of another type leaves this false, and the ad's own link is
        // tried.
        bool reported = false;
        try {
            JsonMap body;
            body.insert(QStringLiteral("impression_id"), impression);
            QCoro::Task<JsonValue> reporting = api->post(QStringLiteral("/api/ads/click"), JsonValue(body));
            const JsonValue reply = co_await std::move(reporting);
            if (reply.isMap()) {
                const JsonValue link = reply.toMap().value(QLatin1String("target_url"));
                if (link.isString()) {
                    reported = true;
                    if (!link.toString().isEmpty())
                        target = link.toString();
                } else if (Json::isAbsent(link)) {
                    reported = true;
                }
            }
        } catch (...) {
        }
        // If the card was deleted during the report, no link is opened, even when the report
        // succeeded.
        if (!self)
            co_return;
        // A failed report falls back to the ad's own link.
        if (!reported)
            target = linkOf(ad, "target_url");
        // Only http and https links are handed to the browser.
        if (target) {
            const bool opened = co_await openExternalUrl(*target);
            (void)opened;
        }
    }
    // Cleared only after the browser call has finished; until then open ignores further clicks.
    if (self)
        self->m_opening = false;
}

// Draws nothing until an ad is held. The inset of 1 leaves room for the outer half of the 2-pixel
// focus border.
void NativeAdCard::paintEvent(QPaintEvent *)
{
    if (!m_ad)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(ClmColors::card);
    p.setPen(QPen(hasFocus() ? ClmColors::fg : ClmColors::border, hasFocus() ? 2 : 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
}

// Letting go of the button outside the card cancels the click.
void NativeAdCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

// Return, Enter and Space act like a click and stop here; other keys go on to the base class, so a
// parent can still handle them.
void NativeAdCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Focus changes the border's colour and width, so both focus handlers ask for a repaint.
void NativeAdCard::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void NativeAdCard::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
