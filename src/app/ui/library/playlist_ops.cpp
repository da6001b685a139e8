/*
 * Carries out the playlist actions of the library page as coroutines. openMenu() turns a menu
 * choice into one of the other actions; create(), rename(), remove() and addTracks() end in
 * sendChange(), which awaits the backend and reloads the page. The page can go away during any
 * wait, so a coroutine that needs it afterwards holds it in a QPointer and checks that before
 * going on. Playlists are taken by value, so each coroutine owns its copy across the waits.
 */
#include "ui/library/playlist_ops.h"

#include "ui/widgets/question_sheets.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/library/library_screen.h"
#include "ui/library/playlist_export.h"
#include "ui/player/player_screen.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace PlaylistOps {

namespace {

// Built outside the coroutines (GCC 12 mishandles such initializers there).
ApiClient::Query formatQuery(const QString &format) { return {{QStringLiteral("format"), format}}; }

QString pathOf(qint64 id) { return QStringLiteral("/api/playlists/") + QString::number(id); }

// The screen is not used for the lookup. The result can be null, so each caller checks it before
// building a request.
ApiClient *apiOf(LibraryScreen *) { return scopedState<ApiClient>("the library's backend client"); }



// Drops the message when the page is no longer shown, which lets exportAs() finish its work
// without checking the page itself.
void snack(const QPointer<LibraryScreen> &screen, const QString &text)
{
    if (Navigator::stillShown(screen))
        SnackBarHost::showText(screen.data(), text);
}
// Sends one change of the user's playlists. Once the backend took it, says
// `done` (when given) and reloads; a refusal shows its error and leaves the
// list as the backend last gave it.
QCoro::Task<> sendChange(QPointer<LibraryScreen> self, QCoro::Task<JsonValue> request, QString done)
{
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        // Kept rather than handled here, so that success and failure both pass the check on the
        // page below before anything touches it.
        failure = std::current_exception();
    }
    // The request has already ended by now: leaving the page skips the message and the reload, but
    // does not undo the change.
    if (!Navigator::stillShown(self))
        co_return;
    if (failure) {
        SnackBarHost::showText(self.data(), formatApiError(failure));
        co_return;
    }
    if (!done.isEmpty())
        SnackBarHost::showText(self.data(), done);
    co_await self->reload();
}
} // namespace

QString shareText(const QString &title, const QString &base)
{
    // The link carries no playlist id, so it is the same for every playlist of one backend; only
    // the title tells them apart.
    return title + QStringLiteral(" \u00B7 Calimora Music\n") + base + QStringLiteral("/playlists");
}

// The keys serve twice: openMenu() translates them into labels and then picks the action by the
// key at the chosen index. A key added here therefore needs a branch there. A system playlist gets
// three entries, others five.
QStringList menuKeys(const PlaylistSummary &playlist)
{
    QStringList keys{QStringLiteral("library.export_m3u"), QStringLiteral("library.export_json"), QStringLiteral("library.share_playlist")};
    if (!playlist.system)
        keys << QStringLiteral("library.rename") << QStringLiteral("library.delete_playlist");
    return keys;
}


QCoro::Task<> play(LibraryScreen *screen, PlaylistSummary playlist)
{
    QPointer<LibraryScreen> self(screen);
    PlayerState *player = scopedState<PlayerState>("the library's player");
    if (!player)
        co_return;
    std::exception_ptr failure;
    try {
        co_await player->playPlaylistAlarm(playlist.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!Navigator::stillShown(self))
        co_return;
    if (failure) {
        SnackBarHost::showText(self.data(), formatApiError(failure));
        co_return;
    }
    // Reached only once the player call has returned without an error, so a failed start leaves
    // the user on the library page with a message.
    PlayerScreen::open(Navigator::of(self.data()));
}

// Gives nothing when the question was dismissed, else the trimmed answer. An answer of only spaces
// comes back as an empty string, so callers must test for both. Without a language state the texts
// come from a default AppStrings.
QCoro::Task<std::optional<QString>> promptName(QWidget *context, QString title, QString label, std::optional<QString> initial)
{
    LocaleState *locale = scopedState<LocaleState>("the library's language");
    const AppStrings s = locale ? locale->s() : AppStrings();
    QuestionSheets::TextQuestion question{title, QStringLiteral("playlistNameField"), initial.value_or(QString()), QString(), label,
                                          s.t(QStringLiteral("common.cancel")), s.t(QStringLiteral("common.save")), 360};
    // Started before the wait: GCC 12 mishandles temporaries in co_await.
    QCoro::Task<std::optional<QString>> asking = QuestionSheets::askText(context, std::move(question));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name)
        co_return std::nullopt;
    co_return name->trimmed();
}

