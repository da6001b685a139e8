#include "ui/kit/route.h"

#include "ui/kit/navigator.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace {
const char *const kRouteProperty = "clm_route";

void completeLater(Completer<QVariant> completer, QVariant value)
{
    // The opener resumes after the closing code has returned, never inside a
    // widget's teardown.
    QTimer::singleShot(0, QCoreApplication::instance(), [completer, value]() mutable { completer.complete(value); });
}
} // namespace

Route::Route(Kind kind, QWidget *widget) : QObject(widget), m_kind(kind), m_widget(widget)
{
    widget->setProperty(kRouteProperty, QVariant::fromValue<QObject *>(this));
}

Route::~Route()
{
    if (!m_closed) {
        m_closed = true;
        completeLater(m_result, QVariant());
    }
}

Route *Route::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kRouteProperty);
        if (value.isValid())
            if (auto *route = qobject_cast<Route *>(value.value<QObject *>()))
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
