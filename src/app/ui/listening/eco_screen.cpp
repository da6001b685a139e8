/*
 * Builds a scrolling page with a switch for the eco streaming mode and a panel of the savings so
 * far. The figures come from EcoState: a change there runs sync(), which copies the state into the
 * widgets. A click goes the other way, through switched(), which awaits the state and then syncs
 * again, so the state has the last word over the switch. Colours take a separate path: restyle()
 * recolours the labels that buildContent() sorted into lists by background and emphasis. The
 * widgets must exist before either sync() or restyle() runs.
 */
#include "ui/listening/eco_screen.h"

#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/eco_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/listening/listening_card.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/meter_bar.h"
#include "ui/widgets/scrolling_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kColumnWidth = 640;
constexpr int kRadius = 18;

QFont bodyFont(qreal size, QFont::Weight weight = QFont::Normal) { return Fonts::font(Fonts::text(), size, weight); }

QColor ecoGreen() { return QColor::fromRgba(EcoScreen::kEcoGreen); }

// The carbon panel: shaded from the dark green (over the page) on the left
// to the elevated colour on the right, with round corners and an outline in
// the border colour. The shading keeps close to the green where the texts
// are, so that they stay legible on light palettes too.
class CarbonPanel : public QWidget {
public:
    // Where the texts end, as a share of the width, and how far the shade has
    // gone toward the elevated colour there.
    static constexpr double kTextEnd = 0.55;
    static constexpr double kShadeAtTextEnd = 0.2;

    explicit CarbonPanel(QWidget *parent) : QWidget(parent) {}

    // Translucent on purpose: 15% of what lies behind the panel shows through at its left edge.
    // under() repeats that blend in numbers, so both take the alpha from here.
    static QColor start()
    {
        QColor green = QColor::fromRgba(EcoScreen::kPanelGreen);
        green.setAlphaF(0.85f);
        return green;
    }
    // The opaque colour under the texts at their start and at their end.
    static QColor under(double shade)
    {
        // Two steps per channel: the green is laid over the page colour, then moved toward the
        // elevated colour by the given share. With a green channel of 0.2, a page of 0 and an
        // elevated value of 0.12, the left end is 0.2 * 0.85 = 0.17, and a shade of 0.2 gives 0.17
        // - 0.05 * 0.2 = 0.16.
        const QColor g = start();
        const double a = g.alphaF();
        auto over = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
        const QColor left = QColor::fromRgbF(float(over(g.redF(), ClmColors::bg.redF())), float(over(g.greenF(), ClmColors::bg.greenF())),
                                             float(over(g.blueF(), ClmColors::bg.blueF())));
        const QColor &right = ClmColors::elevated;
        auto mix = [shade](double l, double r) { return float(l + (r - l) * shade); };
        return QColor::fromRgbF(mix(left.redF(), right.redF()), mix(left.greenF(), right.greenF()),
                                mix(left.blueF(), right.blueF()));
    }
    // An ink that reads on the panel wherever the texts are.
    static QColor ink(const QColor &wanted)
    {
        // The background changes along the text, so the ink is fitted to the left end first and
        // that result is then fitted to the colour where the texts end.
        QColor c = ClmColors::legible(wanted, under(0));
        return ClmColors::legible(c, under(kShadeAtTextEnd));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient shade(r.topLeft(), r.topRight());
        shade.setColorAt(0, start());
        // The middle stop holds the shade down under the texts: on a panel 600 wide, the first 330
        // pixels cover only a fifth of the way to the elevated colour, and the rest is made up to
        // the right of them. ink() relies on this same stop.
        shade.setColorAt(kTextEnd, under(kShadeAtTextEnd));
        shade.setColorAt(1, ClmColors::elevated);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(shade);
        p.drawRoundedRect(r, kRadius, kRadius);
    }
};
} // namespace

// CarbonPanel is local to this source file, so these two functions are how other code reaches its
// colours.
QColor EcoScreen::panelInk(const QColor &wanted) { return CarbonPanel::ink(wanted); }

QColor EcoScreen::panelShade(double shade) { return CarbonPanel::under(shade); }

QColor EcoSwitch::thumbColor() const { return isChecked() ? ecoGreen() : ClmColors::mutedInk(); }

// Only the checked look is drawn here; the unchecked one is left to the base class. The knob is
// placed straight at the right end, with no position in between.
void EcoSwitch::paintEvent(QPaintEvent *event)
{
    if (!isChecked()) {
        ToggleSwitch::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(5, 5, -5, -5);
    const qreal r = track.height() / 2;
    QColor trackColour = ecoGreen();
    trackColour.setAlphaF(0.45f);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    // The knob keeps 2 pixels of track around it: a switch 34 high has a track of 24 and a knob of
    // 20, whose left edge is 22 pixels in from the track's right end.
    const QRectF knob(track.right() - 2 - d, track.top() + 2, d, d);
    p.setBrush(thumbColor());
    p.drawEllipse(knob);
    if (hasFocus())
        PlaybackLook::paintFocusRing(p, rect(), r + 5);
}

EcoScreen::EcoScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EcoScreen"));
    setFocusPolicy(Qt::ClickFocus);
    const ScrollingPage frame = ScrollingPage::make(this, QStringLiteral("Eco-Streaming"));
    m_back = frame.back;
    m_title = frame.title;
    // Creates m_switch and the labels, so it has to come before the connection below and the first
    // restyle() and sync().
    QWidget *column = buildContent(frame.content);
    frame.setColumn(column, kColumnWidth, QMargins(20, 8, 20, 40));
    // Listens to clicked, which setChecked() does not emit; with toggled, the correction made in
    // sync() would start another switch.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { fireAndForget(switched(on)); });

    AppScope *scope = AppScope::current();
    // Without a provided EcoState, m_eco stays null and the page still works, showing zeros and a
    // switch that returns to off.
    if (scope && scope->providedTypes().contains(QStringLiteral("EcoState")))
        m_eco = scope->watch<EcoState>(this, [this]() { sync(); });

    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    sync();
}

