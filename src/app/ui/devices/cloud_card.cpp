/*
 * Paints a list card itself and lets child widgets handle the rest: the icon buttons at the end
 * and the thin progress bar. Title and line are painted text, so the painting has to measure the
 * buttons to leave them room. setContent and setProgress store new values and ask for a repaint,
 * and do nothing when the values are unchanged. While progress text is set, the card grows from 72
 * to 94 pixels.
 */
#include "ui/devices/cloud_card.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/progress_line.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kHeight = 72;
constexpr int kProgressExtra = 22;
constexpr int kSquare = 40;
constexpr int kPad = 14;
constexpr int kRadius = 14;
} // namespace

CloudCard::CloudCard(bool pressable, QWidget *parent) : QAbstractButton(parent), m_pressable(pressable)
{
    // A card that can't be pressed stays out of the Tab order, while its small buttons can still
    // be reached.
    setFocusPolicy(pressable ? Qt::StrongFocus : Qt::NoFocus);
    if (pressable)
        setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPad, 0, 8, 6);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_buttons = new QHBoxLayout();
    m_buttons->setSpacing(2);
    row->addLayout(m_buttons);
    // Leaves 16 pixels above, which centres a button row 40 high in the 72 pixel strip where icon
    // and text are painted.
    outer->addSpacing((kHeight - 40) / 2);
    outer->addLayout(row);
    outer->addStretch(1);
    m_bar = new ProgressLine(this);
    m_bar->setObjectName(QStringLiteral("cardProgressBar"));
    m_bar->setVisible(false);
    outer->addWidget(m_bar);
    Restyle::follow(this, [this]() { restyle(); });
}

void CloudCard::setContent(Icons::Name icon, const QString &title, const QString &line)
{
    // The screen sets the content of each card on every refresh, so this check saves needless
    // repaints.
    if (icon == m_icon && title == m_title && line == m_line)
        return;
    m_icon = icon;
    m_title = title;
    m_line = line;
    // The texts are painted rather than held by labels, so assistive tools learn them from here.
    setAccessibleName(title);
    setAccessibleDescription(line);
    update();
}

ClmButton *CloudCard::addButton(Icons::Name glyph, const QString &toolTip, const QString &objectName)
{
    auto *b = new ClmButton(glyph, this);
    b->setObjectName(objectName);
    b->setToolTip(toolTip);
    b->setAccessibleName(toolTip);
    b->setGlyphSize(22);
    b->setColor(ClmColors::fg);
    b->setFocusPolicy(Qt::StrongFocus);
    m_buttons->addWidget(b);
    m_buttonList << b;
    return b;
}

// Returns the first button with that object name, or nullptr. Callers that use the result
// unchecked depend on the name given to addButton.
ClmButton *CloudCard::button(const QString &objectName) const
{
    for (ClmButton *b : m_buttonList)
        if (b->objectName() == objectName)
            return b;
    return nullptr;
}

void CloudCard::setProgress(const std::optional<QString> &text)
{
    if (text == m_progress)
        return;
    // The height changes only when progress appears or goes; a new text in a running card needs
    // just the repaint. An empty string still counts as progress.
    const bool sizeChanges = text.has_value() != m_progress.has_value();
    m_progress = text;
    m_bar->setVisible(text.has_value());
    m_bar->setRunning(text.has_value());
    if (sizeChanges)
        updateGeometry();
    update();
}

QSize CloudCard::sizeHint() const { return QSize(480, kHeight + (m_progress ? kProgressExtra : 0)); }
QSize CloudCard::minimumSizeHint() const { return QSize(240, kHeight + (m_progress ? kProgressExtra : 0)); }

void CloudCard::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton normally presses on Space, so Return and Enter are added here for pressable
    // cards.
    if (m_pressable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CloudCard::enterEvent(QEnterEvent *event)
{
    m_hover = m_pressable;
    update();
    QAbstractButton::enterEvent(event);
}

void CloudCard::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CloudCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QAbstractButton::changeEvent(event);
}

void CloudCard::restyle()
{
    for (ClmButton *b : std::as_const(m_buttonList))
        b->setColor(ClmColors::fg);
    update();
}

void CloudCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? ClmColors::accent : ClmColors::border, hasFocus() ? 2 : 1));
    p.setBrush(m_hover || isDown() ? ClmColors::elevated : ClmColors::card);
    p.drawRoundedRect(box, kRadius, kRadius);

    const QRectF square(kPad, (kHeight - kSquare) / 2.0, kSquare, kSquare);
    p.setPen(Qt::NoPen);
    p.setBrush(Painting::withAlpha(ClmColors::accent, 0.16));
    p.drawRoundedRect(square, 10, 10);
    Icons::paint(p, square.adjusted(9, 9, -9, -9), m_icon, ClmColors::legible(ClmColors::accent, ClmColors::card));

    // Must match the row built by the constructor: each button takes its hinted width plus 2. With
    // two buttons hinted at 40 and a card 480 wide, buttonsWidth is 84 and the text runs from 66
    // to 380, 314 pixels.
    int buttonsWidth = 0;
    for (ClmButton *b : std::as_const(m_buttonList))
        buttonsWidth += b->sizeHint().width() + 2;
    const qreal textLeft = square.right() + 12;
    const qreal textRight = width() - 8 - buttonsWidth - 8;
    const qreal textWidth = qMax<qreal>(0, textRight - textLeft);
    QFont titleFont = Fonts::font(Fonts::text(), 15);
    titleFont.setWeight(QFont::DemiBold);
    const QFont subFont = Fonts::font(Fonts::text(), 12);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(subFont);
    const qreal block = tm.height() + 3 + sm.height();
    // Centred in kHeight rather than height(), so the texts stay put when the card grows for
    // progress.
    const qreal top = (kHeight - block) / 2.0;
    p.setFont(titleFont);
    p.setPen(ClmColors::fg);
    p.drawText(QRectF(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               tm.elidedText(m_title, Qt::ElideRight, textWidth));
    p.setFont(subFont);
    p.setPen(ClmColors::mutedInk());
    p.drawText(QRectF(textLeft, top + tm.height() + 3, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               sm.elidedText(m_line, Qt::ElideMiddle, textWidth));
    if (m_progress) {
        const qreal progressWidth = width() - 2 * kPad;
        p.setPen(ClmColors::legible(ClmColors::accent, ClmColors::card));
        p.drawText(QRectF(kPad, kHeight - 6, progressWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   sm.elidedText(*m_progress, Qt::ElideRight, progressWidth));
    }
}
