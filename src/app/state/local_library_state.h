#pragma once
#include "state/local_menu_command.h"
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

#include <optional>

// The local media library: folders, scanned items, recent paths, the filter,
// and the mailbox of menu commands for the local library screen.
class LocalLibraryState : public Observable {
    Q_OBJECT
public:
    explicit LocalLibraryState(QObject *parent = nullptr);
    ~LocalLibraryState() override;

    // Restores the folders and recent paths and loads the library cache.
    QCoro::Task<> bootstrap();

    // Posts a command for the local library screen and notifies.
    void requestMenu(LocalMenuCommand command);
    // The pending command, taken (and cleared) by the screen.
    std::optional<LocalMenuCommand> pendingMenu() const { return m_pendingMenu; }
    std::optional<LocalMenuCommand> takeMenu();

protected:
    std::optional<LocalMenuCommand> m_pendingMenu;
};
