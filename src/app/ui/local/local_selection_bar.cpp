/*
 * Shows how many items are selected beside four buttons that act on the selection. The bar holds
 * no selection of its own: the owner passes the number to setCount(), and button clicks leave as
 * signals. Texts and colours come from restyle(), so it has to run before the bar is readable. The
 * row wraps, which is why the bar's height depends on its width.
 */
#include "ui/local/local_selection_bar.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/player_style.h"

#include <QPainter>

namespace {
// Gives the four buttons one look. Without a glyph (std::nullopt) a button shows its text only;
// the parent owns the button.
ClmButton *makeButton(QWidget *parent, const char *name, std::optional<Icons::Name> glyph)
{
    auto *button = new ClmButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGlyph(glyph);
    button->setGlyphSize(18);
    button->setTextFont(PlayerStyle::font(13, QFont::DemiBold));
    button->setPadding(10);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}
} // namespace

LocalSelectionBar::LocalSelectionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("selectionBar"));
    auto *flow = new FlowLayout(this, 8);
    flow->setContentsMargins(12, 8, 12, 8);
    m_label = new PlainLabel(this);
    m_label->setObjectName(QStringLiteral("selectedCount"));
    m_label->setFont(PlayerStyle::font(13, QFont::Bold));
    m_label->setMinimumHeight(36);
    m_play = makeButton(this, "playSelected", Icons::Play);
    m_queue = makeButton(this, "queueSelected", Icons::Queue);
    m_all = makeButton(this, "selectAll", std::nullopt);
    m_clear = makeButton(this, "clearSelection", std::nullopt);
    flow->addWidget(m_label);
    flow->addWidget(m_play);
    flow->addWidget(m_queue);
    flow->addWidget(m_all);
    flow->addWidget(m_clear);
    // Clicks are forwarded signal to signal, so the bar changes nothing itself, not even its
    // count, when a button is pressed.
    connect(m_play, &QAbstractButton::clicked, this, &LocalSelectionBar::playSelected);
    connect(m_queue, &QAbstractButton::clicked, this, &LocalSelectionBar::queueSelected);
    connect(m_all, &QAbstractButton::clicked, this, &LocalSelectionBar::selectAll);
    connect(m_clear, &QAbstractButton::clicked, this, &LocalSelectionBar::clear);
}

int LocalSelectionBar::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

// The height fits the sample width of 400; at another width the layout asks heightForWidth(), as
// the row may wrap differently.
QSize LocalSelectionBar::sizeHint() const { return QSize(400, heightForWidth(400)); }

void LocalSelectionBar::setCount(int count)
{
    // The count starts at 0, so setCount(0) on a new bar writes no label; the first restyle()
    // does.
    if (m_count == count)
        return;
    m_count = count;
    relabel();
}

// Count and word are kept apart and joined here, so either can change without the other: 3 and
// "selected" give "3 selected".
void LocalSelectionBar::relabel() { m_label->setText(QString::number(m_count) + QLatin1Char(' ') + m_selectedWord); }

void LocalSelectionBar::restyle(const AppStrings &s)
{
    m_selectedWord = s.t(QStringLiteral("local.selected"));
    relabel();
    PlayerStyle::setInk(m_label, ClmColors::accent);
    m_play->setText(s.t(QStringLiteral("local.play_selected")));
    m_play->setFill(ClmColors::play);
    // The text colour is worked out against the fill set just above, so the two should change
    // together.
    m_play->setColor(ClmColors::legible(ClmColors::accentInk, ClmColors::play));
    m_queue->setText(s.t(QStringLiteral("local.add_to_queue")));
    m_queue->setColor(ClmColors::fg);
    m_all->setText(s.t(QStringLiteral("local.select_all")));
    m_all->setColor(ClmColors::accent);
    m_clear->setText(s.t(QStringLiteral("local.clear")));
    m_clear->setColor(ClmColors::accent);
    // New texts change the buttons' widths, so the layout is told to measure them again.
    for (ClmButton *b : {m_play, m_queue, m_all, m_clear})
        b->updateGeometry();
    update();
}

void LocalSelectionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.6), 1));
    p.setBrush(ClmColors::elevated);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The outlined queue button.
    const QRectF q = QRectF(m_queue->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The bar draws this outline itself, under the button, from the button's current geometry, so
    // it follows the button when the row wraps. Half the height as radius gives round ends.
    p.setPen(QPen(ClmColors::border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(q, q.height() / 2, q.height() / 2);
}
