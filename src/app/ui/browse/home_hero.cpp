/*
 * Lays out and paints the hero card by hand and owns the record beside its text. Channel changes,
 * restyling, showing and resizing all end in relayout, which works out the minimum height, the
 * title fonts, the width of the text column and whether a disc exists at all. The cover URL is
 * stored as well as passed on, because a narrow hero deletes its disc and a wider one builds a new
 * one from the stored URL. The disc keeps its cover as a hidden child and draws it during its own
 * paint, so the picture turns while the shadow stays still.
 */
#include "ui/browse/home_hero.h"

#include "ui/browse/home_parts.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/network_image.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/player_style.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace {
// One full turn in milliseconds. The tick handler wraps elapsed time by it: 22500 ms leaves 4500,
// a quarter of the period, so the angle is 90 degrees.
constexpr double kSpinPeriodMs = 18000;
} // namespace

// The ticker exists only when motion is allowed, and spinning() reads just that pointer. Without
// it m_angle stays 0 and the disc repaints only for other reasons, such as a new cover.
VinylDisc::VinylDisc(qreal size, const QString &coverUrl, bool reduceMotion, QWidget *parent)
    : QWidget(parent), m_size(size), m_label(new HomeCover(0, this))
{
    setObjectName(QStringLiteral("vinylDisc"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setGlyph(QStringLiteral("C"), size * 0.38 * 0.42);
    m_label->setUrl(coverUrl);
    m_label->hide(); // painted into the disc, turned with it
    // A hidden label does not repaint itself on screen, so the disc must redraw when the image's
    // state changes. Without this a still disc would keep showing the old label.
    connect(m_label->image(), &NetworkImage::stateChanged, this, [this]() { update(); });
    setDiameter(size);
    if (!reduceMotion) {
        m_spin = new AnimationTicker(this);
        m_spin->setView(this);
        m_spin->setInterval(33);
        connect(m_spin, &AnimationTicker::tick, this, [this](double elapsed) {
            // The angle is taken from elapsed time rather than added up per tick, so late or
            // dropped ticks do not slow the turn.
            m_angle = std::fmod(elapsed, kSpinPeriodMs) / kSpinPeriodMs * 360.0;
            update();
        });
        m_spin->start();
    }
}

// Sets the size of the record itself; the widget is larger by kShadow on each side to leave room
// for the glow and shadow. A diameter of 260 gives a widget of 356 and a label 99 wide. Code that
// places the widget must allow for this margin, as relayout does.
void VinylDisc::setDiameter(qreal size)
{
    m_size = size;
    const int side = qCeil(size) + 2 * kShadow;
    setFixedSize(side, side);
    m_label->setGlyph(QStringLiteral("C"), size * 0.38 * 0.42);
    m_label->resize(qRound(size * 0.38), qRound(size * 0.38));
}

void VinylDisc::setCoverUrl(const QString &coverUrl) { m_label->setUrl(coverUrl); }

// The label is sized from m_size, not from the widget's size, which includes the shadow margin.
void VinylDisc::resizeEvent(QResizeEvent *) { m_label->resize(qRound(m_size * 0.38), qRound(m_size * 0.38)); }

// Paints from back to front: glow and shadow, then the turned face, grooves and label. All sizes
// are fractions of m_size around the widget's centre.
void VinylDisc::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    const qreal s = m_size;
    const QRectF disc(centre - QPointF(s / 2, s / 2), QSizeF(s, s));
    QPainterPath circle;
    circle.addEllipse(disc);
    // Glow and shadow are drawn before the rotation is applied. Inside it, the shadow's downward
    // offset of 18 would circle around with the record.
    Painting::drawGlow(p, circle, Painting::withAlpha(ClmColors::accent, 0.28), 48, 2);
    Painting::drawShadow(p, circle, QColor(0, 0, 0, 115), 28, QPointF(0, 18));

    p.save();
    // Moving the origin to the centre, rotating and moving back turns the drawing about the disc's
    // middle instead of the widget's corner.
    p.translate(centre);
    p.rotate(m_angle);
    p.translate(-centre);
    QConicalGradient face(centre, 90);
    // The first and last stops share a colour, so no seam shows where the conical gradient closes.
    // The uneven shades between them are what make the turning visible on a plain face.
    face.setColorAt(0.0, QColor(0x1b, 0x12, 0x2e));
    face.setColorAt(0.25, QColor(0x2c, 0x1c, 0x4a));
    face.setColorAt(0.5, QColor(0x14, 0x0d, 0x24));
    face.setColorAt(0.75, QColor(0x2a, 0x1a, 0x45));
    face.setColorAt(1.0, QColor(0x1b, 0x12, 0x2e));
    p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.45), 3));
    p.setBrush(face);
    // The pen is 3 wide and centred on its path, so an inset of 1.5 keeps the rim within the disc.
    p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
    // Grooves.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 14), 1));
    // The radii start at 0.24 of the size, outside the label's 0.19, and stop short of the rim at
    // 0.5. For a size of 260 they run from 62.4 to 117 in steps of 9.1, which makes seven rings.
    for (qreal r = s * 0.24; r < s * 0.47; r += s * 0.035)
        p.drawEllipse(centre, r, r);

    const qreal label = s * 0.38;
    const QRectF labelRect(centre - QPointF(label / 2, label / 2), QSizeF(label, label));
    QPainterPath labelShape;
    labelShape.addEllipse(labelRect);
    // The cover is a square widget with corner radius 0, so this clip is what makes it round. The
    // restore at the end removes both clip and rotation.
    p.setClipPath(labelShape);
    // DrawChildren alone renders the image inside the cover without painting a window background
    // behind it.
    m_label->render(&p, labelRect.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
    p.restore();
}