QCoro::Task<> create(LibraryScreen *screen)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    if (!api || !screen)
        co_return;
    const AppStrings s = screen->texts();
    const std::optional<QString> name =
        co_await promptName(screen, s.t(QStringLiteral("library.new_playlist")), s.t(QStringLiteral("library.playlist_name")));
    // The page is checked last because it may have gone while the question was open; `screen`
    // itself must not be used after that wait.
    if (!name || name->isEmpty() || !Navigator::stillShown(self))
        co_return;
    JsonMap body;
    body.insert(QStringLiteral("title"), *name);
    body.insert(QStringLiteral("is_public"), false);
    co_await sendChange(self, api->post(QStringLiteral("/api/playlists"), JsonValue(body)), s.t(QStringLiteral("library.created")));
}

QCoro::Task<> rename(LibraryScreen *screen, PlaylistSummary playlist)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    if (!api || !screen)
        co_return;
    const AppStrings s = screen->texts();
    const std::optional<QString> name =
        co_await promptName(screen, s.t(QStringLiteral("library.rename")), s.t(QStringLiteral("library.playlist_name")), playlist.title);
    // An unchanged name sends no request. The comparison uses the trimmed answer, so "Mix "
    // entered for "Mix" counts as unchanged.
    if (!name || name->isEmpty() || *name == playlist.title || !Navigator::stillShown(self))
        co_return;
    JsonMap body;
    body.insert(QStringLiteral("title"), *name);
    // The empty text means no message on success; the reloaded list shows the new title.
    co_await sendChange(self, api->patch(pathOf(playlist.id), body), QString());
}

QCoro::Task<> remove(LibraryScreen *screen, PlaylistSummary playlist)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    // System playlists are refused here too, although menuKeys() offers no delete entry for them,
    // so a direct call cannot remove one.
    if (!api || !screen || playlist.system)
        co_return;
    const AppStrings s = screen->texts();
    const bool sure = co_await ModalDialog::confirm(screen, s.t(QStringLiteral("library.delete_playlist")), playlist.title,
                                                    s.t(QStringLiteral("common.delete")), s.t(QStringLiteral("common.cancel")));
    if (!sure || !Navigator::stillShown(self))
        co_return;
    co_await sendChange(self, api->del(pathOf(playlist.id)), s.t(QStringLiteral("library.deleted")));
}

// Nothing is awaited in here, so the plain pointer is enough and no QPointer is kept.
QCoro::Task<> share(LibraryScreen *screen, PlaylistSummary playlist)
{
    ApiClient *api = apiOf(screen);
    if (!api || !screen)
        co_return;
    Clipboard::setText(shareText(playlist.title, api->base()));
    if (Navigator::isShown(screen))
        SnackBarHost::showText(screen, screen->texts().t(QStringLiteral("share.copied")));
}

