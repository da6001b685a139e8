/*
 * Draws a wrapping row of pill-shaped filter buttons, one for all years and one per era, and
 * reports clicks on them. The row stores the selection it was last given, and applySelection alone
 * turns that state into ticks. A click therefore first puts the ticks back and then emits a
 * signal; they change once the owner answers with setSelection. Era chips and era names are kept
 * in two lists matched by index, so setEras replaces both together.
 */
#include "ui/browse/artist_era_chips.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/player_style.h"

#include <QKeyEvent>
#include <QtMath>
#include <QPainter>

namespace {
constexpr int kChipHeight = 36;
constexpr int kPadding = 16;
} // namespace

ArtistChip::ArtistChip(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are read afresh in paintEvent, so following a restyle takes no more than a repaint.
    Restyle::follow(this, [this]() { update(); });
}

// The chip's own font: a style sheet polishing the widget later cannot make
// its size hint stale.
QFont ArtistChip::textFont() { return PlayerStyle::font(14, QFont::Medium); }

QSize ArtistChip::sizeHint() const
{
    // Rounded up, with a pixel to spare: the painted text is never elided
    // at the hinted width.
    const QFontMetricsF fm(textFont());
    // A text 50.3 wide gives 51 + 32 + 2 = 85. paintEvent takes 15 off each side and so has 55 for
    // the text, more than it needs.
    return {qCeil(fm.horizontalAdvance(text())) + 2 * kPadding + 2, kChipHeight};
}

void ArtistChip::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter become a click here; other keys, Space included, go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ArtistChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ArtistChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ArtistChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the focus ring: at height 36 the box is 33 high with a radius of
    // 16.5. The ring's 2 pixel pen, centred 0.5 from the edge, reaches in to 1.5, just where the
    // box starts.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QPainterPath shape = Painting::roundedRect(box, box.height() / 2);
    QColor ink;
    if (isChecked()) {
        p.fillPath(shape, ClmColors::accent);
        ink = ClmColors::onAccent();
    } else {
        p.fillPath(shape, ClmColors::elevated);
        p.setPen(QPen(ClmColors::border, 1));
        p.drawPath(shape);
        ink = ClmColors::legible(ClmColors::fg, ClmColors::elevated);
    }
    // The tint uses the text colour, so it shows on both the ticked and the plain fill. Pressed
    // wins over hovered.
    if (isDown() || m_hovered)
        p.fillPath(shape, Painting::withAlpha(ink, isDown() ? 0.14 : 0.07));
    if (hasFocus()) {
        p.setPen(QPen(ClmColors::legible(ClmColors::accent, ClmColors::bg, ClmColors::kLargeRatio), 2));
        p.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawPath(Painting::roundedRect(ring, ring.height() / 2));
    }
    const QFont textFont = ArtistChip::textFont();
    p.setFont(textFont);
    p.setPen(ink);
    const QFontMetrics fm(textFont);
    const QRect area = rect().adjusted(kPadding - 1, 0, -kPadding + 1, 0);
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, fm.elidedText(text(), Qt::ElideRight, area.width()));
}

ArtistEraChips::ArtistEraChips(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("eraChips"));
    m_flow = new FlowLayout(this, 8);
    m_all = new ArtistChip(QString(), this);
    m_all->setObjectName(QStringLiteral("allYearsChip"));
    m_flow->addWidget(m_all);
    // A checkable button has already flipped its own tick when clicked is emitted, so the stored
    // selection is applied again before the owner hears of it. setChecked does not emit clicked,
    // so this cannot loop.
    connect(m_all, &QAbstractButton::clicked, this, [this]() {
        applySelection(); // the owner decides what is ticked
        Q_EMIT allChosen();
    });
    applySelection();
}

void ArtistEraChips::setEras(const QStringList &eras)
{
    if (eras == m_eras)
        return;
    m_eras = eras;
    for (ArtistChip *chip : std::as_const(m_chips)) {
        m_flow->removeWidget(chip);
        // Deletion waits for the event loop, because setEras may be reached from this very chip's
        // click.
        chip->deleteLater();
    }
    m_chips.clear();
    for (const QString &era : eras) {
        auto *chip = new ArtistChip(era, this);
        chip->setObjectName(QStringLiteral("eraChip"));
        m_flow->addWidget(chip);
        m_chips.append(chip);
        // The era is captured by copy, since the list passed in need not outlive this call.
        connect(chip, &QAbstractButton::clicked, this, [this, era]() {
            applySelection();
            Q_EMIT eraChosen(era);
        });
    }
    // New chips start unticked, so the stored selection is put on them, even if it was set before
    // these eras arrived.
    applySelection();
    updateGeometry();
    Q_EMIT chipsChanged();
}

void ArtistEraChips::setAllLabel(const QString &text)
{
    if (m_all->text() == text)
        return;
    m_all->setText(text);
    m_all->updateGeometry();
    m_flow->invalidate();
}

void ArtistEraChips::setSelection(bool all, const std::optional<QString> &era)
{
    m_allSelected = all;
    m_era = era;
    applySelection();
}

QList<QWidget *> ArtistEraChips::focusChain() const
{
    QList<QWidget *> out{m_all};
    for (ArtistChip *chip : m_chips)
        out.append(chip);
    return out;
}

int ArtistEraChips::heightForWidth(int width) const { return m_flow->heightForWidth(width); }

void ArtistEraChips::applySelection()
{
    m_all->setChecked(m_allSelected);
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(m_era && *m_era == m_eras.at(i));
}
