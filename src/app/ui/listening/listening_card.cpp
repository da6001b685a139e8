/*
 * Lays out a padded column for a section's content and paints the rounded card behind it.
 */
#include "ui/listening/listening_card.h"

#include "ui/kit/clm_colors.h"

#include <QPainter>
#include <QVBoxLayout>

ListeningCard::ListeningCard(QWidget *parent) : QWidget(parent), m_body(new QVBoxLayout(this))
{
    m_body->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_body->setSpacing(10);
}

void ListeningCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ClmColors::border, 1));
    p.setBrush(ClmColors::card);
    // The half-pixel inset centres the one-pixel outline on whole pixels, keeping it sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
