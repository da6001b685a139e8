#include "state/local_library_state.h"

#include "platform/preferences.h"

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

namespace {
const QString kRecentKey = QStringLiteral("clm_local_recent");
}

QStringList LocalLibraryState::recent() const { return Preferences::instance().getStringList(kRecentKey).value_or(QStringList()); }

QCoro::Task<> LocalLibraryState::rememberRecent(QStringList paths)
{
    QStringList next;
    for (auto it = paths.crbegin(); it != paths.crend(); ++it)
        next.append(*it);
    next.append(recent());
    next.removeDuplicates();
    if (next.size() > kMaxRecent)
        next = next.mid(0, kMaxRecent);
    Preferences::instance().setStringList(kRecentKey, next);
    notifyListeners();
    co_return;
}
