/*
 * Shows one featured channel as a large card: a cover, a dark wash over it, and on the wash the
 * texts and a listen button. The constructor takes the texts from the channel's map and stores the
 * play action in the button's click handler. The card's height follows the window, while
 * resizeEvent() stretches the cover and the wash over the whole card. restyle() fills in the
 * translated texts, fonts and colours, at the start and again on later style changes.
 */
#include "ui/browse/discover_spotlight.h"

#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/browse/discover_feed.h"
#include "ui/browse/home_parts.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Shared by the cover, the wash and the painted backing, whose corners have to coincide.
constexpr qreal kRadius = 18;

// The dark wash over the cover that keeps the texts readable.
class Scrim : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Runs from the bottom-left corner, where the name, description and button sit, to the top
        // right. The black goes from about 95 % opacity through 40 % in the middle to 13 %, so the
        // picture shows best away from the texts.
        QLinearGradient wash(rect().bottomLeft(), rect().topRight());
        wash.setColorAt(0, QColor(0, 0, 0, 242));
        wash.setColorAt(0.5, QColor(0, 0, 0, 102));
        wash.setColorAt(1, QColor(0, 0, 0, 33));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(shape, wash);
        QColor edge = ClmColors::accent;
        edge.setAlphaF(0.25);
        p.setPen(QPen(edge, 1));
        // The half-pixel inset puts the one-pixel line fully inside the widget. No brush has been
        // set, so this draws an outline and leaves the wash as it is.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
};

} // namespace

DiscoverSpotlight::DiscoverSpotlight(const JsonMap &channel, const QString &coverUrl, std::function<void()> play,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("discoverSpotlight"));
    const QString name = DiscoverFeed::firstText(channel, {"name"});
    m_cover = new NetworkImage(this);
    m_cover->setRadius(kRadius);
    auto *letter = new PlainLabel(HomeParts::glyphOf(name), m_cover);
    letter->setAlignment(Qt::AlignCenter);
    letter->setFont(PlayerStyle::display(64, letter->text()));
    PlayerStyle::setInk(letter, ClmColors::accent);
    letter->setAutoFillBackground(false);
    m_cover->setFallback(letter);
    m_cover->setUrl(coverUrl);

    // Created after the cover, and so stacked above it. The texts are children of the wash and are
    // drawn on top of both.
    m_scrim = new Scrim(this);
    auto *column = new QVBoxLayout(m_scrim);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(8);
    m_kicker = new PlainLabel(m_scrim);
    m_name = new PlainLabel(channel.contains(QLatin1String("name")) && !Json::isAbsent(channel.value(QLatin1String("name")))
                                ? name
                                : QStringLiteral("Featured"),
                            m_scrim);
    m_name->setObjectName(QStringLiteral("spotlightName"));
    m_name->setMaxLines(2);
    m_name->setElideMode(Qt::ElideRight);
    m_name->setWordWrap(true);
    // The first usable text of the three is taken, in this order. The stock phrase needs all three
    // to be missing or null as well, so a field that is present but yields no text leaves the line
    // blank.
    QString description = DiscoverFeed::firstText(channel, {"description", "genre", "collection"});
    if (description.isEmpty() && Json::isAbsent(channel.value(QLatin1String("description")))
        && Json::isAbsent(channel.value(QLatin1String("genre"))) && Json::isAbsent(channel.value(QLatin1String("collection"))))
        description = QStringLiteral("Featured station");
    m_description = new PlainLabel(description, m_scrim);
    m_description->setObjectName(QStringLiteral("spotlightDescription"));
    m_description->setMaxLines(2);
    m_description->setElideMode(Qt::ElideRight);
    m_description->setWordWrap(true);
    m_listen = new ClmButton(Icons::Play, m_scrim);
    m_listen->setObjectName(QStringLiteral("spotlightListen"));
    m_listen->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_kicker);
    column->addStretch(1);
    column->addWidget(m_name);
    column->addWidget(m_description);
    column->addWidget(m_listen, 0, Qt::AlignLeft);
    // The action is moved into the handler, which lives as long as the connection; an empty one
    // makes the click do nothing.
    connect(m_listen, &QAbstractButton::clicked, this, [play = std::move(play)]() {
        if (play)
            play();
    });
    // Starts at the lower bound of 260, since the final window is not known yet; showEvent() sets
    // the real height.
    setFixedHeight(heightFor(0));
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

// Takes 32 % of the window's height, held between 260 and 340: a window 600 high gives 192 and so
// 260, 1000 gives 320, and 1200 gives 384 and so 340.
int DiscoverSpotlight::heightFor(int windowHeight) { return qBound(260, int(windowHeight * 0.32), 340); }

QString DiscoverSpotlight::nameText() const { return m_name->text(); }

QString DiscoverSpotlight::descriptionText() const { return m_description->text(); }

void DiscoverSpotlight::fitHeight()
{
    if (QWidget *w = window())
        setFixedHeight(heightFor(w->height()));
}

void DiscoverSpotlight::showEvent(QShowEvent *event)
{
    fitHeight();
    QWidget::showEvent(event);
}

void DiscoverSpotlight::resizeEvent(QResizeEvent *event)
{
    // The two overlap, so no layout places them; both have to be given the card's size by hand
    // each time it changes.
    m_cover->setGeometry(rect());
    m_scrim->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void DiscoverSpotlight::paintEvent(QPaintEvent *)
{
    // The backing is needed until a picture has loaded. The fallback letter has no background of
    // its own and would otherwise stand on the bare page.
    if (m_cover->state() == NetworkImage::State::Loaded)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ClmColors::elevated);
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void DiscoverSpotlight::restyle()
{
    const AppStrings s = AppScope::current()->read<LocaleState>()->s();
    m_kicker->setText(s.t(QStringLiteral("common.spotlight")));
    QFont kicker = PlayerStyle::font(11, QFont::Bold);
    kicker.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    m_kicker->setFont(kicker);
    PlayerStyle::setInk(m_kicker, ClmColors::accent);
    m_name->setFont(PlayerStyle::display(32, m_name->text()));
    // White in every theme, like the translucent white below, because the wash under the texts is
    // dark whatever the palette.
    PlayerStyle::setInk(m_name, Qt::white);
    m_description->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_description, QColor(255, 255, 255, 184));
    m_listen->setText(s.t(QStringLiteral("common.listen_now")));
    m_listen->setFill(ClmColors::accent);
    m_listen->setColor(ClmColors::onAccent());
    update();
}
