/*
 * Writes and reads the system clipboard's text; without a clipboard, writing returns false and
 * reading gives an empty string.
 */
#include "ui/kit/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

bool Clipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

QString Clipboard::text()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}
