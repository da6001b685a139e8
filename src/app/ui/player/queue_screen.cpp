/*
 * Shows the queue as a reorderable list under a bar with the crossfade choice. Control runs in a
 * circle: a click, a drag or a menu choice only calls the player, and the player's notification
 * brings sync(), which updates the bar and the model and swaps the list for the empty text as
 * needed. No queue state is kept here, so changes made elsewhere arrive by the same path. Colours
 * are set in restyle() and sync(), not when the widgets are made.
 */
#include "ui/player/queue_screen.h"

#include "ui/kit/clm_colors.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/queue_model.h"
#include "ui/player/queue_row_painter.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QVBoxLayout>

// The menu lists these in this order. Values are in milliseconds and 0 stands for off.
const QList<int> &QueueScreen::crossfadeChoices()
{
    static const QList<int> choices{0, 3000, 6000, 12000};
    return choices;
}

// The division drops fractions, so a choice should be a whole number of seconds: 3000 gives
// "Crossfade 3s".
QString QueueScreen::crossfadeItemText(int ms)
{
    if (ms == 0)
        return QStringLiteral("Crossfade off");
    return QStringLiteral("Crossfade %1s").arg(ms / 1000);
}

QString QueueScreen::crossfadeFace(int ms)
{
    if (ms == 0)
        return QStringLiteral("XF");
    return QStringLiteral("XF %1s").arg(ms / 1000);
}

// m_player comes first because the model and the click handlers take it. restyle() comes last
// because it runs the first sync(), which touches the bar, the empty text, the model and the list.
QueueScreen::QueueScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QueueScreen"));
    m_player = AppScope::current()->watch<PlayerState>(this, [this]() { sync(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(8);
    m_back = new ClmButton(Icons::Back, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_title = new PlainLabel(QStringLiteral("Queue"), this);
    m_title->setObjectName(QStringLiteral("queueTitle"));
    m_title->setFont(PlayerStyle::display(22));
    m_crossfade = new ClmButton(this);
    m_crossfade->setObjectName(QStringLiteral("crossfadeButton"));
    m_crossfade->setToolTip(QStringLiteral("Crossfade"));
    m_crossfade->setTextFont(PlayerStyle::font(13, QFont::Bold));
    m_crossfade->setPadding(10);
    bar->addWidget(m_back);
    bar->addWidget(m_title, 1);
    bar->addWidget(m_crossfade);
    layout->addLayout(bar);

    m_empty = new PlainLabel(QStringLiteral("Queue is empty — play an album or selection"), this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(PlayerStyle::font(14));
    // The empty text and the list both have stretch 1, but sync() shows just one of them, so that
    // one gets all the room under the bar.
    layout->addWidget(m_empty, 1);

    m_model = new QueueModel(m_player, this);
    m_list = new VirtualList(this);
    m_list->setObjectName(QStringLiteral("queueList"));
    m_list->setAccessibleName(QStringLiteral("Queue"));
    m_list->setRowHeight(QueueRowPainter::kRowHeight);
    m_list->setRowRadius(14);
    m_list->setReorderable(true);
    m_list->setRowPainter(std::make_unique<QueueRowPainter>());
    m_list->setModel(m_model);
    layout->addWidget(m_list, 1);
    connect(m_list, &VirtualList::moved, this, &QueueScreen::onMoved);
    connect(m_list, &VirtualList::buttonClicked, this, &QueueScreen::onButton);
    PlayerState *player = m_player;
    connect(m_list, &VirtualList::activated, this, [player](int row) { fireAndForget(player->playQueueIndex(row)); });

    QPointer<QueueScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    connect(m_crossfade, &QAbstractButton::clicked, this, [this]() {
        QMenu *menu = crossfadeMenu();
        // The x offset lines up the right edges: with a button 60 wide and a menu 200 wide it is
        // -140, so the menu opens to the left, just below the button.
        menu->popup(m_crossfade->mapToGlobal(QPoint(m_crossfade->width() - menu->sizeHint().width(), m_crossfade->height())));
    });
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QueueScreen::~QueueScreen() = default;

// Ends with sync() because the crossfade button and the empty text get their colours there.
void QueueScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    PlayerStyle::setInk(m_title, ClmColors::fg);
    update();
    // The list repaints itself with the new colours.
    sync();
}

void QueueScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}

// Builds the menu once, then sets its colours and check marks on every call. That is why sync()
// can also call it to refresh a menu that is open.
QMenu *QueueScreen::crossfadeMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("crossfadeMenu"));
        for (int ms : crossfadeChoices()) {
            QAction *action = m_menu->addAction(crossfadeItemText(ms));
            action->setData(ms);
            action->setCheckable(true);
            connect(action, &QAction::triggered, this, [this, ms]() { chooseCrossfade(ms); });
        }
    }
    // The highlight is written with HexArgb because plain name() leaves out the alpha, and the
    // 0.14 tint would become a solid fill.
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 6px; }"
                                         "QMenu::item { min-height: 48px; padding: 0 28px 0 36px; border-radius: 8px; }"
                                         "QMenu::item:selected { background: %4; }"
                                         "QMenu::indicator { left: 10px; }")
                              .arg(ClmColors::elevated.name(), ClmColors::fg.name(), ClmColors::border.name(),
                                   Painting::withAlpha(ClmColors::accent, 0.14).name(QColor::HexArgb)));
    // Qt toggles a checkable action when it is clicked, so the marks are set again from the
    // player. A crossfade value outside the choices leaves them all unchecked. setChecked() does
    // not emit triggered, so this does not call chooseCrossfade().
    const int current = m_player->crossfadeMs();
    for (QAction *action : m_menu->actions())
        action->setChecked(action->data().toInt() == current);
    return m_menu;
}

void QueueScreen::chooseCrossfade(int ms) { m_player->setCrossfadeMs(ms); }

// Asks relative to the screen, so the answer is right even before the screen itself is shown.
bool QueueScreen::showsEmptyText() const { return m_empty->isVisibleTo(this); }

// Only the player is told. The model picks up the move in sync().
void QueueScreen::onMoved(int from, int to) { m_player->reorderQueue(from, to); }

// The handle's id matches neither branch and is ignored here; a finished drag arrives through
// onMoved().
void QueueScreen::onButton(int row, int button)
{
    if (button == QueueRowPainter::Play)
        fireAndForget(m_player->playQueueIndex(row));
    else if (button == QueueRowPainter::Remove)
        fireAndForget(m_player->removeFromQueue(row));
}

void QueueScreen::sync()
{
    const QString face = crossfadeFace(m_player->crossfadeMs());
    // The face is set only when it differs, which spares a new layout on each player notification.
    if (m_crossfade->text() != face) {
        m_crossfade->setText(face);
        m_crossfade->updateGeometry();
    }
    m_crossfade->setColor(ClmColors::accent);
    PlayerStyle::setInk(m_empty, ClmColors::muted);
    // An open menu gets its check marks and colours renewed in place.
    if (m_menu && m_menu->isVisible())
        crossfadeMenu();

    // The model has to be synced before its rows are counted, or the choice between list and empty
    // text would rest on the old queue.
    m_model->sync();
    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}
