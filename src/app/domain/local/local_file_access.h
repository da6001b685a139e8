#pragma once
#include <QSet>
#include <QString>

// File-type rules of the local media side: which files the library accepts
// and how a path or typed URL is classified. Pure and free of I/O.

// The extension sets, lower case, without the dot.
const QSet<QString> &localAudioExts();    // 51
const QSet<QString> &localVideoExts();    // 62
const QSet<QString> &localPlaylistExts(); // 8
const QSet<QString> &localSubtitleExts(); // 10
// The union of the four sets (131), as a fresh set the caller may change.
QSet<QString> kLocalAllMediaExts();

// The extension of the last path component: from its last "." on, lower case,
// without the dot; a name that begins with its only dot has none.
QString localPathExtension(const QString &path);

bool isLocalMediaPath(const QString &path);
bool isLocalVideoPath(const QString &path);
bool isLocalAudioPath(const QString &path);

// Whether the text names something the user may open: a URL of a known
// streaming or file scheme (trimmed, any case), or a media file path.
bool isPlayableUri(const QString &text);

// The desktop build never runs on Android.
constexpr bool isAndroidHost() { return false; }
