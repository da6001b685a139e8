/*
 * Builds a placeholder page from a title bar and a wrapped message that two equal stretches hold
 * in the middle of the space below it. The bar's back button pops the page off its navigator, and
 * restyle() sets inks and the message font once the labels exist, then again through
 * Restyle::follow.
 */
#include "ui/player/pending_page.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/player_style.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

PendingPage::PendingPage(const QString &title, QWidget *parent) : QWidget(parent), m_titleText(title)
{
    setObjectName(QStringLiteral("PendingPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const PageTitleBar bar = PageTitleBar::make(this, title);
    m_title = bar.title;
    outer->addLayout(bar.row);
    outer->addStretch(1);
    m_message = new PlainLabel(message(title), this);
    m_message->setObjectName(QStringLiteral("pendingMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(24, 0, 24, 0);
    outer->addWidget(m_message);
    outer->addStretch(1);

    // The click handler reaches the page through a guarded pointer, which reads as null once the
    // page is destroyed.
    QPointer<PendingPage> self(this);
    connect(bar.back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    // Must come after both labels are created, since restyle() uses them without a null check.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QString PendingPage::message(const QString &title)
{
    return title + QStringLiteral(" is not available in this version yet.");
}

void PendingPage::restyle()
{
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_message, ClmColors::mutedInk());
    m_message->setFont(Fonts::font(Fonts::text(), 15));
}
