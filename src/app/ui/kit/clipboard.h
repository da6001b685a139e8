#pragma once
#include <QString>

// The system clipboard's text.
class Clipboard {
public:
    // False when there is no clipboard to put it on.
    static bool setText(const QString &text);
    static QString text();
};
