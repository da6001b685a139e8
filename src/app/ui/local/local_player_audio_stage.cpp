/*
 * Lays out and paints the audio view: a disc with a gold glow, then title, artist and either one
 * lyric line or a box of plain lyrics. New data enters through setContent, which passes the line
 * on to setLine to fade between two labels. The disc asks glowValue for its strength at each
 * paint, so m_playing decides both how strong the glow is and whether pulse ticks cause a repaint.
 * Both lyric boxes start hidden and wait for setContent.
 */
#include "ui/local/local_player_audio_stage.h"

#include "ui/kit/animation_ticker.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"
#include "ui/kit/tween_animation.h"
#include "ui/local/local_player_format.h"
#include "ui/widgets/player_style.h"

#include <QConicalGradient>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace LocalPlayerFormat;

namespace {
constexpr int kDisc = 220;
constexpr int kMargin = 70; // room for the widest glow

// The disc: a sweep of gold and browns around a dark inner disc with the
// brand, casting a gold glow that follows `glow()`.
class Disc : public QWidget {
public:
    // The glow is a function called at each paint, so the disc keeps no copy of the playing state.
    Disc(std::function<double()> glow, QWidget *parent) : QWidget(parent), m_glowValue(std::move(glow))
    {
        setObjectName(QStringLiteral("localPlayerDisc"));
        setFixedSize(kDisc + 2 * kMargin, kDisc + 2 * kMargin);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(kMargin, kMargin, kDisc, kDisc);
        QPainterPath shape;
        shape.addEllipse(disc);
        const double g = m_glowValue();
        // With g from 0 to 1 the alpha runs from 0.18 to 0.40 and the size from 36 to 64, which
        // stays under the 70 px of kMargin; at the resting 0.25 they are 0.235 and 43.
        Painting::drawGlow(p, shape, Painting::withAlpha(kGold, 0.18 + 0.22 * g), 36 + 28 * g, 2);
        // The sweep starts at 12 o'clock, and its first and last stops are both gold so that no
        // seam shows where they meet.
        QConicalGradient sweep(disc.center(), 90);
        sweep.setColorAt(0.0, kGold);
        sweep.setColorAt(0.33, QColor(0x6B, 0x45, 0x12));
        sweep.setColorAt(0.66, QColor(0x3A, 0x24, 0x0C));
        sweep.setColorAt(1.0, kGold);
        p.setPen(Qt::NoPen);
        p.setBrush(sweep);
        p.drawEllipse(disc);
        const QRectF inner = disc.adjusted(10, 10, -10, -10);
        p.setBrush(QColor(0x14, 0x11, 0x0E));
        p.drawEllipse(inner);
        QFont brand = Fonts::display(22);
        p.setFont(brand);
        p.setPen(kGold);
        const QRectF top(inner.left(), inner.center().y() - 30, inner.width(), 30);
        p.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Calimora"));
        QFont small = PlayerStyle::font(11);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        p.setFont(small);
        p.setPen(Painting::withAlpha(Qt::white, 0.45));
        const QRectF bottom(inner.left(), inner.center().y() + 2, inner.width(), 20);
        p.drawText(bottom, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("MUSIC"));
    }

private:
    std::function<double()> m_glowValue;
};

PlainLabel *centred(QWidget *parent, const QFont &font, const QColor &ink)
{
    auto *l = new PlainLabel(parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    PlayerStyle::setInk(l, ink);
    return l;
}
} // namespace

LocalPlayerAudioStage::LocalPlayerAudioStage(Pulse *glow, QWidget *parent) : QWidget(parent), m_glow(glow)
{
    setObjectName(QStringLiteral("localPlayerAudioStage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 0, 24, 0);
    col->setSpacing(0);
    col->addStretch(1);
    m_disc = new Disc([this]() { return glowValue(); }, this);
    col->addWidget(m_disc, 0, Qt::AlignHCenter);
    // -70 + 24 = -46 takes back part of the clear margin below the disc, so the title starts 24 px
    // under the disc's edge and not 70.
    col->addSpacing(-kMargin + 24);

    m_title = centred(this, Fonts::display(28), Qt::white);
    m_title->setObjectName(QStringLiteral("localPlayerTitle"));
    col->addWidget(m_title);
    col->addSpacing(6);
    m_artist = centred(this, PlayerStyle::font(15), Painting::withAlpha(Qt::white, 0.65));
    m_artist->setObjectName(QStringLiteral("localPlayerArtist"));
    col->addWidget(m_artist);
    col->addSpacing(14);

    m_lineBox = new QWidget(this);
    auto *stack = new QGridLayout(m_lineBox);
    stack->setContentsMargins(0, 0, 0, 0);
    m_lineIn = centred(m_lineBox, PlayerStyle::font(18), Qt::white);
    m_lineIn->setObjectName(QStringLiteral("localPlayerLyricLine"));
    m_lineOut = centred(m_lineBox, PlayerStyle::font(18), Qt::white);
    // Both labels share cell 0,0, so they overlap and the text changes in place; the cell is sized
    // for the larger of them.
    stack->addWidget(m_lineOut, 0, 0);
    stack->addWidget(m_lineIn, 0, 0);
    m_inEffect = new QGraphicsOpacityEffect(m_lineIn);
    m_outEffect = new QGraphicsOpacityEffect(m_lineOut);
    m_inEffect->setOpacity(1);
    m_outEffect->setOpacity(0);
    m_lineIn->setGraphicsEffect(m_inEffect);
    m_lineOut->setGraphicsEffect(m_outEffect);
    m_fade = new TweenAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->ticker()->setView(this);
    connect(m_fade, &TweenAnimation::valueChanged, this, [this](double v) {
        m_inEffect->setOpacity(v);
        m_outEffect->setOpacity(1 - v);
    });
    col->addWidget(m_lineBox);

    m_plainBox = new QScrollArea(this);
    m_plainBox->setObjectName(QStringLiteral("localPlayerPlainLyrics"));
    m_plainBox->setFixedHeight(120);
    m_plainBox->setFrameShape(QFrame::NoFrame);
    m_plainBox->setWidgetResizable(true);
    m_plainBox->setStyleSheet(QStringLiteral("QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;}"));
    // Built without a parent because setWidget takes ownership of it and moves it into the scroll
    // area.
    m_plain = centred(nullptr, PlayerStyle::font(14), Painting::withAlpha(Qt::white, 0.65));
    m_plainBox->setWidget(m_plain);
    col->addWidget(m_plainBox);
    col->addStretch(1);

    m_lineBox->hide();
    m_plainBox->hide();
    if (m_glow)
        connect(m_glow, &Pulse::valueChanged, m_disc, [this]() {
            // While paused glowValue is a fixed 0.25, so a repaint per tick would draw the same
            // picture; setContent repaints once when the state flips.
            if (m_playing)
                m_disc->update();
        });
}

double LocalPlayerAudioStage::glowValue() const { return m_playing && m_glow ? m_glow->value() : 0.25; }

void LocalPlayerAudioStage::setContent(const QString &title, const std::optional<QString> &artist, bool playing,
                                       const std::optional<QString> &lyricLine,
                                       const std::optional<QString> &plainLyrics)
{
    m_title->setText(title);
    const bool hasArtist = artist && !artist->isEmpty();
    m_artist->setText(hasArtist ? *artist : QString());
    m_artist->setVisible(hasArtist);
    if (playing != m_playing) {
        m_playing = playing;
        m_disc->update();
    }
    setLine(lyricLine);
    // A timed line wins over plain text; a line that is present but empty still counts, so the box
    // stays hidden then.
    const bool showPlain = !lyricLine && plainLyrics;
    if (showPlain && m_plain->text() != *plainLyrics)
        m_plain->setText(*plainLyrics);
    m_plainBox->setVisible(showPlain);
}

void LocalPlayerAudioStage::setLine(const std::optional<QString> &line)
{
    // Repeated calls with the same line leave a running fade alone.
    if (line == m_line)
        return;
    // The old line must be copied before m_line changes: going from A to B puts A in m_lineOut and
    // B in m_lineIn, and the run from 0 to 1 then swaps their opacities.
    m_lineOut->setText(m_line.value_or(QString()));
    m_line = line;
    m_lineIn->setText(line.value_or(QString()));
    m_lineBox->setVisible(line.has_value() || m_fade->isRunning());
    m_fade->start(0, 1);
    // m_line is read when the fade ends, so a line that arrived meanwhile keeps the box visible;
    // the single-shot link goes after its first call.
    if (!line)
        connect(m_fade, &TweenAnimation::finished, m_lineBox, [this]() { m_lineBox->setVisible(m_line.has_value()); },
                Qt::SingleShotConnection);
}
