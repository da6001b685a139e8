#pragma once
#include "ui/kit/navigator.h"
#include "platform/completer.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <qcoro/qcorotask.h>

class Navigator;
class QWidget;

// One entry of a navigator's stack: a page, a bottom sheet or a dialog, and
// the result its opener awaits. It lives as a child of its widget; a route
// whose widget goes away without being closed hands its opener a null result.
class Route : public QObject {
    Q_OBJECT
public:
    enum class Kind { Page, Sheet, Dialog };

    Route(Kind kind, QWidget *widget);
    ~Route() override;

    Kind kind() const { return m_kind; }
    QWidget *widget() const { return m_widget; }
    bool isOpen() const { return !m_closed; }
    // Pages hide what lies beneath them; sheets and dialogs do not.
    bool isOpaque() const { return m_kind == Kind::Page; }

    // The innermost route that holds `widget` (the widget itself included).
    static Route *of(const QWidget *widget);

    // The value the route is closed with (null when it was dismissed or went
    // away). The opener's continuation runs on a later turn of the event loop.
    QCoro::Task<QVariant> result() const { return m_result.task(); }
    Completer<QVariant> completer() const { return m_result; }

    // Closes the route the way its owner does: through its navigator when it
    // is on one, else by its own close handler.
    void requestClose(QVariant value = {});

    // Used by owners: marks the route closed and hands `value` to the opener.
    void finish(QVariant value);
    void setNavigator(Navigator *navigator) { m_navigator = navigator; }
    Navigator *navigator() const { return m_navigator; }
    void setCloseHandler(std::function<void(QVariant)> handler) { m_closeHandler = std::move(handler); }

Q_SIGNALS:
    void closed();

private:
    Kind m_kind;
    QPointer<QWidget> m_widget;
    QPointer<Navigator> m_navigator;
    std::function<void(QVariant)> m_closeHandler;
    Completer<QVariant> m_result;
    bool m_closed = false;
};
