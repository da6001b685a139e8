#pragma once
#include "app_delegate.h"
#include "main_host_window.h"
#include "platform/engine.h"
#include "platform/key_sequence_owners.h"
#include "platform/method_channel.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include <memory>

// The host as the program builds it (engine, main window, delegate), with the
// app's end of the channel recording every call it receives.
struct HostRig {
    Engine engine;
    MainHostWindow window{engine};
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>(engine);
    MethodChannel app{AppDelegate::kChannelName, engine.messenger(), Messenger::Side::App};
    QList<MethodCall> received;

    HostRig() { answerAsApp(); }
    ~HostRig()
    {
        // Runs before the members are destroyed, so the delegate goes while the app's end of the
        // channel, the window and the engine still exist.
        delegate.reset();
        KeySequenceOwners::releaseAll();
    }

    void answerAsApp()
    {
        app.setMethodCallHandler([this](MethodCall call) -> QCoro::Task<QVariant> {
            received.append(call);
            co_return QVariant();
        });
    }

    QStringList methods() const
    {
        QStringList names;
        for (const MethodCall &call : received)
            names << call.method;
        return names;
    }

    // One turn of the event loop: the queued channel attach runs.
    static void turn() { QCoreApplication::processEvents(); }

    // Matches both titles exactly and skips top-level entries that have no menu; null when nothing
    // fits.
    QAction *item(const QString &menuTitle, const QString &title) const
    {
        for (QAction *top : window.menuBar()->actions()) {
            QMenu *menu = top->menu<QMenu *>();
            if (!menu || menu->title() != menuTitle)
                continue;
            for (QAction *action : menu->actions()) {
                if (action->text() == title)
                    return action;
            }
        }
        return nullptr;
    }

    QStringList barTitles() const
    {
        QStringList titles;
        for (QAction *top : window.menuBar()->actions())
            titles << top->text();
        return titles;
    }
};
