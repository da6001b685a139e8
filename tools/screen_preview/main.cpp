// clm-screen-preview: runs the app's start-up like the host program, then
// lays the Profile tab over the whole window and puts it into one state:
//
//   clm-screen-preview --scene gate|signup2|signup1|reset|reset2|account
//
// It prints "ready" on standard output once the scene is set, for a script
// that takes a screenshot (import -window root). A development tool; the app
// shell shows the Profile tab itself.
#include "ui/shell/app_main.h"
#include "ui/shell/calimora_music_app.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/scheduler.h"
#include "platform/session_bus.h"
#include "state/auth_state.h"
#include "ui/account/auth_gate.h"
#include "ui/account/forgot_sheet.h"
#include "ui/profile/profile_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QMainWindow>
#include <QTextStream>

namespace {
// The name must match the field's object name exactly, as findChild returns null when nothing
// fits.
QLineEdit *edit(QWidget *root, const char *name) { return root->findChild<QLineEdit *>(QString::fromLatin1(name)); }

// The successful paths through run end with this call. When a step throws, nothing is printed here
// and the handler in main ends the program with code 1.
void ready()
{
    QTextStream(stdout) << "ready\n";
    QTextStream(stdout).flush();
}

// Suspends the coroutine instead of blocking, so the event loop goes on handling replies and
// repaints during the pause.
QCoro::Task<> later(qint64 ms) { co_await Scheduler::instance().delay(ms); }

// The scene is taken by value because main passes a temporary, which is gone by the time the
// coroutine resumes. The engine is only pointed to and has to outlive the run.
QCoro::Task<> run(Engine *engine, QString scene)
{
    co_await runStartup(engine, StartupSteps::defaults(engine));
    co_await later(800); // the first bootstraps settle
    // main sets no central widget itself, so the app root has to come from the start-up awaited
    // above.
    auto *root = qobject_cast<CalimoraMusicApp *>(engine->window()->centralWidget());
    if (!root)
        throw StateError(QStringLiteral("no app root"));
    // The root owns the screen as its parent. The geometry is set once from the root's present
    // size and does not follow a later resize.
    auto *profile = new ProfileScreen(root);
    profile->setGeometry(root->rect());
    profile->show();
    profile->raise();
    co_await later(900); // the sign-up meta data loads
    AuthGate *gate = profile->gate();
    // No gate means somebody is signed in already. That is the state `account` asks for, so it is
    // done, while the other scenes need the form.
    if (scene == QLatin1String("account") && !gate) {
        ready();
        co_return;
    }
    if (!gate)
        throw StateError(QStringLiteral("signed in: use a fresh home"));
    if (scene == QLatin1String("signup1") || scene == QLatin1String("signup2")) {
        gate->setMode(true);
        edit(gate, "fullName")->setText(QStringLiteral("Ana Lima"));
        edit(gate, "signupEmail")->setText(QStringLiteral("ana.lima@example.com"));
        edit(gate, "password")->setText(QStringLiteral("Sunny-days-42"));
        edit(gate, "confirmPassword")->setText(QStringLiteral("Sunny-days-42"));
        co_await later(900); // the e-mail check answers
        // `signup2` builds on the fields filled in for `signup1` and then moves one step on. A
        // genre without a chip is skipped, so fewer picks do not stop the scene.
        if (scene == QLatin1String("signup2")) {
            gate->next();
            for (const char *slug : {"genre:pop", "genre:jazz", "genre:lofi", "genre:electronic"})
                if (auto *chip = gate->findChild<QAbstractButton *>(QString::fromLatin1(slug)))
                    chip->click();
            co_await later(400);
        }
    } else if (scene == QLatin1String("reset") || scene == QLatin1String("reset2")) {
        edit(gate, "loginId")->setText(QStringLiteral("demo@calimora.test"));
        gate->openForgot();
        co_await later(500);
        // `reset2` goes one step further than `reset` by pressing the sheet's main button; the
        // pause after it leaves time for the answer.
        if (scene == QLatin1String("reset2")) {
            if (auto *sheet = root->window()->findChild<ForgotSheet *>())
                sheet->primaryButton()->click();
            co_await later(900);
        }
    } else if (scene == QLatin1String("account")) {
        edit(gate, "loginId")->setText(QStringLiteral("demo"));
        edit(gate, "password")->setText(qEnvironmentVariable("CLM_DEV_DEMO_PASSWORD", QStringLiteral("demo-password-1")));
        // Signing in may rebuild the view and destroy this screen during the pause, so it is
        // raised again only if it still exists.
        QPointer<ProfileScreen> guard(profile);
        gate->submit();
        co_await later(1500);
        // The account's palette rebuilt the application view over the preview.
        if (guard)
            guard->raise();
    } else {
        // Serves `gate` and also any unknown scene name. The fields are filled but not submitted,
        // so the form stays in view.
        edit(gate, "loginId")->setText(QStringLiteral("demo@calimora.test"));
        edit(gate, "password")->setText(QStringLiteral("demo-password-1"));
    }
    ready();
}
} // namespace

int main(int argc, char **argv)
{
    // Comes before the application object and the engine, so it is in force before any start-up
    // code runs.
    SessionBus::keepFromLaunching();
    QApplication app(argc, argv);
    // Qt derives the places for settings and application data from these two names, so they are
    // set before the engine is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Calimora"));
    QCoreApplication::setApplicationName(QStringLiteral("Calimora Music"));
    QCommandLineParser parser;
    QCommandLineOption sceneOption(QStringLiteral("scene"), QStringLiteral("gate, signup1, signup2, reset, reset2 or account"),
                                   QStringLiteral("scene"), QStringLiteral("gate"));
    parser.addOption(sceneOption);
    parser.addHelpOption();
    // Handles `--help` and unknown options by ending the program here, before any window exists.
    parser.process(app);

    // Declared before the window, so it is destroyed after it and outlives the widgets the window
    // owns.
    Engine engine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Calimora Music"));
    window.resize(1280, 800);
    engine.setWindow(&window);
    fireAndForget(run(&engine, parser.value(sceneOption)), [](std::exception_ptr e) {
        QTextStream(stderr) << "clm-screen-preview: " << errorText(e) << '\n';
        QCoreApplication::exit(1);
    });
    // Success does not quit: the event loop keeps the window up for the screenshot until it is
    // closed or the process is ended.
    return app.exec();
}
