/*
 * Keeps a list of routes whose first entry is the home page and whose last is on top, and keeps
 * the child widgets in step with it. Opening puts a route at the end; closing takes it off the
 * list, finishes it with a result for its opener and disposes of its widget, after an animation
 * where one applies. Visibility is then worked out afresh from the list, and stackChanged tells
 * listeners. A route whose widget is deleted directly is caught through its destroyed signal, so a
 * deliberate removal disconnects that signal first.
 */
#include "ui/kit/navigator.h"

#include "ui/kit/modal_overlay.h"
#include "ui/kit/route.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/tween_animation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>

Navigator::Navigator(QWidget *parent) : QWidget(parent) {}

// The child widgets are deleted by the QWidget destructor, when m_stack is already gone. Still
// watched, their routes would run the destroyed handler on a dead list.
Navigator::~Navigator()
{
    // Routes go with their widgets (children of this); openers get null.
    for (Route *route : std::as_const(m_stack))
        unwatch(route);
    m_stack.clear();
}

void Navigator::watch(Route *route)
{
    // By the time destroyed arrives the Route part of the object is gone, so the handler only
    // compares the pointer and must not call anything on it.
    connect(route, &QObject::destroyed, this, [this, route]() {
        if (!m_stack.removeOne(route))
            return;
        settleVisibility();
        Q_EMIT stackChanged();
    });
}

void Navigator::unwatch(Route *route) { disconnect(route, &QObject::destroyed, this, nullptr); }

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return navigator;
    return nullptr;
}

bool Navigator::isShown(const QWidget *widget)
{
    if (!widget)
        return false;
    // Every route around the widget must still be open, not only the nearest:
    // a sheet inside a closed page is gone as well.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        Route *route = Route::of(w);
        if (!route)
            return true;
        if (!route->isOpen())
            return false;
        // Jumps to the outermost widget of this route; the loop step then moves on to its parent,
        // so the next lookup starts outside the route.
        w = route->widget();
        if (!w)
            return false;
    }
    return true;
}

// Drops the old stack without animation: the old openers get null and the old widgets are deleted
// later, from the event loop.
void Navigator::setHome(QWidget *home)
{
    for (Route *route : std::as_const(m_stack)) {
        unwatch(route);
        route->setNavigator(nullptr);
        route->finish(QVariant());
        // The new home may already be the widget of an old route. Then only that route object
        // goes, and the widget lives on under a new one.
        if (QWidget *w = route->widget(); w && w != home) {
            w->hide();
            w->deleteLater();
        } else {
            route->deleteLater();
        }
    }
    m_stack.clear();
    auto *route = new Route(Route::Kind::Page, home);
    home->setParent(this);
    home->setGeometry(rect());
    route->setNavigator(this);
    m_stack.append(route);
    watch(route);
    home->show();
    raiseFloating();
    Q_EMIT stackChanged();
}

QWidget *Navigator::currentPage() const
{
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if ((*it)->kind() == Route::Kind::Page)
            return (*it)->widget();
    return nullptr;
}

QCoro::Task<QVariant> Navigator::push(QWidget *page) { return pushPage(page, m_animations); }

// There is no co_await in here, so the page is on the stack and shown before the call returns,
// even if the caller drops the task. Only the returned task waits for the result.
QCoro::Task<QVariant> Navigator::pushPage(QWidget *page, bool animate)
{
    auto *route = new Route(Route::Kind::Page, page);
    route->setNavigator(this);
    page->setParent(this);
    // While the page slides over another one, both are visible; a filled background keeps the
    // lower one from showing through.
    page->setAutoFillBackground(true);
    page->setGeometry(rect());
    m_stack.append(route);
    watch(route);
    page->show();
    page->raise();
    raiseFloating();
    if (animate && width() > 0) {
        // Starts just outside the right edge. As the page is not at (0, 0) yet, it does not count
        // as covering, so what lies beneath stays visible until the slide has ended and visibility
        // is settled again.
        page->move(width(), 0);
        slidePage(page, 1.0, 0.0, [this]() { settleVisibility(); });
    } else {
        settleVisibility();
    }
    focusTop();
    Q_EMIT stackChanged();
    return route->result();
}

