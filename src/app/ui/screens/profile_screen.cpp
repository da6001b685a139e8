/*
 * Shows one fixed, untranslated heading on the page.
 */
#include "profile_screen.h"

#include <QLabel>
#include <QVBoxLayout>

ProfileScreen::ProfileScreen(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Profile"), this);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    // Takes the spare height, so the title stays at the top.
    layout->addStretch();
}
