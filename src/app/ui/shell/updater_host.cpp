#include "ui/shell/updater_host.h"

#include "ui/shell/app_shell.h"
#include "ui/widgets/updater_prompt.h"

#include <QStackedLayout>

UpdaterHost::UpdaterHost(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UpdaterHost"));
    // All layers are shown at once; the update prompt lies above the shell
    // and leaves it usable.
    auto *stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    m_shell = new AppShell(this);
    stack->addWidget(m_shell);
    m_prompt = new UpdaterPrompt(this);
    stack->addWidget(m_prompt);
}