QCoro::Task<QVariant> Navigator::replace(QWidget *page, QVariant result)
{
    // The home route is not taken out here. With only that on the stack, or a sheet or dialog on
    // top, nothing is removed and the new page goes above.
    if (m_stack.size() > 1 && m_stack.last()->kind() == Route::Kind::Page) {
        Route *old = m_stack.takeLast();
        unwatch(old);
        old->finish(std::move(result));
        if (QWidget *w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
    }
    return pushPage(page, false);
}

bool Navigator::pop(QVariant result)
{
    if (m_stack.size() <= 1)
        return false;
    removeRoute(m_stack.last(), std::move(result));
    return true;
}

void Navigator::popToHome()
{
    while (m_stack.size() > 1)
        removeRoute(m_stack.last(), QVariant());
}

bool Navigator::popFrom(const QWidget *widget, QVariant result)
{
    if (Navigator *navigator = of(widget))
        return navigator->pop(std::move(result));
    // Outside a navigator only a sheet or dialog that is still open can be closed; a page there
    // gives false.
    if (Route *route = Route::of(widget); route && route->isOpen() && route->kind() != Route::Kind::Page) {
        route->requestClose(std::move(result));
        return true;
    }
    return false;
}

// Expects a widget that is already placed and sized: it is only raised here, with the snack bars
// put back above it.
void Navigator::pushRoute(Route *route)
{
    route->setNavigator(this);
    m_stack.append(route);
    watch(route);
    if (QWidget *w = route->widget())
        w->raise();
    raiseFloating();
    Q_EMIT stackChanged();
}

void Navigator::removeRoute(Route *route, QVariant result)
{
    const qsizetype index = m_stack.indexOf(route);
    if (index <= 0 || !route->isOpen())
        return; // not ours, or the home page
    m_stack.removeAt(index);
    unwatch(route);
    route->finish(std::move(result));
    // The widget outlives this call while it animates and may be deleted meanwhile by its parent,
    // so the callbacks hold a guarded pointer.
    QPointer<QWidget> widget = route->widget();
    if (widget) {
        if (route->kind() == Route::Kind::Page) {
            // What lies beneath is shown again before the page slides away.
            settleVisibility();
            widget->raise();
            raiseFloating();
            // A page on its way out must not take clicks any more; they go to the page beneath.
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The list is already one shorter, so equality means the route was the top one: taking
            // index 2 out of three leaves a size of 2. A page taken from the middle, index 1 of
            // three, is hidden at once.
            if (m_animations && index == m_stack.size() && width() > 0) {
                slidePage(widget, 0.0, 1.0, [widget]() {
                    if (widget)
                        widget->deleteLater();
                });
            } else {
                widget->hide();
                widget->deleteLater();
            }
        } else if (auto *overlay = qobject_cast<ModalOverlay *>(widget.data())) {
            overlay->playExit([widget]() {
                if (widget)
                    widget->deleteLater();
            });
        } else {
            widget->deleteLater();
        }
    }
    settleVisibility();
    // deleteLater only schedules the deletion, so the route can still be read here.
    if (route->kind() == Route::Kind::Page)
        focusTop();
    Q_EMIT stackChanged();
}

bool Navigator::dismissTop()
{
    if (m_stack.isEmpty())
        return false;
    if (auto *overlay = qobject_cast<ModalOverlay *>(m_stack.last()->widget()); overlay && !overlay->isDismissible())
        return false;
    return pop();
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is ignored, but Escape with Shift, Ctrl or Alt is left alone. When nothing
    // was closed the event goes on to the base class, which lets it travel to the parent.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (dismissTop()) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void Navigator::focusTop()
{
    if (m_stack.isEmpty())
        return;
    QWidget *top = m_stack.last()->widget();
    // Before the window is shown there is no focus to move.
    if (!top || !window()->isVisible())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && top->isAncestorOf(focus) && focus->isVisible())
        return;
    // A page without a focused control holds the focus itself: Escape then
    // reaches the navigator, and Tab starts at the page's first control. The
    // home page takes it back only from a page that went away.
    if (m_stack.size() > 1 || !focus || isAncestorOf(focus))
        top->setFocus(Qt::OtherFocusReason);
}

// `from` and `to` are shares of the navigator's width, with 0 in place and 1 just off the right
// edge. The width is read again at each step, so a resize during the slide is followed: 0.25 at a
// width of 800 puts the page at x = 200.
void Navigator::slidePage(QWidget *page, double from, double to, std::function<void()> done)
{
    QPointer<QWidget> guard(page);
    // One slide per page at a time: a pop during the push takes over.
    for (auto *old : page->findChildren<TweenAnimation *>(QStringLiteral("clm_slide"), Qt::FindDirectChildrenOnly)) {
        old->stop();
        old->deleteLater();
    }
    auto *slide = new TweenAnimation(page);
    slide->setObjectName(QStringLiteral("clm_slide"));
    slide->setDuration(kTransitionMs);
    slide->setEasing(to < from ? QEasingCurve::OutCubic : QEasingCurve::InOutCubic);
    connect(slide, &TweenAnimation::valueChanged, page, [this, guard](double value) {
        if (guard)
            guard->move(int(value * width()), 0);
    });
    // The page is the context of the connection and the parent of the animation, so `done` does
    // not run once the page has been deleted.
    connect(slide, &TweenAnimation::finished, page, [slide, done = std::move(done)]() {
        slide->deleteLater();
        if (done)
            done();
    });
    slide->start(from, to);
}

void Navigator::settleVisibility()
{
    // Everything down to the topmost page shows; pages beneath it are hidden.
    bool covered = false;
    // Walks from the top down; once a covering route is found, all widgets below it are hidden,
    // sheets and dialogs included.
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        QWidget *w = (*it)->widget();
        if (!w)
            continue;
        if (covered) {
            w->hide();
            continue;
        }
        if ((*it)->kind() == Route::Kind::Page) {
            w->resize(size());
            w->show();
        }
        // A page still sliding, say at x = 300, leaves part of what is beneath in view, so it
        // covers only once it sits at the origin.
        if ((*it)->isOpaque() && w->pos() == QPoint(0, 0))
            covered = true;
    }
}

// Raising a page or sheet puts it above its siblings, so this has to follow such a raise to keep
// snack bars on top.
void Navigator::raiseFloating()
{
    if (auto *snacks = findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
        snacks->raise();
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    // Hidden pages are skipped below; they get the current size from settleVisibility when they
    // are shown again.
    QWidget::resizeEvent(event);
    // Pages that are not hidden follow the navigator's size, also while the
    // window itself is not shown yet (a home set before the first show).
    for (Route *route : std::as_const(m_stack))
        if (route->kind() == Route::Kind::Page && route->widget() && !route->widget()->isHidden())
            route->widget()->resize(size());
}