DesktopHomeHero::DesktopHomeHero(bool reduceMotion, QWidget *parent)
    : QWidget(parent), m_reduceMotion(reduceMotion), m_column(new QWidget(this)), m_kicker(new PlainLabel(m_column)),
      m_title1(new PlainLabel(QStringLiteral("Calimora"), m_column)),
      m_title2(new PlainLabel(QStringLiteral("Music"), m_column)), m_tagline(new PlainLabel(m_column)),
      m_listen(new BusyButton(BusyButton::Kind::Filled, m_column))
{
    setObjectName(QStringLiteral("desktopHomeHero"));
    m_kicker->setObjectName(QStringLiteral("heroKicker"));
    m_title1->setObjectName(QStringLiteral("heroTitle"));
    m_title2->setObjectName(QStringLiteral("heroTitleAccent"));
    m_tagline->setObjectName(QStringLiteral("heroTagline"));
    m_tagline->setWordWrap(true);
    // Together with word wrap this keeps the tagline's lines short even when the column is wider.
    m_tagline->setMaximumWidth(480);
    m_listen->setObjectName(QStringLiteral("heroListen"));
    m_listen->setLeadingIcon(Icons::Play);
    m_listen->setFocusPolicy(Qt::StrongFocus);
    m_listen->setMaximumWidth(280);
    m_listen->hide();

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch above the first label takes the spare height, so the text sits at the bottom of
    // the column.
    column->addStretch(1);
    column->addWidget(m_kicker);
    column->addSpacing(10);
    column->addWidget(m_title1);
    column->addWidget(m_title2);
    column->addSpacing(14);
    column->addWidget(m_tagline);
    column->addSpacing(22);
    column->addWidget(m_listen, 0, Qt::AlignLeft);

    connect(m_listen, &QAbstractButton::clicked, this, [this]() {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_onPlay)
            m_onPlay();
    });
    setMinimumHeight(minimumHeightFor(800));
}

// Takes 42 percent of the window's height, kept within 300 to 460: 600 gives 252 and so 300, 1000
// gives 420, and 1200 gives 504 and so 460.
int DesktopHomeHero::minimumHeightFor(int windowHeight) { return qBound(300, qRound(windowHeight * 0.42), 460); }

// Leaves 72 pixels of the hero's height free, within 180 to 260. A height of 300 gives 228; from
// 332 upwards the result stays 260.
int DesktopHomeHero::discDiameterFor(int heroHeight) { return qBound(180, heroHeight - 72, 260); }

int DesktopHomeHero::titleSize() const { return width() >= 860 ? 52 : 40; }

// The button shows only when there is both a station and something to do with it. The fields are
// set before relabelButton and relayout, which read them.
void DesktopHomeHero::setChannel(const std::optional<Channel> &channel, const QString &coverUrl,
                                 std::function<void()> onPlay)
{
    m_channel = channel;
    m_coverUrl = coverUrl;
    m_onPlay = std::move(onPlay);
    m_listen->setVisible(m_channel && m_onPlay);
    if (m_disc)
        m_disc->setCoverUrl(coverUrl);
    relabelButton();
    relayout();
}