QCoro::Task<> exportAs(LibraryScreen *screen, PlaylistSummary playlist, QString format)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    if (!api || !screen)
        co_return;
    // Fetched before the first wait, so the messages below need nothing from the page once it may
    // be gone.
    const AppStrings s = screen->texts();
    // Every format but "json" is fetched as M3U. fileName() splits the same way, so the content
    // and the extension agree.
    const bool json = format == QLatin1String("json");
    const QString path = pathOf(playlist.id) + QStringLiteral("/export");
    QString text;
    std::exception_ptr failure;
    try {
        if (json) {
            const JsonValue reply = co_await api->get(path, formatQuery(QStringLiteral("json")));
            // The JSON reply is parsed and written out again with indentation, while the M3U text
            // is kept as received.
            text = QString::fromUtf8(PlaylistExport::indented(reply));
        } else {
            text = co_await api->getText(path, formatQuery(QStringLiteral("m3u")));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed download ends here, before the file or the clipboard is touched.
    if (failure) {
        snack(self, s.t(QStringLiteral("library.export_fail")) + QStringLiteral(": ") + errorText(failure));
        co_return;
    }
    const std::optional<QString> notSaved = PlaylistExport::save(PlaylistExport::fileName(playlist.title, format), text);
    if (notSaved)
        qCDebug(lcUi) << "A playlist export was not written:" << *notSaved;
    // Copied whether or not the file was written, so the user still has the text when saving
    // failed. Leaving the page does not stop this either; only the message is dropped.
    Clipboard::setText(text);
    if (notSaved)
        snack(self, s.t(QStringLiteral("library.export_not_saved")).replace(QStringLiteral("{reason}"), *notSaved));
    else
        snack(self, s.t(QStringLiteral("library.export_ok")));
}

// Asks which playlist takes the tracks, or has the user create one when there are none, then posts
// the ids to it.
QCoro::Task<> addTracks(LibraryScreen *screen, QList<qint64> trackIds)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    if (trackIds.isEmpty() || !api || !screen)
        co_return;
    const AppStrings s = screen->texts();
    const LibraryData loaded = co_await screen->currentData();
    // Being alive is enough at this point: the branches below check whether the page is still
    // shown before they rely on it.
    if (!self)
        co_return;
    std::optional<PlaylistSummary> target;
    if (loaded.playlists.isEmpty()) {
        co_await create(self.data());
        if (!self)
            co_return;
        // create() returns no result, so the list is read afresh to learn the outcome. If it is
        // still empty, the user cancelled or the request failed, and the tracks are not sent.
        co_await self->reload();
        if (!self)
            co_return;
        const LibraryData fresh = co_await self->currentData();
        if (fresh.playlists.isEmpty())
            co_return;
        // The list was empty before, so its first entry is taken as the playlist just created.
        target = fresh.playlists.first();
    } else {
        if (!Navigator::stillShown(self))
            co_return;
        QStringList titles;
        for (const PlaylistSummary &p : loaded.playlists)
            titles << p.title;
        QCoro::Task<std::optional<int>> choosing = QuestionSheets::choose(self.data(), s.t(QStringLiteral("library.add_to_playlist")), titles);
        const std::optional<int> chosen = co_await std::move(choosing);
        if (!chosen)
            co_return;
        // The index fits because `titles` was built from this same local list in the same order; a
        // reload of the page meanwhile cannot shift it.
        target = loaded.playlists.at(*chosen);
    }
    // Covers both branches, each of which has waited since the page was last checked.
    if (!Navigator::stillShown(self))
        co_return;
    // Tracks 7 and 9 are sent as {"track_ids":[7,9]}, in the order given and with duplicates kept.
    JsonList ids;
    for (qint64 id : std::as_const(trackIds))
        ids.append(id);
    JsonMap body;
    body.insert(QStringLiteral("track_ids"), ids);
    co_await sendChange(self, api->post(pathOf(target->id) + QStringLiteral("/tracks"), JsonValue(body)), s.t(QStringLiteral("library.added_n")));
}

QCoro::Task<> openMenu(LibraryScreen *screen, PlaylistSummary playlist)
{
    QPointer<LibraryScreen> self(screen);
    if (!screen)
        co_return;
    const AppStrings s = screen->texts();
    const QStringList keys = menuKeys(playlist);
    QStringList labels;
    for (const QString &key : keys)
        labels << s.t(key);
    QCoro::Task<std::optional<int>> choosing = QuestionSheets::choose(screen, playlist.title, labels);
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!chosen || !Navigator::stillShown(self))
        co_return;
    // The action is chosen by key and not by label, so it does not depend on the language.
    // `labels` follows the order of `keys`, which makes the index valid for both.
    const QString key = keys.at(*chosen);
    if (key == QLatin1String("library.export_m3u"))
        co_await exportAs(self.data(), playlist, QStringLiteral("m3u"));
    else if (key == QLatin1String("library.export_json"))
        co_await exportAs(self.data(), playlist, QStringLiteral("json"));
    else if (key == QLatin1String("library.share_playlist"))
        co_await share(self.data(), playlist);
    else if (key == QLatin1String("library.rename"))
        co_await rename(self.data(), playlist);
    else if (key == QLatin1String("library.delete_playlist"))
        co_await remove(self.data(), playlist);
}

} // namespace PlaylistOps
