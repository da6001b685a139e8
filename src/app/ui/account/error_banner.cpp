/*
 * Draws the red message box and ties its visibility to its text.
 */
#include "ui/account/error_banner.h"

#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/form_field.h"

#include <QHBoxLayout>
#include <QLabel>

ErrorBanner::ErrorBanner(QWidget *parent) : TintBox(parent), m_text(new PlainLabel(this))
{
    const QColor red = FormField::errorColor();
    setColors(Painting::withAlpha(red, 0.12), Painting::withAlpha(red, 0.45));
    setObjectName(QStringLiteral("errorBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    // The pixmap is rendered for the screen's pixel ratio, so the mark stays sharp at 20 logical
    // pixels on a dense display.
    icon->setPixmap(Icons::pixmap(Icons::Error, red, 20, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text->setObjectName(QStringLiteral("errorText"));
    m_text->setWordWrap(true);
    m_text->setFont(Fonts::font(Fonts::poppins(), 13, QFont::Medium));
    QPalette ink = m_text->palette();
    ink.setColor(QPalette::WindowText, red);
    m_text->setPalette(ink);
    row->addWidget(m_text, 1);
    // There is no message yet, so the box starts hidden and takes no room in the form's layout.
    hide();
}

void ErrorBanner::setText(const QString &text)
{
    m_text->setText(text);
    // An empty text is the way to dismiss the banner.
    setVisible(!text.isEmpty());
}

QString ErrorBanner::text() const { return m_text->text(); }
