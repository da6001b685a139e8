/*
 * Filters a button's key presses and turns Enter or Return into a click, living as long as the
 * button that owns it.
 */
#include "ui/browse/artist_enter_key.h"

#include <QAbstractButton>
#include <QKeyEvent>

ArtistEnterKey::ArtistEnterKey(QAbstractButton *button) : QObject(button) { button->installEventFilter(this); }

void ArtistEnterKey::attach(QAbstractButton *button)
{
    if (button)
        new ArtistEnterKey(button);
}

bool ArtistEnterKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Auto-repeat is passed on, so holding the key down clicks once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button)
        return QObject::eventFilter(watched, event);
    event->accept();
    // A disabled button does not click, yet the key is still consumed.
    if (button->isEnabled())
        button->click();
    return true;
}
