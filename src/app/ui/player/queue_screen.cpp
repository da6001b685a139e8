#include "ui/player/queue_screen.h"

#include "ui/kit/clm_colors.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/reorder_list.h"
#include "ui/kit/restyle.h"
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
    IndexCircle(int number, QWidget *parent) : QWidget(parent), m_number(number)
    {
        setFixedSize(34, 34);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setCurrent(bool current)
    {
        m_current = current;
        update();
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
    bool m_current = false;
};

// One queue entry: number, title and artist, then play, remove and the drag
// handle. A tap on the row plays its entry. Whether it is the current entry
// and the colours are taken in place (sync).
class QueueRow : public QWidget {
public:
    QueueRow(const Track &track, int index, std::function<void()> onPlay, std::function<void()> onRemove)
        : QWidget(nullptr), m_onPlay(std::move(onPlay))
    {
        setObjectName(QStringLiteral("q-%1-%2").arg(track.id).arg(index));
        setMinimumHeight(64);
        setMaximumHeight(64);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(14);
        m_circle = new IndexCircle(index + 1, this);
        row->addWidget(m_circle);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        m_title = new PlainLabel(track.title, this);
        m_title->setObjectName(QStringLiteral("rowTitle"));
        m_title->setElideMode(Qt::ElideRight);
        m_artist = new PlainLabel(track.artistName, this);
        m_artist->setElideMode(Qt::ElideRight);
        m_artist->setFont(PlayerStyle::font(12));
        texts->addStretch();
        texts->addWidget(m_title);
        texts->addWidget(m_artist);
        texts->addStretch();
        row->addLayout(texts, 1);
        m_play = new ClmButton(Icons::Play, this);
        m_play->setObjectName(QStringLiteral("rowPlay"));
        m_remove = new ClmButton(Icons::Close, this);
        m_remove->setObjectName(QStringLiteral("rowRemove"));
        m_handle = new ClmButton(Icons::DragHandle, this);
        m_handle->setObjectName(QStringLiteral("rowHandle"));
        ReorderList::markHandle(m_handle);
        row->addWidget(m_play);
        row->addWidget(m_remove);
        row->addWidget(m_handle);
        QObject::connect(m_play, &QAbstractButton::clicked, this, [this]() { m_onPlay(); });
        QObject::connect(m_remove, &QAbstractButton::clicked, this, std::move(onRemove));
    }

    void sync(bool current)
    {
        m_circle->setCurrent(current);
        const QFont font = PlayerStyle::font(15, current ? QFont::Bold : QFont::Medium);
        if (m_title->font() != font)
            m_title->setFont(font);
        PlayerStyle::setInk(m_title, current ? ClmColors::accent : ClmColors::fg);
        PlayerStyle::setInk(m_artist, ClmColors::muted);
        m_play->setColor(current ? ClmColors::accent : ClmColors::fg);
        m_remove->setColor(ClmColors::muted);
        m_handle->setColor(ClmColors::muted);
        update();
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
    IndexCircle *m_circle;
    PlainLabel *m_title;
    PlainLabel *m_artist;
    ClmButton *m_play;
    ClmButton *m_remove;
    ClmButton *m_handle;
    bool m_pressed = false;
    bool m_hovered = false;
};

// What a row shows of its entry: the rows stay while these stay.
QString rowKey(const Track &track)
{
    return QString::number(track.id) + QLatin1Char('\x1f') + track.title + QLatin1Char('\x1f') + track.artistName;
}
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
    layout->addWidget(m_empty, 1);

    m_list = new ReorderList(this);
    m_list->setObjectName(QStringLiteral("queueList"));
    layout->addWidget(m_list, 1);
    connect(m_list, &ReorderList::moved, this, &QueueScreen::onMoved);

    QPointer<QueueScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });
    connect(m_crossfade, &QAbstractButton::clicked, this, [this]() {
        QMenu *menu = crossfadeMenu();
        menu->popup(m_crossfade->mapToGlobal(QPoint(m_crossfade->width() - menu->sizeHint().width(), m_crossfade->height())));
    });
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QueueScreen::~QueueScreen() = default;

void QueueScreen::restyle()
{
    m_back->setColor(ClmColors::fg);
    PlayerStyle::setInk(m_title, ClmColors::fg);
    m_list->setLiftStyle(ClmColors::elevated, 14);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Window, ClmColors::bg);
    listPalette.setColor(QPalette::Base, ClmColors::bg);
    m_list->setPalette(listPalette);
    m_list->viewport()->setPalette(listPalette);
    m_list->widget()->setPalette(listPalette);
    // A new style sheet keeps the scroll bar's value.
    m_list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(Painting::withAlpha(ClmColors::muted, 0.45).name(QColor::HexArgb)));
    update();
    // The rows take the colours where they are.
    m_rowCurrent = -2;
    sync();
}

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

void QueueScreen::sync()
{
    m_crossfade->setText(crossfadeFace(m_player->crossfadeMs()));
    m_crossfade->setColor(ClmColors::accent);
    m_crossfade->updateGeometry();
    PlayerStyle::setInk(m_empty, ClmColors::muted);
    if (m_menu && m_menu->isVisible())
        crossfadeMenu();

    const QList<Track> queue = m_player->queue();
    m_empty->setVisible(queue.isEmpty());
    m_list->setVisible(!queue.isEmpty());
    if (m_list->isDragging()) {
        // The rows follow once the drag is over (a drop reports a move,
        // which brings its own change; a drop in place does not).
        if (!m_dragWait.isActive()) {
            m_dragWait = Scheduler::instance().periodic(100, [this]() {
                if (m_list->isDragging())
                    return;
                m_dragWait.cancel();
                sync();
            });
        }
        return;
    }
    m_dragWait.cancel();
    const int current = m_player->currentIndex();
    QStringList keys;
    keys.reserve(queue.size());
    for (const Track &track : queue)
        keys.append(rowKey(track));
    if (keys != m_rowKeys) {
        // Other entries: other rows (the scroll position stays).
        PlayerState *player = m_player;
        QList<QWidget *> rows;
        rows.reserve(queue.size());
        for (int i = 0; i < queue.size(); ++i) {
            rows.append(new QueueRow(
                queue.at(i), i, [player, i]() { fireAndForget(player->playQueueIndex(i)); },
                [player, i]() { fireAndForget(player->removeFromQueue(i)); }));
        }
        m_list->setRows(rows);
        m_rowKeys = keys;
        m_rowCurrent = -2;
    }
    if (current == m_rowCurrent)
        return;
    // The same entries: the rows are brought in step where they are.
    for (int i = 0; i < m_list->rowCount(); ++i)
        static_cast<QueueRow *>(m_list->row(i))->sync(i == current);
    m_rowCurrent = current;
}
