/*
 * Lays out the queue's header and list and turns their signals into calls on the player. The panel
 * does not edit its rows itself: a request goes to the player, and sync() then reads the result
 * back into the list and the count. The constructor sets no title text and no colours, so
 * restyle() has to run before the header is complete, and again when the language or theme
 * changes.
 */
#include "ui/local/local_queue_panel.h"

#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/local/local_queue_list.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

LocalQueuePanel::LocalQueuePanel(LocalPlayerState *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("localQueuePanel"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 8, 8);
    column->setSpacing(4);
    auto *head = new QHBoxLayout();
    head->setContentsMargins(8, 0, 0, 0);
    head->setSpacing(8);
    m_title = new PlainLabel(this);
    m_title->setObjectName(QStringLiteral("queueTitle"));
    m_title->setElideMode(Qt::ElideRight);
    m_count = new PlainLabel(this);
    m_count->setObjectName(QStringLiteral("queueCount"));
    m_count->setFont(PlayerStyle::font(13, QFont::DemiBold));
    m_clear = new ClmButton(Icons::Delete, this);
    m_clear->setObjectName(QStringLiteral("clearQueue"));
    m_clear->setGlyphSize(20);
    m_clear->setFocusPolicy(Qt::StrongFocus);
    head->addWidget(m_title, 1);
    head->addWidget(m_count);
    head->addWidget(m_clear);
    column->addLayout(head);
    m_list = new LocalQueueList(player, this);
    column->addWidget(m_list, 1);

    connect(m_clear, &QAbstractButton::clicked, this, [this]() {
        // m_player is a QPointer and turns null when the player is destroyed, so a click after
        // that does nothing; the handlers below check it for the same reason.
        if (m_player)
            fireAndForget(m_player->clearQueue());
    });
    connect(m_list, &LocalQueueList::playRequested, this, [this](int i) {
        if (m_player)
            fireAndForget(m_player->playIndex(i));
    });
    connect(m_list, &LocalQueueList::removeRequested, this, [this](int i) {
        if (m_player)
            fireAndForget(m_player->removeFromQueue(i));
    });
    // Both numbers go on as they come, since the list already counts the target the way the player
    // does.
    connect(m_list, &LocalQueueList::reorderRequested, this, [this](int from, int target) {
        if (m_player)
            m_player->reorderQueue(from, target);
    });
    // Fills the list and the count at once; the title waits for restyle().
    sync();
}

void LocalQueuePanel::sync()
{
    m_list->sync();
    // The count comes from the player, not from the list's model, and is 0 once the player is
    // gone.
    m_count->setText(QString::number(m_player ? m_player->queue().size() : 0));
}

void LocalQueuePanel::restyle(const AppStrings &s)
{
    const QString title = s.t(QStringLiteral("local.play_list"));
    m_title->setText(title);
    // The font is picked with the title's text as an argument, so it is set again whenever the
    // text is.
    m_title->setFont(PlayerStyle::display(16, title));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    PlayerStyle::setInk(m_count, ClmColors::mutedInk());
    m_clear->setToolTip(s.t(QStringLiteral("local.clear_queue")));
    m_clear->setColor(ClmColors::mutedInk());
    m_list->viewport()->update();
    update();
}

void LocalQueuePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Painting::withAlpha(ClmColors::border, 0.8), 1));
    // The list paints the page's background: the panel is an outlined
    // area of that background.
    p.setBrush(ClmColors::bg);
    // The pen is 1 wide and centred on the path, so the half-pixel inset keeps the whole stroke
    // inside the widget: at a width of 300 the path runs from 0.5 to 299.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}
