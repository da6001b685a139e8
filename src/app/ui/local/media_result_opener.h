#pragma once
#include <QString>

#include <functional>

// Hands what a media tool produced to the desktop. A converted file is opened
// in its default application. A web download is content of unknown type from
// an arbitrary page, so it is never opened: its folder is shown with the file
// selected (the file manager's ShowItems over D-Bus, else the folder itself).
// Tests put recorders in place of both so that nothing is launched.
class MediaResultOpener {
public:
    using Launch = std::function<bool(const QString &path)>;

    // Whether the file was handed to its default application.
    static bool openFile(const QString &path);
    // Whether the folder holding the file is being shown: the file manager
    // is asked without waiting (and the folder opened when it refuses).
    static bool showInFolder(const QString &path);

    // Empty functions restore the desktop's own.
    static void setOverride(Launch openFile, Launch showInFolder);
};
