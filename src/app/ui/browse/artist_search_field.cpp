/*
 * Draws one rounded box and lays a frameless line edit and a button over it, so that they look
 * like a single input. The event filter on the line edit turns Enter into submitted, the signal a
 * button click also sends, and repaints the box when the focus moves. No search happens here: the
 * owner listens for submitted and reads text().
 */
#include "ui/browse/artist_search_field.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {
constexpr int kHeight = 48;
constexpr qreal kRadius = 14;
} // namespace

ArtistSearchField::ArtistSearchField(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("artistSearchField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 4, 0);
    row->setSpacing(8);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("artistSearchEdit"));
    m_edit->setFrame(false);
    m_edit->setFont(PlayerStyle::font(15));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Key and focus events go to the line edit and not to this widget, so both Enter and the focus
    // outline depend on this filter.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);

    m_button = new ClmButton(Icons::Search, this);
    m_button->setObjectName(QStringLiteral("artistSearchButton"));
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_button->setPadding(8);
    row->addWidget(m_button);

    connect(m_button, &QAbstractButton::clicked, this, &ArtistSearchField::submitted);
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QString ArtistSearchField::text() const { return m_edit->text(); }

void ArtistSearchField::setText(const QString &text) { m_edit->setText(text); }

void ArtistSearchField::setHint(const QString &hint)
{
    m_edit->setPlaceholderText(hint);
    // The placeholder is hidden once text is typed, so the hint is also kept as the accessible
    // name.
    m_edit->setAccessibleName(hint);
}

void ArtistSearchField::setButtonTip(const QString &tip)
{
    m_button->setToolTip(tip);
    m_button->setAccessibleName(tip);
}

void ArtistSearchField::setButtonEnabled(bool enabled) { m_button->setEnabled(enabled); }

QSize ArtistSearchField::sizeHint() const { return {320, kHeight}; }

bool ArtistSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        // Enter searches and goes no further: the line edit would pass it on
        // to the list around the field, which would open its current row.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            Q_EMIT submitted();
            // The line edit does not see the key, so its own returnPressed stays silent; listen to
            // submitted instead.
            return true;
        }
    }
    // The outline follows the input's focus.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void ArtistSearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_edit->hasFocus();
    // A pen 2 wide reaches 1 to each side of the path, so the box is drawn 1 inside the widget:
    // 320 x 48 gives 318 x 46, and the focus outline is not cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(focused ? ClmColors::legible(ClmColors::accent, ClmColors::elevated, ClmColors::kLargeRatio) : ClmColors::border,
                  focused ? 2.0 : 1.0));
    p.setBrush(ClmColors::elevated);
    p.drawPath(Painting::roundedRect(box, kRadius));
}

void ArtistSearchField::restyle()
{
    QPalette pal = m_edit->palette();
    // An opaque base would cover the box that paintEvent() draws behind the input.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ClmColors::fg);
    pal.setColor(QPalette::PlaceholderText, ClmColors::legible(ClmColors::muted, ClmColors::elevated));
    pal.setColor(QPalette::Highlight, ClmColors::accent);
    pal.setColor(QPalette::HighlightedText, ClmColors::onAccent());
    m_edit->setPalette(pal);
    m_button->setColor(ClmColors::fg);
    // The box takes its colours while painting, so a repaint is enough for it; the palette and the
    // button hold copies that must be set again.
    update();
}
