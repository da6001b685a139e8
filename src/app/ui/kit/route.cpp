#include "ui/kit/route.h"

#include "ui/kit/navigator.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace {
void completeLater(Completer<QVariant> completer, QVariant value)
{
    // The opener resumes after the closing code has returned, never inside a
    // widget's teardown.
    QTimer::singleShot(0, QCoreApplication::instance(), [completer, value]() mutable { completer.complete(value); });
}
} // namespace

Route::Route(Kind kind, QWidget *widget) : QObject(widget), m_kind(kind), m_widget(widget) {}

Route::~Route()
{
    if (!m_closed) {
        m_closed = true;
        completeLater(m_result, QVariant());
    }
}

Route *Route::of(const QWidget *widget)
{
    // A route lives as a child of its widget; the newest one counts (a home
    // page set again gets a new route while the old one is on its way out).
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QObjectList &children = w->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            if (auto *route = qobject_cast<Route *>(*it))
                return route;
    }
    return nullptr;
}

void Route::requestClose(QVariant value)
{
    if (m_closed)
        return;
    if (m_navigator)
        m_navigator->removeRoute(this, std::move(value));
    else if (m_closeHandler)
        m_closeHandler(std::move(value));
    else
        finish(std::move(value));
}

void Route::finish(QVariant value)
{
    if (m_closed)
        return;
    m_closed = true;
    completeLater(m_result, std::move(value));
    Q_EMIT closed();
}
