/*
 * The constructor lays out the row and wires the clicks but sets no title, ink or badge; those
 * come from sync(), which must run before the bar is first seen and again after each change. The
 * clicks act on the player screen, not on the bar: they close it, push the queue page over it or
 * open its "more" sheet.
 */
#include "ui/player/top_bar.h"

#include "l10n/app_strings.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>

TopBar::TopBar(PlayerScreen *screen, const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    close = new ClmButton(Icons::ChevronDown, this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setGlyphSize(32);
    close->setPadding(4);
    title = new PlainLabel(this);
    title->setAlignment(Qt::AlignCenter);
    title->setElideMode(Qt::ElideRight);
    title->setFont(PlayerStyle::font(14, QFont::Medium));
    queue = new ClmButton(Icons::Queue, this);
    queue->setObjectName(QStringLiteral("queueButton"));
    more = new ClmButton(Icons::More, this);
    more->setObjectName(QStringLiteral("moreButton"));
    row->addWidget(close);
    // The title takes all the spare width and elides what does not fit.
    row->addWidget(title, 1);
    row->addWidget(queue);
    row->addWidget(more);
    // Each click handler tests this pointer before using the screen.
    QPointer<PlayerScreen> owner(screen);
    QObject::connect(close, &QAbstractButton::clicked, screen, [owner]() {
        if (owner)
            Navigator::popFrom(owner);
    });
    QObject::connect(queue, &QAbstractButton::clicked, screen, [owner]() {
        // The page is created only once a navigator has been found, so none is left without an
        // owner.
        if (Navigator *nav = owner ? Navigator::of(owner) : nullptr)
            fireAndForget(nav->push(new QueueScreen()));
    });
    QObject::connect(more, &QAbstractButton::clicked, screen, [owner]() {
        // The hook may be unset, and the button then does nothing.
        if (owner && PlayerScreen::hooks().openMoreSheet)
            PlayerScreen::hooks().openMoreSheet(owner);
    });
}

void TopBar::sync(const QString &text, int queueLength, const AppStrings &s)
{
    title->setText(text);
    PlayerStyle::setInk(title, ClmColors::mutedInk());
    const QColor ink = PlayerStyle::overBackdrop(0.92);
    close->setColor(ink);
    queue->setColor(ink);
    more->setColor(ink);
    // An empty queue passes no value at all, so that no "0" is handed over as a badge.
    queue->setBadge(queueLength > 0 ? std::optional<int>(queueLength) : std::nullopt);
    queue->setToolTip(s.t(QStringLiteral("player.queue")));
    more->setToolTip(QStringLiteral("More"));
}