// Keeps the strings so that a later setChannel can word the button in the same language. The title
// fonts are left to relayout, since their size depends on the width.
void DesktopHomeHero::restyle(const AppStrings &strings, const QString &tagline)
{
    m_strings = strings;
    m_kicker->setText(strings.t(QStringLiteral("home.recommended_kicker")));
    QFont kicker = PlayerStyle::font(11, QFont::Bold);
    kicker.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    m_kicker->setFont(kicker);
    PlayerStyle::setInk(m_kicker, ClmColors::accent);
    PlayerStyle::setInk(m_title1, ClmColors::fg);
    PlayerStyle::setInk(m_title2, ClmColors::accent);
    m_tagline->setText(tagline);
    m_tagline->setFont(PlayerStyle::font(15));
    PlayerStyle::setInk(m_tagline, ClmColors::mutedInk());
    relabelButton();
    relayout();
    update();
}

void DesktopHomeHero::relabelButton()
{
    // Without a station the old text stays, which does no harm because setChannel has hidden the
    // button.
    if (!m_channel)
        return;
    const QString text = m_strings.t(QStringLiteral("common.listen_now")) + QStringLiteral(" · ") + m_channel->name;
    // The label stays on one line inside the button's 280.
    m_listen->setText(m_listen->fontMetrics().elidedText(text, Qt::ElideRight, 280 - 72));
    // The station's name is the backend's text: never read as markup.
    m_listen->setToolTip(QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"));
}

void DesktopHomeHero::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

void DesktopHomeHero::resizeEvent(QResizeEvent *) { relayout(); }

// Places the column and the disc by hand, as no layout manages them. It may run repeatedly, and
// each run derives everything from the current sizes.
void DesktopHomeHero::relayout()
{
    const QWidget *win = window();
    // When the hero is itself the window, 800 stands in for the window's height; otherwise its own
    // height would feed back into its minimum.
    const int h = minimumHeightFor(win && win != this ? win->height() : 800);
    // Raising the minimum can resize the hero and so re-enter this method through resizeEvent. The
    // nested call finds the value already set and does not set it again.
    if (minimumHeight() != h)
        setMinimumHeight(h);
    const int w = width();
    const int size = titleSize();
    for (PlainLabel *title : {m_title1, m_title2}) {
        QFont font = PlayerStyle::display(size, title->text());
        title->setFont(font);
        // Fixes each title line close to its font size so the two stack tightly: size 52 gives 52
        // pixels, size 40 gives 41.
        title->setFixedHeight(qRound(size * 0.92) + 4);
    }
    const int pad = 28;
    const bool withDisc = w >= 720;
    if (withDisc && !m_disc) {
        m_disc = new VinylDisc(discDiameterFor(h), m_coverUrl, m_reduceMotion, this);
        // A child created after its parent is on screen stays hidden until shown.
        m_disc->show();
    } else if (!withDisc && m_disc) {
        // Deleting the disc also ends its ticker, which is its child. A pointer taken from disc()
        // is therefore not valid after the hero becomes narrower than 720.
        delete m_disc;
        m_disc = nullptr;
    }
    const int inner = qMax(0, w - 2 * pad);
    int columnW = inner;
    if (m_disc) {
        m_disc->setDiameter(discDiameterFor(h));
        const int flexible = qMax(0, inner - 24);
        // The text gets six tenths of what is left after the padding and a gap of 24. A width of
        // 900 gives 844, then 820, then a column of 492.
        columnW = flexible * 6 / 10;
        // Shifts the widget outwards by its shadow margin so that the visible disc, not the
        // widget, ends at the padding. With a width of 900 and a disc of 260, the widget reaches
        // 920 and the disc 872. The next line does the same for the bottom edge.
        const int right = w - pad + (m_disc->width() - discDiameterFor(h)) / 2;
        m_disc->move(right - m_disc->width(), height() - pad - m_disc->height() + (m_disc->height() - discDiameterFor(h)) / 2);
    }
    m_column->setGeometry(pad, pad, columnW, qMax(0, height() - 2 * pad));
}

void DesktopHomeHero::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // Puts the glow near the right edge and above the middle: in a hero of 900 by 336 the centre
    // is at about 819, 109.
    const QPointF centre(r.center().x() + 0.82 * r.width() / 2, r.center().y() - 0.35 * r.height() / 2);
    QRadialGradient glow(centre, 1.15 * qMin(r.width(), r.height()));
    glow.setColorAt(0.0, Painting::withAlpha(ClmColors::accent, 0.22));
    glow.setColorAt(0.38, Painting::withAlpha(ClmColors::secondary, 0.10));
    glow.setColorAt(1.0, Qt::transparent);
    p.fillPath(Painting::roundedRect(r, 24), glow);
}
