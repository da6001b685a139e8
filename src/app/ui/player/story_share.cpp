/*
 * Posts the visualizer's current frame as a story about the playing track. Sign-in and a current
 * track are checked before the frame is captured; after that, errors from the capture, the
 * encoding and the upload meet in one catch block. The outcome is then told in a single snack bar,
 * provided the screen is still shown.
 */
#include "domain/api/api_client.h"
#include "domain/api/story_post.h"
#include "platform/app_scope.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "state/player_state.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/player/player_menus.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/beat_visualizer.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>

namespace {
constexpr qint64 kSnackMs = 4000;

// The visualizer's current frame as PNG bytes; the image is released here.
QByteArray captureFrame(PlayerScreen *screen)
{
    // The cast gives null for a widget of another class, which then ends in the same error as an
    // empty capture.
    auto *visualizer = qobject_cast<BeatVisualizer *>(screen->visualizer());
    QImage image = visualizer ? visualizer->captureImage() : QImage();
    if (image.isNull())
        throw PlainError(QStringLiteral("Nothing to capture — open the visualizer"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    image = QImage();
    if (png.isEmpty())
        throw PlainError(QStringLiteral("Encode failed"));
    return png;
}
} // namespace

QCoro::Task<> PlayerMenus::_shareStory(PlayerScreen *screen)
{
    QPointer<PlayerScreen> self(screen);
    if (!self)
        co_return;
    AppScope *scope = AppScope::current();
    ApiClient *api = scope->read<ApiClient>();
    if (!api->token()) {
        SnackBarHost::showText(self, QStringLiteral("Sign in to post a Story"), kSnackMs);
        co_return;
    }
    const std::optional<NowPlaying> &np = scope->read<PlayerState>()->nowPlaying();
    if (!np)
        co_return;
    // A copy, because `np` refers to the player's own state, which can move on to another track
    // during the upload.
    const Track track = np->track;

    // Stays empty on success; the message at the end depends on that.
    QString failure;
    try {
        QByteArray png = captureFrame(self);
        const StoryPost::Reply reply =
            co_await StoryPost::send(api->network(), api->base(), *api->token(), track.id, track.title, std::move(png));
        // A reply of 400 or above becomes an exception, so it takes the same path as a network
        // error.
        if (reply.status > 399)
            throw PlainError(StoryPost::failureMessage(reply.body));
    } catch (...) {
        logSetAside(lcUi(), "posting a story from the player");
        failure = errorText(std::current_exception());
    }
    // The upload takes time, and the user may have left the screen meanwhile.
    if (!Navigator::stillShown(self))
        co_return;
    SnackBarHost::showText(self, failure.isEmpty() ? QStringLiteral("Story posted to your feed") : QStringLiteral("Story failed: ") + failure,
                           kSnackMs);
}
