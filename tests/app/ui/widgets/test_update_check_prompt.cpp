// The update prompt over the shell: it checks once the window is shown and
// opens the update dialog once per run; a forced update cannot be put away.
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "fake_backend.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "state/updater_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/updater_prompt.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QtTest>

namespace {
// Lets test data be written with single quotes and so without escapes: {'force':true} becomes
// {"force":true}. Every apostrophe is replaced, so a value that needs one of its own cannot go
// through here.
QByteArray json(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Converts the text through json() itself, so callers pass the single-quoted form and must not
// convert it first.
FakeResponse offer(const char *text, int status = 200)
{
    return FakeResponse::text(json(text), status, "application/json");
}

// Counts as an update because 1.3.0 is above the 1.2.0 that initTestCase() sets. The size sits in
// the macos entry, and the dialog is expected to show it as "48 MB".
const char *const kOptional = "{'latest_version':'1.3.0','notes':'Faster start','force':false,"
                              "'platforms':{'macos':{'version':'1.3.0','size':'48 MB'}}}";
const char *const kForced = "{'latest_version':'1.3.0','notes':'Must update','force':true}";
} // namespace

class UpdatePromptTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Each of these objects leans on the ones above it: the client takes the server's address, the
    // updater a raw pointer to the client, and the scope a raw pointer to the updater. init()
    // builds them in that order and cleanup() takes them down in reverse.
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<UpdaterState> updater;
    std::unique_ptr<QWidget> window;
    // Both this button and the prompt are children of the window, which deletes them; the pointers
    // are not usable once the window has been reset.
    QPushButton *beneath = nullptr;
    UpdaterPrompt *prompt = nullptr;
    // Addresses handed to the external link launcher in this test, in order. The launcher that
    // init() installs only records them.
    QStringList opened;

    // The window with a button under the prompt, shown; waits for the check
    // that showing it starts.
    void showWindow()
    {
        // The reply for /api/upgrade has to be registered on the server before this runs, because
        // showing the window already sends the request.
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        beneath = new QPushButton(QStringLiteral("Beneath"), window.get());
        // The button spans 10 to 130 across and 10 to 50 down, so the point (20, 20) that
        // noDialogWithoutAnUpdate() probes lies on it and also within the prompt, which covers the
        // whole window.
        beneath->setGeometry(10, 10, 120, 40);
        // Created after the button, so as the later sibling it is stacked above it.
        prompt = new UpdaterPrompt(window.get());
        prompt->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Both halves are needed: checking is also false before the check has begun, and a counted
        // request alone does not mean that its reply has been handled.
        QTRY_VERIFY(server->count("GET", "/api/upgrade") >= 1 && !updater->checking);
    }

