#pragma once
#include <QString>

// The app's folders: documents (audio cache, play history), support (local
// library cache) and temporary files. Tests point all three at a temporary root.
class PlatformDirs {
public:
    static QString documents();
    static QString support();
    static QString temp();

    // Puts the three folders under `root` (documents/, support/, tmp/);
    // an empty root restores the user's folders.
    static void setRoot(const QString &root);
};
