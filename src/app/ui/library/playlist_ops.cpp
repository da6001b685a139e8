#include "ui/library/playlist_ops.h"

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
constexpr int kSheetRowHeight = 44;

// Built outside the coroutines (GCC 12 mishandles such initializers there).
ApiClient::Query formatQuery(const QString &format) { return {{QStringLiteral("format"), format}}; }

QString pathOf(qint64 id) { return QStringLiteral("/api/playlists/") + QString::number(id); }

ApiClient *apiOf(LibraryScreen *) { return scopedState<ApiClient>("the library's backend client"); }

QString fieldStyle()
{
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:8px;}"
                          "QLineEdit:focus{border:2px solid %4;}")
        .arg(ClmColors::card.name(), ClmColors::fg.name(), ClmColors::border.name(), ClmColors::accent.name());
}

QString rowStyle()
{
    return QStringLiteral("QPushButton{background:transparent;color:%1;border:none;border-radius:10px;padding:0 12px;text-align:left;}"
                          "QPushButton:hover{background:%2;}QPushButton:focus{border:2px solid %3;}")
        .arg(ClmColors::fg.name(), Painting::withAlpha(ClmColors::fg, 0.08).name(QColor::HexArgb), ClmColors::accent.name());
}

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
        failure = std::current_exception();
    }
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
    return title + QStringLiteral(" \u00B7 Calimora Music\n") + base + QStringLiteral("/playlists");
}

QStringList menuKeys(const PlaylistSummary &playlist)
{
    QStringList keys{QStringLiteral("library.export_m3u"), QStringLiteral("library.export_json"), QStringLiteral("library.share_playlist")};
    if (!playlist.system)
        keys << QStringLiteral("library.rename") << QStringLiteral("library.delete_playlist");
    return keys;
}

QCoro::Task<std::optional<int>> choose(QWidget *context, QString heading, QStringList labels)
{
    if (!context)
        co_return std::nullopt;
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("librarySheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 8, 20, 16);
    layout->setSpacing(4);
    auto *title = new PlainLabel(heading, content);
    title->setObjectName(QStringLiteral("sheetHeading"));
    title->setElideMode(Qt::ElideRight);
    title->setFont(Fonts::font(Fonts::text(), 16, QFont::DemiBold));
    layout->addWidget(title);
    layout->addSpacing(6);
    QList<QPushButton *> rows;
    for (int i = 0; i < labels.size(); ++i) {
        // A playlist title is outside text: QPushButton draws it as it is.
        QString shown = labels.at(i);
        auto *row = new QPushButton(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), content);
        row->setObjectName(QStringLiteral("sheetRow"));
        row->setFixedHeight(kSheetRowHeight);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        QObject::connect(row, &QPushButton::clicked, content, [row, i]() { Navigator::popFrom(row, i); });
        layout->addWidget(row);
        rows << row;
    }
    layout->addStretch(1);
    auto paint = [title, rows]() {
        Ink::set(title, ClmColors::fg);
        for (QPushButton *row : rows)
            row->setStyleSheet(rowStyle());
    };
    Restyle::follow(content, paint);
    paint();
    if (!rows.isEmpty())
        rows.first()->setFocus();

    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    const int wanted = 110 + int(labels.size()) * (kSheetRowHeight + 4);
    const int windowHeight = context->window() ? qMax(1, context->window()->height()) : 600;
    options.heightFactor = qBound(0.2, double(wanted) / windowHeight, 0.9);
    const QVariant chosen = co_await BottomSheet::showModal(context, content, options);
    if (chosen.isNull() || !chosen.canConvert<int>())
        co_return std::nullopt;
    const int index = chosen.toInt();
    if (index < 0 || index >= labels.size())
        co_return std::nullopt;
    co_return index;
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
    PlayerScreen::open(Navigator::of(self.data()));
}

