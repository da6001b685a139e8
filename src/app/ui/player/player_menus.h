#pragma once
#include "domain/models/track.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class AppStrings;
class PlayerScreen;
class QWidget;

// The two sheets of the player screen: the more sheet behind the top bar's
// more button and the context menu of the playing track, with the actions
// they lead to.
namespace PlayerMenus {

// The screens the more sheet opens. Each one left empty opens a page that
// says the screen is not there yet.
struct Pages {
    std::function<QWidget *()> karaoke;
    std::function<QWidget *(Track)> staffExport;
    std::function<QWidget *()> eco;
    std::function<QWidget *()> wave;
    std::function<QWidget *()> audioEffects;
    std::function<QWidget *()> sleepWake;
};
Pages &pages();

void openMoreSheet(PlayerScreen *screen);
// Nothing happens while no track plays.
void openContextMenu(PlayerScreen *screen);

// Pushes the artist page that fits the track's source.
void _openArtistFor(PlayerScreen *screen, Track track);
// Captures the visualizer's frame and posts it as a story; says how it went
// in a snack bar while the screen is shown.
QCoro::Task<> _shareStory(PlayerScreen *screen);

// The context menu's information line under the album title: the artist,
// then the duration, the plays and the downloads when there are any.
QString infoSubtitle(const Track &track, const AppStrings &strings);

} // namespace PlayerMenus
