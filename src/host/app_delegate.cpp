/*
 * Adds the host's menus to the main window and passes menu picks and opened files to the app over
 * one method channel. At launch the menus are built first and the channel follows a turn later. A
 * pick made before the channel exists is dropped, but file paths wait in a held list. That list is
 * tried again when paths arrive, when the channel is attached and when the app's handler on it
 * changes.
 */
#include "app_delegate.h"

#include "media_controls_bridge.h"
#include "platform/engine.h"
#include "platform/fire_and_forget.h"
#include "platform/key_sequence_owners.h"
#include "platform/log.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include "menu_placement.h"

const QString AppDelegate::kChannelName = QStringLiteral("calimora/macos");

namespace {
// The parameters are taken by value because the coroutine outlives the call that started it:
// references could dangle at the await, and the shared pointer keeps the channel alive until the
// reply.
QCoro::Task<> sendToApp(std::shared_ptr<MethodChannel> channel, QString method, QVariant arguments)
{
    try {
        co_await channel->invokeMethod(method, arguments);
    } catch (...) {
        // The reply is not read: a failure inside the app is the app's own.
        logSetAside(lcDesktop, "Sending a menu command to the app");
    }
}

// The file names of a list of paths, for the log: the folders stay private.
QString namesOf(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral(", "));
}

// One entry for each action, in bar order, so a position in this list is the same position in the
// bar. An action without a menu gets an empty title.
QList<MenuBarEntry> entriesOf(QMenuBar *bar)
{
    QList<MenuBarEntry> entries;
    for (QAction *action : bar->actions()) {
        QMenu *menu = action->menu<QMenu *>();
        entries.append(MenuBarEntry{action->text(), menu ? menu->title() : QString()});
    }
    return entries;
}

void insertAt(QMenuBar *bar, int index, QMenu *menu)
{
    // An index at or past the end becomes a null "before" action, which makes insertMenu append.
    // The index must not be negative.
    const QList<QAction *> actions = bar->actions();
    bar->insertMenu(index < actions.size() ? actions.at(index) : nullptr, menu);
}
} // namespace

AppDelegate::AppDelegate(Engine &engine, QObject *parent) : QObject(parent), m_engine(&engine) {}

AppDelegate::~AppDelegate()
{
    // m_claimed holds one entry for each claim made, so claims and releases balance.
    for (const QKeySequence &sequence : std::as_const(m_claimed))
        KeySequenceOwners::release(sequence);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The channel comes one turn later, after the menus: held by this object,
    // so nothing runs when the delegate is gone by then.
    QMetaObject::invokeMethod(this, &AppDelegate::attachChannel, Qt::QueuedConnection);
    installCalimoraMenus();
    // Runs after the insertions, so it sees the bar as installCalimoraMenus left it.
    wirePreferencesMenu();
}

void AppDelegate::attachChannel()
{
    // A second call keeps the channel that is there. When the window was missing, m_channel stays
    // null and a later call can still attach.
    if (m_channel || !m_engine)
        return;
    QMainWindow *window = m_engine->window();
    if (!window) {
        qCDebug(lcDesktop) << "No main window: the host channel is not attached";
        return;
    }
    Messenger *messenger = m_engine->messenger();
    m_channel = std::make_shared<MethodChannel>(kChannelName, messenger, Messenger::Side::Host);
    MediaControlsBridge::shared().attach(m_channel, window);
    // The handler belongs to the channel, and a send in flight can keep the channel alive longer
    // than this object. The guarded pointer then reads null instead of dangling.
    QPointer<AppDelegate> self(this);
    m_channel->setMethodCallHandler([self](MethodCall call) { return answer(self, std::move(call)); });
    // Files held from launch go once the app answers the channel.
    connect(messenger, &Messenger::handlerChanged, this, [this](Messenger::Side side, const QString &name) {
        if (side == Messenger::Side::App && name == kChannelName)
            forwardHeldPaths();
    });
    // The app may have set its handler before the connection above was made; no signal would come
    // for that, so try once now.
    forwardHeldPaths();
}

// Static, so that the coroutine holds a guarded pointer and not a bare this. The bridge is asked
// first; a method that neither it nor this function knows ends in an exception, which sets it
// apart from the empty reply of "showWindow".
QCoro::Task<QVariant> AppDelegate::answer(QPointer<AppDelegate> self, MethodCall call)
{
    if (std::optional<QVariant> reply = MediaControlsBridge::shared().handleMethod(call))
        co_return *reply;
    if (call.method == QLatin1String("showWindow")) {
        if (self)
            self->showMainWindow();
        co_return QVariant();
    }
    throw MissingPluginException(call.method);
}

void AppDelegate::send(const QString &method, const QVariant &arguments)
{
    if (!m_channel)
        return;
    fireAndForget(sendToApp(m_channel, method, arguments));
}

void AppDelegate::claim(const QKeySequence &sequence)
{
    // Items without a shortcut, such as Play/Pause, come through here too and claim nothing.
    if (sequence.isEmpty())
        return;
    KeySequenceOwners::claim(sequence);
    m_claimed.append(sequence);
}

