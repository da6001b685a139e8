#include "ui/library/mood_screen.h"

MoodScreen::MoodScreen(QWidget *parent) : TabPage(QStringLiteral("mood.title"), QStringLiteral("mood.subtitle"), parent)
{
    setObjectName(QStringLiteral("MoodScreen"));
}
