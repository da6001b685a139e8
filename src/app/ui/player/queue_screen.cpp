#include "ui/player/queue_screen.h"

#include "ui/kit/clm_colors.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/reorder_list.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// The numbered circle at the start of a row.
class IndexCircle : public QWidget {
public:
    IndexCircle(int number, bool current, QWidget *parent) : QWidget(parent), m_number(number), m_current(current)
    {
        setFixedSize(34, 34);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_current ? ClmColors::accent : ClmColors::elevated);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(m_current ? ClmColors::accentInk : ClmColors::fg);
        p.setFont(PlayerStyle::font(13, m_current ? QFont::Bold : QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
    bool m_current;
};

// One queue entry: number, title and artist, then play, remove and the drag
// handle. A tap on the row plays its entry.
class QueueRow : public QWidget {
public:
    QueueRow(const Track &track, int index, bool current, std::function<void()> onPlay, std::function<void()> onRemove)
        : QWidget(nullptr), m_onPlay(std::move(onPlay))
    {
        setObjectName(QStringLiteral("q-%1-%2").arg(track.id).arg(index));
        setMinimumHeight(64);
        setMaximumHeight(64);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(14);
        row->addWidget(new IndexCircle(index + 1, current, this));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *title = new PlainLabel(track.title, this);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setElideMode(Qt::ElideRight);
        title->setFont(PlayerStyle::font(15, current ? QFont::Bold : QFont::Medium));
        QPalette tp = title->palette();
        tp.setColor(QPalette::WindowText, current ? ClmColors::accent : ClmColors::fg);
        title->setPalette(tp);
        auto *artist = new PlainLabel(track.artistName, this);
        artist->setElideMode(Qt::ElideRight);
        artist->setFont(PlayerStyle::font(12));
        QPalette ap = artist->palette();
        ap.setColor(QPalette::WindowText, ClmColors::muted);
        artist->setPalette(ap);
        texts->addStretch();
        texts->addWidget(title);
        texts->addWidget(artist);
        texts->addStretch();
        row->addLayout(texts, 1);
        auto *play = new ClmButton(Icons::Play, this);
        play->setObjectName(QStringLiteral("rowPlay"));
        play->setColor(current ? ClmColors::accent : ClmColors::fg);
        auto *remove = new ClmButton(Icons::Close, this);
        remove->setObjectName(QStringLiteral("rowRemove"));
        remove->setColor(ClmColors::muted);
        auto *handle = new ClmButton(Icons::DragHandle, this);
        handle->setObjectName(QStringLiteral("rowHandle"));
        handle->setColor(ClmColors::muted);
        ReorderList::markHandle(handle);
        row->addWidget(play);
        row->addWidget(remove);
        row->addWidget(handle);
        QObject::connect(play, &QAbstractButton::clicked, this, [this]() { m_onPlay(); });
        QObject::connect(remove, &QAbstractButton::clicked, this, std::move(onRemove));
    }

    QSize sizeHint() const override { return {400, 64}; }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_hovered || property("clm_dragging").toBool())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Painting::roundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 14),
                   Painting::withAlpha(ClmColors::fg, 0.05));
    }
    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (tap)
            m_onPlay();
    }

private:
    std::function<void()> m_onPlay;
    bool m_pressed = false;
    bool m_hovered = false;
};
} // namespace

const QList<int> &QueueScreen::crossfadeChoices()
{
    static const QList<int> choices{0, 3000, 6000, 12000};
    return choices;
}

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