void AppDelegate::installCalimoraMenus()
{
    QMainWindow *window = m_engine ? m_engine->window() : nullptr;
    if (!window || m_menusInstalled)
        return;
    // Set once a window is known to exist, so a call made too early does not use up the single
    // installation.
    m_menusInstalled = true;
    QMenuBar *bar = window->menuBar();

    struct Item {
        const char *title;
        QKeySequence keys;
        std::function<void(AppDelegate *)> run;
    };
    // The lambda keeps the bare pointer, so the method name must outlive the menus; string
    // literals do.
    auto sends = [](const char *method) {
        return [method](AppDelegate *d) { d->send(QString::fromLatin1(method)); };
    };
    const QList<Item> fileItems{
        {"Open…", QKeySequence(Qt::CTRL | Qt::Key_O), sends("openFiles")},
        {"Open Any…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), sends("openAny")},
        {"Open URL…", QKeySequence(Qt::CTRL | Qt::Key_U), sends("openUrl")},
        {"Add Folder…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O), sends("addFolder")},
    };
    // An item without a title is a separator.
    const QList<Item> controlItems{
        {"Play/Pause", QKeySequence(), sends("playPause")},
        {"Next", QKeySequence(Qt::CTRL | Qt::Key_BracketRight), sends("next")},
        {"Previous", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), sends("previous")},
        {nullptr, {}, {}},
        {"Mini Player", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S),
         [](AppDelegate *d) {
             // Looked up at the click, so the callback may be assigned after the menus are built.
             // Calling an empty std::function would throw.
             if (d->onMiniPlayer)
                 d->onMiniPlayer();
         }},
        {"Menu Bar Controls", QKeySequence(Qt::CTRL | Qt::META | Qt::SHIFT | Qt::Key_S),
         [](AppDelegate *d) {
             if (d->onStatusPopover)
                 d->onStatusPopover();
         }},
        {nullptr, {}, {}},
        {"Tonemill Studio", QKeySequence(), sends("studio")},
    };
    // The window is the parent of each menu and so deletes it; the delegate keeps no pointer.
    auto build = [this, window](const QString &title, const QList<Item> &items) {
        auto *menu = new QMenu(title, window);
        for (const Item &item : items) {
            if (!item.title) {
                menu->addSeparator();
                continue;
            }
            // The titles hold an ellipsis character outside Latin-1, so they must be read as
            // UTF-8.
            QAction *action = menu->addAction(QString::fromUtf8(item.title));
            action->setShortcut(item.keys);
            claim(item.keys);
            // run is copied because the item lists die when this function returns. Having this as
            // context ends the connection with the delegate, even if the window and its menus live
            // on.
            connect(action, &QAction::triggered, this, [this, run = item.run]() { run(this); });
        }
        return menu;
    };
    QMenu *file = build(QStringLiteral("File"), fileItems);
    QMenu *controls = build(QStringLiteral("Controls"), controlItems);
    // Both places are worked out before anything is inserted, yet Controls goes in second, so its
    // index is applied to a bar that already holds File. If File goes in at 1, an entry that was
    // at 2 is at 3 by then.
    const MenuPlacement placement = placeCalimoraMenus(entriesOf(bar));
    insertAt(bar, placement.file, file);
    insertAt(bar, placement.controls, controls);
}

void AppDelegate::wirePreferencesMenu()
{
    QMainWindow *window = m_engine ? m_engine->window() : nullptr;
    if (!window)
        return;
    const QList<QAction *> items = window->menuBar()->actions();
    QMenu *first = items.isEmpty() ? nullptr : items.first()->menu<QMenu *>();
    if (!first)
        return;
    const QKeySequence settingsKeys(Qt::CTRL | Qt::Key_Comma);
    // The Settings item is found by its shortcut, whatever its title says. Call this once: nothing
    // here guards against a second connection, which would send "settings" twice for one click.
    for (QAction *action : first->actions()) {
        if (action->shortcut() != settingsKeys)
            continue;
        claim(settingsKeys);
        connect(action, &QAction::triggered, this, [this]() { send(QStringLiteral("settings")); });
    }
}

void AppDelegate::showMainWindow()
{
    auto bringForward = [](QWidget *window) {
        // Clears just the minimised bit, so a maximised window comes back maximised.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    };
    if (QMainWindow *window = m_engine ? m_engine->window() : nullptr) {
        bringForward(window);
        return;
    }
    // Without a main window, ordinary windows and dialogs come forward instead; popups, tool tips
    // and the like have other window types and are passed over.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            bringForward(widget);
    }
}

void AppDelegate::holdLaunchPaths(const QStringList &paths)
{
    m_heldPaths += paths;
    forwardHeldPaths();
}

void AppDelegate::openPaths(const QStringList &paths)
{
    m_heldPaths += paths;
    forwardHeldPaths();
    showMainWindow();
}

void AppDelegate::forwardHeldPaths()
{
    // The handler check matters because a failed send is merely logged: paths sent before the app
    // listens would be lost. Until then they stay held, in order of arrival.
    if (m_heldPaths.isEmpty() || !m_channel || !m_engine ||
        !m_engine->messenger()->hasHandler(Messenger::Side::App, kChannelName))
        return;
    // The list is emptied before sending, so a nested or later call cannot send the same paths
    // twice.
    const QStringList paths = std::exchange(m_heldPaths, {});
    qCInfo(lcDesktop).noquote() << "Forwarding openPaths to the app:" << namesOf(paths);
    QVariantList list;
    for (const QString &path : paths)
        list.append(path);
    send(QStringLiteral("openPaths"), list);
}
