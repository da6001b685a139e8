#pragma once
#include "state/local_menu_command.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class LocalLibraryState;

// Runs the open commands that menus post into the library's mailbox through
// the library page's own actions. It takes a pending command once, right
// after the page is first shown (the event loop's next turn), and again each
// time the library notifies (requestMenu notifies) while the page exists.
// Only one command waits in the mailbox, so of two posted before the page
// existed only the later runs.
class LocalMenuBinder : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    // In the order of LocalMenuCommand: open files, open any file, open URL,
    // add folder.
    using Actions = std::array<Action, 4>;

    LocalMenuBinder(QObject *page, Actions actions);
    ~LocalMenuBinder() override;

    // Listens to `library` (null: to none); a different one than before also
    // gets one look at its mailbox after the event loop's next turn.
    void bind(LocalLibraryState *library);
    LocalLibraryState *library() const;

private:
    void onLib();

    Actions m_actions;
    QPointer<LocalLibraryState> m_library;
    QMetaObject::Connection m_listening;
};
