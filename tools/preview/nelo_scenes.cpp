/*
 * Brings up the assistant page with a short conversation in it. enterNelo() opens the Profile tab,
 * clicks the assistant's tile, waits until the page has its engine and then runs ask() twice. The
 * two calls must follow one another, because each counts the conversation's entries from where it
 * starts.
 */
#include "assistant_scenes.h"

#include "preview_support.h"

#include "platform/errors.h"
#include "ui/assistant/nelo_screen.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

using namespace PreviewSupport;

namespace AssistantScenes {

namespace {
// Asks `question` and waits for the reply.
QCoro::Task<> ask(QPointer<AppShell> guard, QString question)
{
    // Finds the page anew at each call, since a pointer kept across the wait could outlive the
    // page.
    auto page = [guard]() { return guard ? guard->window()->findChild<NeloScreen *>() : nullptr; };
    NeloScreen *nelo = page();
    if (!nelo)
        throw StateError(QStringLiteral("the assistant page is not open"));
    const qsizetype before = nelo->conversation().size();
    nelo->input()->edit()->setText(question);
    nelo->send();
    // The conversation must grow by two entries, the question and its reply, and the page must no
    // longer be busy: starting from 2 entries, it takes 4. A page that has gone ends the wait too.
    QCoro::Task<> check = require([page, before]() {
        NeloScreen *shown = page();
        return !shown || (!shown->busy() && shown->conversation().size() >= before + 2);
    }, 5000, QStringLiteral("the assistant did not answer"));
    co_await std::move(check);
}
} // namespace

// `nelo`: the assistant opened from the Profile tab's tile, after a greeting
// and a question that picked a mix.
QCoro::Task<> enterNelo(AppShell *shell, QString scene)
{
    Q_UNUSED(scene);
    QPointer<AppShell> guard(shell);
    {
        QCoro::Task<> opening = openTab(shell, AppShell::kProfileTab);
        co_await std::move(opening);
    }
    if (!guard)
        throw StateError(QStringLiteral("the shell went away"));
    auto *tile = guard->currentScreen()->findChild<QAbstractButton *>(QStringLiteral("neloEntry"));
    if (!tile)
        throw StateError(QStringLiteral("the Profile tab shows no assistant tile"));
    tile->click();
    {
        // An open page is not enough: its engine() must be set as well before the first question
        // is sent.
        QCoro::Task<> check = require([guard]() {
            auto *page = guard ? guard->window()->findChild<NeloScreen *>() : nullptr;
            return !guard || (page && page->engine());
        }, 5000, QStringLiteral("the assistant's status did not arrive"));
        co_await std::move(check);
    }
    {
        QCoro::Task<> asking = ask(guard, QStringLiteral("Hi Nelo"));
        co_await std::move(asking);
    }
    {
        QCoro::Task<> asking = ask(guard, QStringLiteral("Something chill for a rainy evening, please"));
        co_await std::move(asking);
    }
    QCoro::Task<> settling = later(400);
    co_await std::move(settling);
}

} // namespace AssistantScenes
