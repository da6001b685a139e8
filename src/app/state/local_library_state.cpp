#include "state/local_library_state.h"

// The least form: an empty library with a working menu mailbox.

LocalLibraryState::LocalLibraryState(QObject *parent) : Observable(parent) {}

LocalLibraryState::~LocalLibraryState() = default;

QCoro::Task<> LocalLibraryState::bootstrap() { co_return; }

void LocalLibraryState::requestMenu(LocalMenuCommand command)
{
    m_pendingMenu = command;
    notifyListeners();
}

std::optional<LocalMenuCommand> LocalLibraryState::takeMenu()
{
    auto command = m_pendingMenu;
    m_pendingMenu.reset();
    return command;
}
