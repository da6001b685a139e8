#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppShell;

// The Local tab and the local player with a folder of generated media (tagged
// tones, one of them with timed lyrics beside it, and a video with two audio
// tracks and a subtitle file beside it), played by libmpv without audio
// output: the empty library (`local-empty`), a scan under way
// (`local-scanning`), the scanned library with one item playing
// (`local-full`), the player screen with audio (`local-player-audio`) and
// with the video and its subtitles (`local-player-video`), and the media info
// sheet over it (`local-info`). The video needs a display with OpenGL (Xvfb
// will do); off screen its surface stays black.
namespace LocalScenes {

QStringList names();

QCoro::Task<> enter(AppShell *shell, QString scene);

} // namespace LocalScenes
