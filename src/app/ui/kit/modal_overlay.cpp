/*
 * Covers a host widget with a barrier and runs the life of a modal panel that subclasses lay out.
 * install() attaches to the host, takes the focus and animates m_fraction from 0 to 1; every step
 * calls layoutPanel() and repaints the barrier. Closing goes through the route, whose handler
 * finishes it with the result and then plays the exit, after which the overlay deletes itself.
 * Subclasses call install() once their widgets exist.
 */
#include "ui/kit/modal_overlay.h"

#include "ui/kit/navigator.h"
#include "ui/kit/route.h"
#include "ui/kit/tween_animation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {
bool g_animations = true;
}

ModalOverlay::ModalOverlay(int kind, QWidget *context)
    : QWidget(nullptr), m_route(new Route(Route::Kind(kind), this)), m_animation(new TweenAnimation(this))
{
    Q_UNUSED(context);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_animation->setEasing(QEasingCurve::OutCubic);
    connect(m_animation, &TweenAnimation::valueChanged, this, [this](double value) {
        m_fraction = value;
        layoutPanel();
        update();
    });
    connect(m_animation, &TweenAnimation::finished, this, [this]() {
        // Emptied before it runs, so a callback that starts another animation can store its own
        // without losing it.
        if (auto done = std::exchange(m_animationDone, {}))
            done();
    });
    m_route->setCloseHandler([this](QVariant value) {
        m_route->finish(std::move(value));
        // deleteLater, because this runs inside a signal of m_animation, a child that an immediate
        // delete would destroy while it is still emitting.
        playExit([this]() { deleteLater(); });
    });
}

ModalOverlay::~ModalOverlay() = default;

void ModalOverlay::setAnimationsEnabled(bool enabled) { g_animations = enabled; }

bool ModalOverlay::animationsEnabled() { return g_animations; }

void ModalOverlay::install(QWidget *context)
{
    // Read before setFocus() below moves the focus here; playExit() gives it back.
    m_previousFocus = QApplication::focusWidget();
    Navigator *navigator = Navigator::of(context);
    // With neither a navigator nor a context there is no host, and the overlay stays a top-level
    // window.
    m_host = navigator ? static_cast<QWidget *>(navigator) : (context ? context->window() : nullptr);
    if (m_host) {
        setParent(m_host);
        setGeometry(m_host->rect());
        m_host->installEventFilter(this);
    }
    if (navigator)
        navigator->pushRoute(m_route);
    else
        raise();
    // Needed after setParent(), which hides a widget.
    show();
    setFocus(Qt::PopupFocusReason);
    m_fraction = 0;
    layoutPanel();
    animateTo(1.0, enterMs());
}

QCoro::Task<QVariant> ModalOverlay::result() const { return m_route->result(); }

void ModalOverlay::close(QVariant result) { m_route->requestClose(std::move(result)); }

bool ModalOverlay::isOpen() const { return m_route->isOpen(); }

void ModalOverlay::setBarrierColor(const QColor &color)
{
    m_barrier = color;
    update();
}

// Starts from the current fraction, so closing at 0.4 during the entrance fades from 0.4 instead
// of jumping to 1. A new call replaces the pending callback.
void ModalOverlay::animateTo(double fraction, qint64 ms, std::function<void()> done)
{
    m_animationDone = std::move(done);
    m_animation->setDuration(g_animations ? ms : 0);
    m_animation->start(m_fraction, fraction);
}

void ModalOverlay::playExit(std::function<void()> done)
{
    if (m_closing)
        return;
    m_closing = true;
    // From here on clicks reach what lies beneath, even while the overlay is still fading.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    animateTo(0.0, exitMs(), std::move(done));
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor barrier = m_barrier;
    // The barrier's own alpha is scaled by the fraction: 138 is drawn as about 69 halfway through.
    barrier.setAlphaF(m_barrier.alphaF() * qBound(0.0, m_fraction, 1.0));
    painter.fillRect(rect(), barrier);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepted even when nothing closes, so the press does not travel on to the host.
    event->accept();
    if (m_dismissible && !m_closing && !panelRect().contains(event->position().toPoint()))
        close();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_dismissible && !m_closing)
            close();
        // Escape stops here even if the overlay can't be dismissed, so no parent acts on it.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}
