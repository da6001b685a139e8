#include "ui/widgets/updater_prompt.h"

#include "state/updater_state.h"

UpdaterPrompt::UpdaterPrompt(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UpdaterPrompt"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

UpdaterPrompt::~UpdaterPrompt() = default;

UpdateDialog::UpdateDialog(UpdaterState *updater, QWidget *parent) : QWidget(parent), m_updater(updater) {}
