/*
 * Shows one screen at a time and owns it: setScreen adopts the new one, disposes of the old one
 * and can fade a picture of the old look out over it. The fade drives the overlay's opacity and
 * empties it on finishing. From bottom to top the stack is screen, overlay, floating widget, and
 * each change of screen or size restores the floating widget to the top.
 */
#include "ui/shell/tab_switcher.h"

#include "ui/kit/tween_animation.h"

#include <QPainter>

// The last look of the tab that was left, fading out over the new one.
class TabSwitcher::FadeOverlay : public QWidget {
public:
    explicit FadeOverlay(QWidget *parent) : QWidget(parent)
    {
        // The overlay covers the whole area while fading, so mouse events must pass through to the
        // new screen.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void start(const QPixmap &snapshot)
    {
        m_snapshot = snapshot;
        m_opacity = 1.0;
        show();
        raise();
        update();
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    void clear()
    {
        hide();
        // Dropping the picture frees a pixmap as large as the whole tab area.
        m_snapshot = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_snapshot.isNull())
            return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_snapshot);
    }

private:
    QPixmap m_snapshot;
    double m_opacity = 1.0;
};

TabSwitcher::TabSwitcher(QWidget *parent) : QWidget(parent), m_overlay(new FadeOverlay(this)), m_fade(new TweenAnimation(this))
{
    setObjectName(QStringLiteral("tabContent"));
    m_fade->setDuration(kCrossFadeMs);
    m_fade->setEasing(QEasingCurve::Linear);
    connect(m_fade, &TweenAnimation::valueChanged, m_overlay, [this](double v) { m_overlay->setOpacity(v); });
    connect(m_fade, &TweenAnimation::finished, m_overlay, [this]() { m_overlay->clear(); });
}

bool TabSwitcher::crossFading() const { return m_fade->isRunning(); }

void TabSwitcher::setFloating(QWidget *floating)
{
    m_floating = floating;
    placeFloating();
}

void TabSwitcher::placeFloating()
{
    if (!m_floating)
        return;
    const QSize size = m_floating->sizeHint();
    // Keeps 6 px from the right and bottom edges: in an 800 by 600 area, a hint of 200 by 76 lands
    // at 594, 518. These are this widget's coordinates, so the floating widget is expected to be
    // its child.
    m_floating->setGeometry(width() - size.width() - 6, height() - size.height() - 6, size.width(), size.height());
    m_floating->raise();
}

// The screen must not be null, nor the one already showing, since the previous screen is deleted
// here.
void TabSwitcher::setScreen(QWidget *screen, bool animate)
{
    // The picture has to be taken before the screens are swapped. It stays null when there is
    // nothing visible to fade from, and that selects the instant switch below.
    QPixmap snapshot;
    if (animate && m_current && isVisible() && width() > 0 && height() > 0)
        snapshot = grab(); // what shows now, a fade in progress included
    QWidget *old = m_current;
    m_current = screen;
    screen->setParent(this);
    screen->setGeometry(rect());
    // Changing a widget's parent hides it, so it has to be shown again.
    screen->show();
    if (old) {
        // The tab that is left goes with its state.
        old->hide();
        // Deferred deletion lets a screen ask for the switch from one of its own signal handlers.
        old->deleteLater();
    }
    if (snapshot.isNull()) {
        // Also ends a fade left from an earlier switch, whose picture would otherwise cover the
        // new screen.
        m_fade->stop();
        m_overlay->clear();
    } else {
        m_overlay->setGeometry(rect());
        m_overlay->start(snapshot);
        m_fade->start(1.0, 0.0);
    }
    // Comes last because the overlay has just raised itself above its siblings.
    placeFloating();
}

void TabSwitcher::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_current)
        m_current->setGeometry(rect());
    m_overlay->setGeometry(rect());
    placeFloating();
}