QueueScreen::QueueScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QueueScreen"));
    m_player = AppScope::current()->watch<PlayerState>(this, [this]() { rebuild(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(8);
    auto *back = new ClmButton(Icons::Back, this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setColor(ClmColors::fg);
    auto *title = new PlainLabel(QStringLiteral("Queue"), this);
    title->setObjectName(QStringLiteral("queueTitle"));
    title->setFont(PlayerStyle::display(22));
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, ClmColors::fg);
    title->setPalette(tp);
    m_crossfade = new ClmButton(this);
    m_crossfade->setObjectName(QStringLiteral("crossfadeButton"));
    m_crossfade->setToolTip(QStringLiteral("Crossfade"));
    m_crossfade->setTextFont(PlayerStyle::font(13, QFont::Bold));
    m_crossfade->setPadding(10);
    bar->addWidget(back);
    bar->addWidget(title, 1);
    bar->addWidget(m_crossfade);
    layout->addLayout(bar);

    m_empty = new PlainLabel(QStringLiteral("Queue is empty — play an album or selection"), this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(PlayerStyle::font(14));
    layout->addWidget(m_empty, 1);

    m_list = new ReorderList(this);
    m_list->setObjectName(QStringLiteral("queueList"));
    m_list->setLiftStyle(ClmColors::elevated, 14);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Window, ClmColors::bg);
    listPalette.setColor(QPalette::Base, ClmColors::bg);
    m_list->setPalette(listPalette);
    m_list->viewport()->setPalette(listPalette);
    m_list->widget()->setPalette(listPalette);
    m_list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(Painting::withAlpha(ClmColors::muted, 0.45).name(QColor::HexArgb)));
    layout->addWidget(m_list, 1);
    connect(m_list, &ReorderList::moved, this, &QueueScreen::onMoved);

    QPointer<QueueScreen> self(this);
    connect(back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    connect(m_crossfade, &QAbstractButton::clicked, this, [this]() {
        QMenu *menu = crossfadeMenu();
        menu->popup(m_crossfade->mapToGlobal(QPoint(m_crossfade->width() - menu->sizeHint().width(), m_crossfade->height())));
    });
    rebuild();
}

QueueScreen::~QueueScreen() = default;

void QueueScreen::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ClmColors::bg);
}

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
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 6px; }"
                                         "QMenu::item { min-height: 48px; padding: 0 28px 0 36px; border-radius: 8px; }"
                                         "QMenu::item:selected { background: %4; }"
                                         "QMenu::indicator { left: 10px; }")
                              .arg(ClmColors::elevated.name(), ClmColors::fg.name(), ClmColors::border.name(),
                                   Painting::withAlpha(ClmColors::accent, 0.14).name(QColor::HexArgb)));
    const int current = m_player->crossfadeMs();
    for (QAction *action : m_menu->actions())
        action->setChecked(action->data().toInt() == current);
    return m_menu;
}

void QueueScreen::chooseCrossfade(int ms) { m_player->setCrossfadeMs(ms); }

bool QueueScreen::showsEmptyText() const { return m_empty->isVisibleTo(this); }

void QueueScreen::onMoved(int from, int to) { m_player->reorderQueue(from, to); }

void QueueScreen::rebuild()
{
    m_crossfade->setText(crossfadeFace(m_player->crossfadeMs()));
    m_crossfade->setColor(ClmColors::accent);
    m_crossfade->updateGeometry();
    QPalette ep = m_empty->palette();
    ep.setColor(QPalette::WindowText, ClmColors::muted);
    m_empty->setPalette(ep);
    if (m_menu && m_menu->isVisible())
        crossfadeMenu();

    const QList<Track> queue = m_player->queue();
    m_empty->setVisible(queue.isEmpty());
    m_list->setVisible(!queue.isEmpty());
    if (m_list->isDragging()) {
        // The rows follow once the drag is over (a drop reports a move,
        // which brings its own rebuild; a drop in place does not).
        if (!m_dragWait.isActive()) {
            m_dragWait = Scheduler::instance().periodic(100, [this]() {
                if (m_list->isDragging())
                    return;
                m_dragWait.cancel();
                rebuild();
            });
        }
        return;
    }
    m_dragWait.cancel();
    const int current = m_player->currentIndex();
    PlayerState *player = m_player;
    QList<QWidget *> rows;
    rows.reserve(queue.size());
    for (int i = 0; i < queue.size(); ++i) {
        rows.append(new QueueRow(
            queue.at(i), i, i == current, [player, i]() { fireAndForget(player->playQueueIndex(i)); },
            [player, i]() { fireAndForget(player->removeFromQueue(i)); }));
    }
    m_list->setRows(rows);
}