QCoro::Task<std::optional<QString>> promptName(QWidget *context, QString title, QString label, std::optional<QString> initial)
{
    if (!context)
        co_return std::nullopt;
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("playlistNameDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *caption = new PlainLabel(label, content);
    caption->setObjectName(QStringLiteral("playlistNameLabel"));
    caption->setFont(Fonts::font(Fonts::text(), 13, QFont::Medium));
    auto *field = new QLineEdit(initial.value_or(QString()), content);
    field->setObjectName(QStringLiteral("playlistNameField"));
    field->setAccessibleName(label);
    layout->addWidget(caption);
    layout->addWidget(field);
    auto paint = [caption, field]() {
        Ink::set(caption, ClmColors::mutedInk());
        field->setStyleSheet(fieldStyle());
    };
    Restyle::follow(content, paint);
    paint();
    QObject::connect(field, &QLineEdit::returnPressed, content, [field]() { Navigator::popFrom(field, QStringLiteral("ok")); });
    // Read while the field still exists; the dialog deletes it on closing.
    auto typed = std::make_shared<QString>(field->text());
    QObject::connect(field, &QLineEdit::textChanged, content, [typed](const QString &now) { *typed = now; });
    field->setFocus();

    LocaleState *locale = scopedState<LocaleState>("the library's language");
    const AppStrings s = locale ? locale->s() : AppStrings();
    ModalDialog::Options options;
    options.title = title;
    options.background = ClmColors::elevated;
    options.contentWidth = 360;
    const QList<ModalDialog::Action> actions{
        ModalDialog::Action(s.t(QStringLiteral("common.cancel")), QVariant()),
        ModalDialog::Action(s.t(QStringLiteral("common.save")), QStringLiteral("ok"), true),
    };
    const QVariant result = co_await ModalDialog::showModal(context, content, options, actions);
    if (result.toString() != QLatin1String("ok"))
        co_return std::nullopt;
    co_return typed->trimmed();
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
    if (!name || name->isEmpty() || *name == playlist.title || !Navigator::stillShown(self))
        co_return;
    JsonMap body;
    body.insert(QStringLiteral("title"), *name);
    co_await sendChange(self, api->patch(pathOf(playlist.id), body), QString());
}

QCoro::Task<> remove(LibraryScreen *screen, PlaylistSummary playlist)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    if (!api || !screen || playlist.system)
        co_return;
    const AppStrings s = screen->texts();
    const bool sure = co_await ModalDialog::confirm(screen, s.t(QStringLiteral("library.delete_playlist")), playlist.title,
                                                    s.t(QStringLiteral("common.delete")), s.t(QStringLiteral("common.cancel")));
    if (!sure || !Navigator::stillShown(self))
        co_return;
    co_await sendChange(self, api->del(pathOf(playlist.id)), s.t(QStringLiteral("library.deleted")));
}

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
    const AppStrings s = screen->texts();
    const bool json = format == QLatin1String("json");
    const QString path = pathOf(playlist.id) + QStringLiteral("/export");
    QString text;
    std::exception_ptr failure;
    try {
        if (json) {
            const JsonValue reply = co_await api->get(path, formatQuery(QStringLiteral("json")));
            text = QString::fromUtf8(PlaylistExport::indented(reply));
        } else {
            text = co_await api->getText(path, formatQuery(QStringLiteral("m3u")));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        snack(self, s.t(QStringLiteral("library.export_fail")) + QStringLiteral(": ") + errorText(failure));
        co_return;
    }
    const std::optional<QString> notSaved = PlaylistExport::save(PlaylistExport::fileName(playlist.title, format), text);
    if (notSaved)
        qCDebug(lcUi) << "A playlist export was not written:" << *notSaved;
    Clipboard::setText(text);
    if (notSaved)
        snack(self, s.t(QStringLiteral("library.export_not_saved")).replace(QStringLiteral("{reason}"), *notSaved));
    else
        snack(self, s.t(QStringLiteral("library.export_ok")));
}

QCoro::Task<> addTracks(LibraryScreen *screen, QList<qint64> trackIds)
{
    QPointer<LibraryScreen> self(screen);
    ApiClient *api = apiOf(screen);
    if (trackIds.isEmpty() || !api || !screen)
        co_return;
    const AppStrings s = screen->texts();
    const LibraryData loaded = co_await screen->currentData();
    if (!self)
        co_return;
    std::optional<PlaylistSummary> target;
    if (loaded.playlists.isEmpty()) {
        co_await create(self.data());
        if (!self)
            co_return;
        co_await self->reload();
        if (!self)
            co_return;
        const LibraryData fresh = co_await self->currentData();
        if (fresh.playlists.isEmpty())
            co_return;
        target = fresh.playlists.first();
    } else {
        if (!Navigator::stillShown(self))
            co_return;
        QStringList titles;
        for (const PlaylistSummary &p : loaded.playlists)
            titles << p.title;
        const std::optional<int> chosen = co_await choose(self.data(), s.t(QStringLiteral("library.add_to_playlist")), titles);
        if (!chosen)
            co_return;
        target = loaded.playlists.at(*chosen);
    }
    if (!Navigator::stillShown(self))
        co_return;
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
    const std::optional<int> chosen = co_await choose(screen, playlist.title, labels);
    if (!chosen || !Navigator::stillShown(self))
        co_return;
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
