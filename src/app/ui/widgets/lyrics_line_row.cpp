/*
 * Shows one lyric line either as a main and a second label or as karaoke tokens. All three widgets
 * exist from construction, and setTexts and setWordMode only fill them and switch their
 * visibility. setActive recolours the text at once and fades the background, which paintEvent
 * draws from m_decoration. A left press and release inside the row emit its index.
 */
#include "ui/widgets/lyrics_line_row.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/tween_animation.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/lyrics_karaoke_line.h"
#include "ui/widgets/lyrics_text.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The direction follows from the text, so this must run after each setText. Both labels are judged
// separately, so a line and its second text may run in opposite directions.
void setDirection(PlainLabel *label)
{
    const bool rtl = LyricsText::textIsRtl(label->text());
    label->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    label->setAlignment(Qt::AlignCenter);
}
} // namespace

LyricsLineRow::LyricsLineRow(int index, QWidget *parent) : QWidget(parent), m_index(index)
{
    setObjectName(QStringLiteral("lyricsLine%1").arg(index));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(2);
    m_main = new PlainLabel(this);
    m_main->setObjectName(QStringLiteral("lyricsMain"));
    m_main->setWordWrap(true);
    m_main->setAlignment(Qt::AlignCenter);
    column->addWidget(m_main);
    m_second = new PlainLabel(this);
    m_second->setObjectName(QStringLiteral("lyricsSecond"));
    m_second->setWordWrap(true);
    m_second->setAlignment(Qt::AlignCenter);
    m_second->hide();
    column->addWidget(m_second);
    m_karaoke = new LyricsKaraokeLine(this);
    m_karaoke->setObjectName(QStringLiteral("lyricsKaraoke"));
    m_karaoke->hide();
    column->addWidget(m_karaoke);

    m_fade = new TweenAnimation(this);
    m_fade->setDuration(kDecorationMs);
    connect(m_fade, &TweenAnimation::valueChanged, this, [this](double v) {
        m_decoration = v;
        update();
    });
    applyColors();
}

void LyricsLineRow::setTexts(const QString &main, const QString &second)
{
    m_main->setText(main);
    setDirection(m_main);
    m_second->setText(second);
    setDirection(m_second);
    // The same rule as in setWordMode, so the two setters may be called in either order: the
    // second label needs text and shows only outside word mode.
    m_second->setVisible(!second.isEmpty() && !m_wordMode);
}

void LyricsLineRow::setWordMode(bool on, const QStringList &tokens)
{
    m_wordMode = on;
    // Tokens passed while switching off are ignored, and the hidden karaoke line keeps its old
    // ones.
    if (on)
        m_karaoke->setTokens(tokens);
    m_karaoke->setVisible(on);
    m_main->setVisible(!on);
    m_second->setVisible(!on && !m_second->text().isEmpty());
}

void LyricsLineRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Starts from the present value, not from an end point: a row deactivated at 0.4 fades from
    // 0.4 to 0 without a jump.
    m_fade->start(m_decoration, active ? 1.0 : 0.0);
    // Only deactivation reaches the karaoke line here. On activation it stays muted until
    // setCurrentToken passes the active state on.
    if (!active)
        m_karaoke->setState(false, -1);
    applyColors();
}

// Call setActive(true) first: a token given to an inactive row is replaced by -1 and not
// remembered.
void LyricsLineRow::setCurrentToken(int current) { m_karaoke->setState(m_active, m_active ? current : -1); }

QString LyricsLineRow::mainText() const { return m_main->text(); }
// isHidden asks about the label's own flag, so the text is still returned while the whole row is
// not yet on screen.
QString LyricsLineRow::secondText() const { return m_second->isHidden() ? QString() : m_second->text(); }

void LyricsLineRow::applyColors()
{
    QFont mainFont = m_main->font();
    mainFont.setPixelSize(18);
    mainFont.setWeight(m_active ? QFont::Bold : QFont::Medium);
    m_main->setFont(mainFont);
    QPalette pal = m_main->palette();
    // The lines lie on the cover's backdrop: ink that reads on it.
    pal.setColor(QPalette::WindowText, m_active ? ClmColors::accent : PlayerStyle::overBackdrop(0.72));
    m_main->setPalette(pal);

    QFont secondFont = m_second->font();
    secondFont.setPixelSize(14);
    secondFont.setWeight(QFont::Normal);
    m_second->setFont(secondFont);
    QPalette pal2 = m_second->palette();
    pal2.setColor(QPalette::WindowText, PlayerStyle::overBackdrop(m_active ? 0.82 : 0.6));
    m_second->setPalette(pal2);
    m_karaoke->update();
    update();
}

void LyricsLineRow::paintEvent(QPaintEvent *)
{
    if (m_decoration <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity scales with the fade: 0.06 halfway, 0.12 when fully active.
    p.fillPath(Painting::roundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 12),
               Painting::withAlpha(ClmColors::accent, 0.12 * m_decoration));
}

void LyricsLineRow::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, which cancels a tap already begun.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LyricsLineRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the pressed widget even when the pointer has left it, so the
    // position is tested to let a drag outside cancel the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Emitted last, after the pressed state is reset, so handlers find the row ready for a new
    // press.
    if (tap)
        Q_EMIT tapped(m_index);
}
