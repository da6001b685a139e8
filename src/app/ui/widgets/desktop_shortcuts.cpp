/*
 * Turns Space and the modified arrow keys into player commands for the view it wraps. An event
 * filter on the application sees a key press ahead of its target. If that target lies inside the
 * wrapper, the press goes through actionFor to find its action, past the text-field check in
 * handleKey, and on to run, which looks up the players and starts the command. The press is
 * consumed only when run finds at least one player; otherwise it reaches its target as usual.
 */
#include "ui/widgets/desktop_shortcuts.h"

#include "bridge/transport_routing.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/local_player_state.h"
#include "state/player_state.h"
#include "ui/kit/scoped_state.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

bool isEditableTextField(const QWidget *widget)
{
    // A read-only field takes no typed space, so it counts as not editable and Space still toggles
    // playback there.
    if (auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    // Spin boxes and editable combo boxes hold the focus in place of their inner line edit, so the
    // key's target is the box itself and the line edit test above would miss it.
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

DesktopShortcuts::DesktopShortcuts(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("desktopShortcuts"));
    // Clicking an empty place takes the focus out of a text field, so the
    // keys work again.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // Seen before the control with the focus gets the key.
    qApp->installEventFilter(this);
}

DesktopShortcuts::~DesktopShortcuts()
{
    // The application object can be gone before this widget at shutdown, so it is asked for again
    // and may be null.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::optional<DesktopShortcuts::Action> DesktopShortcuts::actionFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Keypad arrows carry this extra flag, which would spoil the exact comparisons below. Without
    // it, Ctrl with the keypad's Right arrow equals plain Ctrl and gives next.
    modifiers &= ~Qt::KeypadModifier;
    const bool right = key == Qt::Key_Right;
    const bool left = key == Qt::Key_Left;
    if (key == Qt::Key_Space && modifiers == Qt::NoModifier)
        return Action::toggle;
    if (!right && !left)
        return std::nullopt;
    if (modifiers == Qt::ControlModifier)
        return right ? Action::next : Action::previous;
    // The whole modifier set is compared, so Ctrl+Alt+Right matches no case and stays with the
    // focused control.
    if (modifiers == Qt::AltModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return right ? Action::forward : Action::back;
    return std::nullopt;
}

bool DesktopShortcuts::covers(const QWidget *widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

bool DesktopShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application also sees events of objects that are not widgets; this test
    // makes the cast below valid.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        if (covers(target) && handleKey(target, static_cast<QKeyEvent *>(event))) {
            // Returning true keeps the press from the control, and the accepted flag keeps Qt from
            // offering it to the parent widgets next.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DesktopShortcuts::handleKey(QWidget *target, QKeyEvent *key)
{
    const std::optional<Action> action = actionFor(key->key(), key->modifiers());
    if (!action)
        return false;
    // A space typed into a text field stays text.
    if (*action == Action::toggle && isEditableTextField(target))
        return false;
    return run(*action);
}

bool DesktopShortcuts::run(Action action)
{
    AppScope *scope = AppScope::current();
    if (!scope)
        return false;
    // Looked up now: which player takes the key is decided when it fires.
    auto *player = scopedState<PlayerState>("Looking up the cloud player for a key", scope);
    auto *localPlayer = scopedState<LocalPlayerState>("Looking up the local player for a key", scope);
    // One player is enough; the other pointer then goes to the routing call as null.
    if (!player && !localPlayer)
        return false;
    switch (action) {
    case Action::toggle:
        fireAndForget(routeTransport(TransportCommand::toggle, player, localPlayer));
        break;
    case Action::next:
        fireAndForget(routeTransport(TransportCommand::next, player, localPlayer));
        break;
    case Action::previous:
        fireAndForget(routeTransport(TransportCommand::previous, player, localPlayer));
        break;
    case Action::forward:
        fireAndForget(routeSeekRelative(kSeekStepMs, player, localPlayer));
        break;
    case Action::back:
        fireAndForget(routeSeekRelative(-kSeekStepMs, player, localPlayer));
        break;
    }
    return true;
}

void DesktopShortcuts::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the widget is hidden and shown, and only the first may move
    // the focus.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Autofocus, unless a control inside already took the focus.
    if (!covers(window()->focusWidget()))
        setFocus(Qt::OtherFocusReason);
}