    // Asks whether the widget would be visible if its window were, so the answer does not depend
    // on the window's own state. A null widget counts as not shown, which lets a label that was
    // never built pass as hidden.
    static bool shown(const QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }

private Q_SLOTS:
    void initTestCase()
    {
        // The version that offers are measured against. The "same version" row and the "v1.2.0"
        // label both depend on it.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
        // With no animation to wait for, dismissingFollowsForce() can expect a closed dialog to be
        // gone after a single turn of the event loop.
        ModalOverlay::setAnimationsEnabled(false);
    }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        server = std::make_unique<FakeBackend>();
        // The server must be running before the client is built, since the client is given its
        // base address. A result of 0 fails the test here.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        updater = std::make_unique<UpdaterState>(api.get());
        scope = std::make_unique<AppScope>();
        // The prompt is constructed with nothing but its parent window, so the scope has to be
        // current and filled before a test builds one.
        AppScope::setCurrent(scope.get());
        scope->provide<UpdaterState>(updater.get());
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        opened.clear();
        setExternalUrlLauncher([this](const QString &url) {
            opened.append(url);
            return true;
        });
    }

    void cleanup()
    {
        // The window goes first, so that the prompt and an open dialog are destroyed while the
        // updater and the scope still exist.
        window.reset();
        // The launcher installed by init() captures this fixture, so it is taken out again after
        // each test.
        setExternalUrlLauncher({});
        // Cleared before the scope is deleted; otherwise the current scope would point at a dead
        // object.
        AppScope::setCurrent(nullptr);
        scope.reset();
        updater.reset();
        api.reset();
        server.reset();
        env.reset();
    }

    void noDialogWithoutAnUpdate_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("skip");
        QTest::newRow("same version") << json("{'latest_version':'1.2.0'}") << 200 << "";
        QTest::newRow("skipped version") << json("{'latest_version':'2.0.0'}") << 200 << "2.0.0";
        // The version in the list is higher than 1.2.0, so only the shape of the reply, an array
        // in place of an object, keeps the dialog away.
        QTest::newRow("a list") << json("[{'latest_version':'9.0'}]") << 200 << "";
        QTest::newRow("failed request") << json("{'detail':'Upgrade service down'}") << 500 << "";
    }
    void noDialogWithoutAnUpdate()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, skip);
        // Stored before the window is shown, because the check that showing starts has to find it.
        // An empty value leaves the preference unset.
        if (!skip.isEmpty())
            env->preferences().setString("clm_skip_version", skip);
        server->on("GET", "/api/upgrade", FakeResponse::text(reply, status, "application/json"));
        showWindow();
        // dialogShown() stays true after a dialog has closed, so the two checks together also rule
        // out one that opened and went away again.
        QVERIFY(!prompt->dialogShown());
        QVERIFY(!prompt->dialog());
        // Only the row with status 500 leaves an error. The list came with status 200 and is
        // treated as no update, not as a failure.
        QCOMPARE(updater->error.has_value(), status != 200);
        // The prompt takes no clicks: the shell beneath stays usable.
        QCOMPARE(window->childAt(QPoint(20, 20)), beneath);
    }

    void optionalUpdateLaterSkipInstall()
    {
        server->on("GET", "/api/upgrade", offer(kOptional));
        showWindow();
        QTRY_VERIFY(prompt->dialog());
        // A QPointer turns null when the dialog is deleted, which is how these tests see that it
        // has closed. A plain pointer would dangle.
        QPointer<ModalDialog> dialog = prompt->dialog();
        auto *content = qobject_cast<UpdateDialog *>(dialog->content());
        QVERIFY(content);
        QCOMPARE(dialog->findChild<PlainLabel *>("updateTitle")->text(), QStringLiteral("Update available · v1.3.0"));
        QCOMPARE(dialog->findChild<PlainLabel *>("currentVersion")->text(), "v1.2.0");
        QCOMPARE(dialog->findChild<PlainLabel *>("latestVersion")->text(), "v1.3.0");
        QCOMPARE(dialog->findChild<PlainLabel *>("updateSize")->text(), "48 MB");
        QCOMPARE(dialog->findChild<PlainLabel *>("updateNotes")->text(), "Faster start");
        QVERIFY(!shown(dialog->findChild<PlainLabel *>("updateError")));
        QVERIFY(shown(content->laterButton()));
        QVERIFY(shown(content->skipButton()));
        QCOMPARE(content->installButton()->text(), "Install");

        // Install opens the download page and leaves the dialog open.
        QTest::mouseClick(content->installButton(), Qt::LeftButton);
        QCOMPARE(opened, QStringList{server->baseUrl() + "/download"});
        QVERIFY(dialog && dialog->isOpen());

        // A language switch re-labels the open dialog.
        TaskRunner zh(scope->read<LocaleState>()->setCode(QStringLiteral("zh")));
        // The language change is a task, so it must finish before the announcement below; widgets
        // that re-label earlier would still read the old language.
        QVERIFY(zh.wait());
        Restyle::announce();
        QCOMPARE(content->installButton()->text(), AppStrings("zh").t("updater.install"));
        QVERIFY(dialog->findChild<PlainLabel *>("updateTitle")->text().endsWith(QStringLiteral(" · v1.3.0")));

        // Later closes it, and a later check in this run does not bring it back.
        QTest::mouseClick(content->laterButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        TaskRunner again(updater->check());
        QVERIFY(again.wait());
        // The offer still stands, so the missing dialog below is due to the once-per-run rule and
        // not to a lack of an update.
        QVERIFY(updater->hasUpdate);
        QCoreApplication::processEvents();
        QVERIFY(!prompt->dialog());
        QVERIFY(prompt->dialogShown());
        // One request from showing the window and one from the explicit check.
        QCOMPARE(server->count("GET", "/api/upgrade"), 2);
    }

    void skipStoresTheVersion()
    {
        server->on("GET", "/api/upgrade", offer(kOptional));
        showWindow();
        QTRY_VERIFY(prompt->dialog());
        QPointer<ModalDialog> dialog = prompt->dialog();
        QTest::mouseClick(qobject_cast<UpdateDialog *>(dialog->content())->skipButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // The same preference that the "skipped version" row sets by hand, holding the bare
        // version without the "v" shown in the labels.
        QCOMPARE(env->preferences().getString("clm_skip_version"), std::optional<QString>("1.3.0"));
        QVERIFY(!updater->hasUpdate);
        QVERIFY(opened.isEmpty());
    }

    void dismissingFollowsForce_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("optional") << false;
        QTest::newRow("forced") << true;
    }
    void dismissingFollowsForce()
    {
        QFETCH(bool, forced);
        server->on("GET", "/api/upgrade", offer(forced ? kForced : kOptional));
        showWindow();
        QTRY_VERIFY(prompt->dialog());
        QPointer<ModalDialog> dialog = prompt->dialog();
        auto *content = qobject_cast<UpdateDialog *>(dialog->content());
        QCOMPARE(shown(content->laterButton()), !forced);
        QCOMPARE(shown(content->skipButton()), !forced);
        QVERIFY(shown(content->installButton()));

        // A click beside the panel, then Escape.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        // Turning the event loop does not by itself guarantee that objects waiting on
        // deleteLater() are deleted, so those events are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An optional dialog must be gone, giving true on both sides; a forced one must remain,
        // giving false on both.
        QCOMPARE(!dialog, !forced);
        if (!forced)
            return;
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog && dialog->isOpen());

        // Closing the window hides it; shown again, the dialog is still there.
        window->close();
        // Had closing the window scheduled the dialog for deletion, it would happen here and the
        // QPointer below would be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(dialog && dialog->isOpen());
        QVERIFY(dialog->isVisible());

        // Install only opens the download page.
        QTest::mouseClick(content->installButton(), Qt::LeftButton);
        QCOMPARE(opened, QStringList{server->baseUrl() + "/download"});
        QVERIFY(dialog && dialog->isOpen());
    }

    void removedWhileCheckingIsSafe()
    {
        FakeResponse slow = offer(kOptional);
        // Leaves time to delete the window while the request is still under way.
        slow.delayMs = 200;
        server->on("GET", "/api/upgrade", slow);
        // Built by hand because showWindow() waits for the check to end, and here the window has
        // to go before that.
        window = std::make_unique<QWidget>();
        prompt = new UpdaterPrompt(window.get());
        window->show();
        QTRY_VERIFY(updater->checking);
        window.reset();
        // The updater belongs to the fixture and not to the prompt, so the check still completes
        // and its result is stored with no prompt left to show it.
        QTRY_VERIFY(!updater->checking);
        QVERIFY(updater->hasUpdate);
    }
};

QTEST_MAIN(UpdatePromptTest)
#include "test_update_check_prompt.moc"
