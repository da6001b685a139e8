// The update dialog over the shell: an optional update (`update-prompt`) and
// a forced one (`update-forced`), offered by the development backend to an
// account of the shot's own, so that shots running beside it on the same
// backend are offered nothing.
#include "profile_scenes.h"

#include "preview_support.h"

#include "domain/api/api_client.h"
#include "platform/json.h"
#include "state/updater_state.h"
#include "ui/kit/modal_dialog.h"
#include "ui/shell/app_shell.h"

#include <QApplication>
#include <QRandomGenerator>

namespace ProfileScenes {

QCoro::Task<> enterUpdater(AppShell *shell, QString scene)
{
    co_await PreviewSupport::openTab(shell, AppShell::kProfileTab);
    const QString account = QStringLiteral("update-%1@calimora.test").arg(QRandomGenerator::system()->generate64(), 0, 16);
    QCoro::Task<> signing = PreviewSupport::signInAs(account, QStringLiteral("update-preview-1"));
    co_await std::move(signing);
    JsonMap mode;
    mode.insert(QStringLiteral("mode"), scene == QLatin1String("update-forced") ? QStringLiteral("forced")
                                                                                : QStringLiteral("optional"));
    QCoro::Task<JsonValue> setting = PreviewSupport::scoped<ApiClient>()->post(QStringLiteral("/dev/upgrade"), JsonValue(mode));
    co_await std::move(setting);

    // The prompt's own check at the first frame found the app current; once
    // it has ended, the check runs again against the new offer.
    UpdaterState *updater = PreviewSupport::scoped<UpdaterState>();
    co_await PreviewSupport::require([updater]() { return !updater->checking; }, 10000,
                                     QStringLiteral("the first update check did not end"));
    co_await updater->check();
    co_await PreviewSupport::require(
        []() {
            for (QWidget *widget : QApplication::allWidgets())
                if (auto *dialog = qobject_cast<ModalDialog *>(widget); dialog && dialog->isOpen())
                    return true;
            return false;
        },
        10000, QStringLiteral("the update dialog did not open"));
    co_await PreviewSupport::later(PreviewSupport::kSettleMs);
}

} // namespace ProfileScenes
