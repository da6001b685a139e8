#pragma once
#include <QString>

#include <optional>

// Sign-in details of remote streams, held in memory for the player only.
// Queue items, recent lists, the screen and the logs keep the URL without
// them; the engine gets the signed-in form when it opens the item.
class StreamCredentials {
public:
    // Remembers the user (and password) for `url`, a URL without user information.
    static void remember(const QString &url, const QString &user, const std::optional<QString> &password);
    static void forget(const QString &url);
    // `url` with the remembered user information put in, for the engine
    // alone; `url` unchanged when none is remembered.
    static QString forEngine(const QString &url);
    // `url` without any user information, for texts the user sees or the
    // logs keep (an engine's error about a URL it was given).
    static QString withoutSignIn(const QString &url);
};
