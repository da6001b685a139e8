#pragma once
#include <QObject>

// Whether the program's icon is shown in the desktop's tray right now. The
// host sets it while its item is registered with a tray that has a host to
// draw it; anyone may read it (closing the main window hides it only while
// the tray can bring it back). Main thread only.
class StatusItemPresence : public QObject {
    Q_OBJECT
public:
    static StatusItemPresence &instance();

    static bool shown();
    // Emits changed() when the value differs.
    static void setShown(bool shown);

Q_SIGNALS:
    void changed(bool shown);

private:
    StatusItemPresence() = default;
    bool m_shown = false;
};
