#pragma once
#include <QObject>

#include <functional>

// Views re-label and re-colour themselves in place when the UI language, the
// palette or eco mode changes; nothing is deleted and built again, so typed
// text, open sheets, pushed pages, scroll positions and running countdowns
// stay. The app root binds the new colours and language first, then
// announces the change; every view that follows it updates its own texts,
// colours and fonts.
class Restyle : public QObject {
    Q_OBJECT
public:
    static Restyle &instance();

    // Runs `apply` after every announced change, for as long as `context`
    // lives (views usually pass themselves and call the same function once at
    // the end of their constructor).
    static void follow(QObject *context, std::function<void()> apply);
    // Tells every follower that colours, language or eco mode changed.
    static void announce();
    // How many changes have been announced in this process.
    static int generation() { return instance().m_generation; }

Q_SIGNALS:
    void changed();

private:
    Restyle() = default;
    int m_generation = 0;
};
