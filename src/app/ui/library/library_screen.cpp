#include "ui/library/library_screen.h"

LibraryScreen::LibraryScreen(QWidget *parent) : TabPage(QStringLiteral("library.title"), QStringLiteral("library.subtitle"), parent)
{
    setObjectName(QStringLiteral("LibraryScreen"));
}
