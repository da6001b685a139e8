/*
 * Turns a command waiting in the library's mailbox into a call of the page action at the same
 * index, with onLib serving both the change signal and the queued first look.
 */
#include "ui/local/local_menu_binder.h"

#include "state/local_library_state.h"

LocalMenuBinder::LocalMenuBinder(QObject *page, Actions actions) : QObject(page), m_actions(std::move(actions)) {}

LocalMenuBinder::~LocalMenuBinder() { disconnect(m_listening); }

void LocalMenuBinder::bind(LocalLibraryState *library)
{
    if (m_library == library)
        return;
    disconnect(m_listening);
    m_library = library;
    if (!library)
        return;
    m_listening = connect(library, &Observable::changed, this, &LocalMenuBinder::onLib);
    // The page is shown by then; a command that waited for it runs now.
    QMetaObject::invokeMethod(this, &LocalMenuBinder::onLib, Qt::QueuedConnection);
}

LocalLibraryState *LocalMenuBinder::library() const { return m_library; }

void LocalMenuBinder::onLib()
{
    if (!m_library)
        return;
    // The command is taken before its slot is checked, so one whose action is empty is used up
    // without running anything.
    const std::optional<LocalMenuCommand> command = m_library->takeMenuCommand();
    if (!command)
        return;
    const auto slot = size_t(*command);
    if (slot < m_actions.size() && m_actions[slot])
        m_actions[slot]();
}
