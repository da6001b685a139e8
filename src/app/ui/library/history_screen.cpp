#include "ui/library/history_screen.h"

#include <QVBoxLayout>

HistoryScreen::HistoryScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryScreen"));
    new QVBoxLayout(this);
}
