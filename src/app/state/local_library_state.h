#pragma once
#include "state/local_menu_command.h"
#include "platform/observable.h"

#include <QStringList>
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

    // The recently opened paths, newest first (at most kMaxRecent).
    static constexpr int kMaxRecent = 40;
    QStringList recent() const;
    // Puts `paths` in front of the recent list (the last of them first),
    // drops repeats and stores the list; notifies.
    QCoro::Task<> rememberRecent(QStringList paths);

protected:
    std::optional<LocalMenuCommand> m_pendingMenu;
};