// Each label that follows the palette is appended to one of four lists, and a new one must be too,
// or restyle() will miss it. m_carbon is in none of them because it has its own colour. The
// figures in the texts are literals, so they do not follow a change in the state's own numbers.
QWidget *EcoScreen::buildContent(QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    QLabel *intro = Ink::label(QStringLiteral("Stream at 64 kbps and pause background motion so your device uses less energy. "
                                             "Carbon Saved compares this mode to standard HD (256 kbps)."),
                              column, bodyFont(14), true);
    intro->setObjectName(QStringLiteral("introText"));
    m_muted.append(intro);
    v->addWidget(intro);

    auto *card = new ListeningCard(column);
    card->setObjectName(QStringLiteral("ecoCard"));
    auto *row = new QHBoxLayout();
    row->setSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel *title = Ink::label(QStringLiteral("Eco-Streaming Mode"), card, bodyFont(16, QFont::DemiBold), true);
    m_plain.append(title);
    QLabel *subtitle = Ink::label(QStringLiteral("Lowest bitrate · no visualizer / gyro · quieter CPU"), card, bodyFont(13), true);
    m_muted.append(subtitle);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    m_switch = new EcoSwitch(card);
    m_switch->setObjectName(QStringLiteral("ecoSwitch"));
    m_switch->setAccessibleName(QStringLiteral("Eco-Streaming Mode"));
    title->setBuddy(m_switch);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);
    v->addWidget(card);

    auto *panel = new CarbonPanel(column);
    panel->setObjectName(QStringLiteral("carbonPanel"));
    auto *p = new QVBoxLayout(panel);
    p->setContentsMargins(20, 20, 20, 20);
    p->setSpacing(8);
    QLabel *heading = Ink::label(QStringLiteral("Carbon Saved"), panel, bodyFont(15, QFont::DemiBold), true);
    m_panelPlain.append(heading);
    p->addWidget(heading);
    m_carbon = Ink::label(QString(), panel, Fonts::display(34), false);
    m_carbon->setObjectName(QStringLiteral("carbonLabel"));
    p->addWidget(m_carbon);
    m_time = Ink::label(QString(), panel, bodyFont(14), false);
    m_time->setObjectName(QStringLiteral("timeLabel"));
    m_panelMuted.append(m_time);
    p->addWidget(m_time);
    p->addSpacing(6);
    // The meter of the carbon saved, filled in the eco green.
    m_meter = new MeterBar(10, ecoGreen, panel);
    m_meter->setObjectName(QStringLiteral("carbonMeter"));
    p->addWidget(m_meter);
    QLabel *caption = Ink::label(QStringLiteral("Toward 100 g CO₂e vs HD streaming"), panel, bodyFont(12), true);
    m_panelMuted.append(caption);
    p->addWidget(caption);
    v->addWidget(panel);

    QLabel *footnote = Ink::label(QStringLiteral("Estimate only — based on bitrate delta and a demo energy factor "
                                                "(~0.08 gCO₂e / MB saved)."),
                                 column, bodyFont(12), true);
    footnote->setObjectName(QStringLiteral("footnote"));
    m_muted.append(footnote);
    v->addWidget(footnote);
    v->addStretch(1);
    return column;
}

QCoro::Task<> EcoScreen::switched(bool on)
{
    // The page may be closed and deleted during the await, so the guard is taken beforehand and
    // checked before any member is touched again.
    QPointer<EcoScreen> self(this);
    QPointer<EcoState> eco = m_eco;
    if (eco) {
        // An exception ends here, so a failed change still reaches the sync below. By then the
        // click has already flipped the button: if turning on fails and the state still says off,
        // sync() puts the switch back to off.
        try {
            co_await eco->setEnabled(on);
        } catch (...) {
            logSetAside(lcUi, "Switching eco streaming");
        }
    }
    // Done or failed, the switch shows what the state holds.
    if (Navigator::stillShown(self))
        sync();
}

// Safe to repeat, since it only copies the current state into the widgets. A null state counts as
// off, with zero figures.
void EcoScreen::sync()
{
    const bool on = m_eco && m_eco->enabled();
    m_switch->setChecked(on);
    m_carbon->setText(m_eco ? m_eco->carbonLabel() : QStringLiteral("0 mg CO₂e"));
    m_time->setText(m_eco ? m_eco->timeLabel() : QStringLiteral("0m eco play"));
    m_meter->setValue(m_eco ? m_eco->meterProgress() : 0.0);
    // setChecked() does nothing visible when the value is unchanged, so a repaint is requested in
    // any case.
    m_switch->update();
}

// Runs once at construction and again through Restyle::follow, reading the palette afresh each
// time. It changes colours only, never texts or values.
void EcoScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    m_back->setColor(ClmColors::fg);
    for (QLabel *label : std::as_const(m_plain))
        Ink::set(label, ClmColors::fg);
    for (QLabel *label : std::as_const(m_muted))
        Ink::set(label, ClmColors::mutedInk());
    // These labels sit on the green shading and not on the page colour, so their inks go through
    // panelInk(), which works out the panel's colours from the current palette.
    for (QLabel *label : std::as_const(m_panelPlain))
        Ink::set(label, panelInk(ClmColors::fg));
    for (QLabel *label : std::as_const(m_panelMuted))
        Ink::set(label, panelInk(ClmColors::muted));
    Ink::set(m_carbon, ecoGreen());
    update();
}

