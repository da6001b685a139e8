#include "ui/kit/view_activity.h"

#include "ui/kit/navigator.h"
#include "ui/kit/route.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

ViewActivity::ViewActivity(QObject *parent) : QObject(parent) {}

// Qt drops the filters and connections of a destroyed object by itself.
ViewActivity::~ViewActivity() = default;

void ViewActivity::setView(QWidget *view)
{
    if (view == m_view)
        return;
    unhook();
    if (m_view) {
        m_view->removeEventFilter(this);
        disconnect(m_view, nullptr, this, nullptr);
    }
    m_view = view;
    m_hadView = view != nullptr;
    if (view) {
        view->installEventFilter(this);
        // A widget announces its end before its children and ancestors go:
        // nothing of it is looked at any more.
        connect(view, &QObject::destroyed, this, [this]() {
            unhook();
            m_view = nullptr;
            evaluate();
        });
        hook();
    }
    evaluate();
}

void ViewActivity::unhook()
{
    if (m_window && m_window != m_view)
        m_window->removeEventFilter(this);
    if (m_handle)
        m_handle->removeEventFilter(this);
    for (const QPointer<QObject> &navigator : std::as_const(m_navigators))
        if (navigator)
            disconnect(navigator, nullptr, this, nullptr);
    m_window = nullptr;
    m_handle = nullptr;
    m_navigators.clear();
    m_unexposed = false;
}

void ViewActivity::hook()
{
    // The window and the navigators around the view change only when the view
    // or one of its ancestors gets a new parent; such a widget is hidden and
    // shown again, and the view hears of both.
    QWidget *window = m_view ? m_view->window() : nullptr;
    QWindow *handle = window ? window->windowHandle() : nullptr;
    QList<Navigator *> navigators;
    for (QWidget *w = m_view; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w))
            navigators.append(navigator);
    bool same = window == m_window && handle == m_handle && navigators.size() == m_navigators.size();
    for (qsizetype i = 0; same && i < navigators.size(); ++i)
        same = navigators[i] == m_navigators[i].data();
    if (same)
        return;
    unhook();
    m_window = window;
    if (window && window != m_view)
        window->installEventFilter(this);
    m_handle = handle;
    if (handle)
        handle->installEventFilter(this);
    for (Navigator *navigator : std::as_const(navigators)) {
        m_navigators.append(navigator);
        connect(navigator, &Navigator::stackChanged, this, [this]() { evaluate(); });
    }
}

bool ViewActivity::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_view) {
        if (type == QEvent::Show || type == QEvent::ParentChange) {
            hook();
            evaluate();
        } else if (type == QEvent::Hide) {
            evaluate();
        }
    }
    if (watched == m_window && type == QEvent::WindowStateChange)
        evaluate();
    if (watched == m_handle && m_handle && type == QEvent::Expose) {
        // Only the window system's word counts: a window that was never
        // reported unexposed is taken as seen.
        m_unexposed = !m_handle->isExposed();
        evaluate();
    }
    return false;
}

bool ViewActivity::computeActive() const
{
    if (!m_view)
        return !m_hadView;
    if (!m_view->isVisible() || m_unexposed)
        return false;
    if (m_view->window()->isMinimized())
        return false;
    return !isCovered(m_view);
}

void ViewActivity::evaluate()
{
    const bool active = computeActive();
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

bool ViewActivity::isCovered(const QWidget *view)
{
    // From the innermost route outwards: a page above the route's widget in
    // its navigator's stack that is shown and in place covers it.
    for (const QWidget *w = view; w;) {
        Route *route = Route::of(w);
        QWidget *holder = route ? route->widget() : nullptr;
        if (!holder)
            return false;
        // The navigator is looked up by type: one that is being destroyed
        // is no navigator any more.
        Navigator *navigator = nullptr;
        for (QWidget *up = holder->parentWidget(); up && !navigator; up = up->parentWidget())
            navigator = qobject_cast<Navigator *>(up);
        if (navigator) {
            const QList<Route *> stack = navigator->routes();
            const QRect held(holder->mapTo(navigator, QPoint(0, 0)), holder->size());
            for (qsizetype i = stack.indexOf(route) + 1; i > 0 && i < stack.size(); ++i) {
                const Route *above = stack[i];
                const QWidget *page = above->widget();
                if (!above->isOpaque() || !page || !page->isVisible())
                    continue;
                if (QRect(page->mapTo(navigator, QPoint(0, 0)), page->size()).contains(held))
                    return true;
            }
        }
        w = holder->parentWidget();
    }
    return false;
}
