/*
 * Drives the change-password sheet against a fake HTTP server, from local checks to the closed
 * sheet. open() signs in an account with or without a phone number, which decides whether the
 * sheet asks for an SMS code or for the current password. Tests then fill in the fields, submit,
 * and compare the sheet's message and state with the requests the server logged. Network replies
 * arrive in real time through the event loop, while the resend countdown moves when a test
 * advances the manual clock.
 */
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/change_password_sheet.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Looks the key up in a default-built AppStrings, just as open() does for the sheet, so expected
// and shown texts share one source. The _data slots call it too, and Qt Test runs those before
// init(), when no scope is set.
QString en(const char *key) { return AppStrings().t(QString::fromLatin1(key)); }
} // namespace

class PasswordChangeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // The resend countdown runs on this clock, so a test can pass a minute without waiting.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    // A plain pointer, replaced by each init(). cleanup() destroys the scope it was created with
    // and has no delete of its own for it, so it must not be used after that.
    AuthState *auth = nullptr;
    std::unique_ptr<QWidget> window;

    // Signed in, with or without a phone number on the account, and the
    // sheet open over a page of the window.
    ChangePasswordSheet *open(bool withPhone)
    {
        // The phone field is the sole difference between the two kinds of account, and it is left
        // out entirely for the one without a phone.
        QJsonObject me{{"username", "mia"}, {"display_name", "Mia"}};
        if (withPhone)
            me.insert("phone", "13800138000");
        // Both routes must be in place before login() runs, since signing in fetches the token and
        // then the profile.
        server->on("POST", "/api/auth/login", FakeResponse::json(QJsonObject{{"access_token", "tok-mia"}}));
        server->on("GET", "/api/auth/me", FakeResponse::json(me));
        TaskRunner<void> signIn(auth->login("mia", "old-password", "en"));
        // Also checks that the account ended up in the mode the test asked for. Null makes the
        // caller's QVERIFY(sheet) fail here, not later at a puzzling field check.
        if (!signIn.wait() || signIn.outcome().error || auth->hasChinaPhone() != withPhone)
            return nullptr;
        // Forgets the sign-in traffic, so the log holds just what the sheet sends.
        server->clearLog();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new QWidget(window.get());
        layout->addWidget(page);
        window->resize(900, 600);
        window->show();
        return ChangePasswordSheet::show(page, AppStrings(), auth);
    }

    // Sets the whole text at once without key events. A test about filtering while typing has to
    // use QTest::keyClicks instead.
    static void type(FormField *field, const QString &text) { field->edit()->setText(text); }

    QString snack()
    {
        SnackBarHost *host = SnackBarHost::of(window.get());
        return host && host->isShowing() ? host->currentText() : QString();
    }

private Q_SLOTS:
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // start() gives 0 on failure. The server has to run before its base URL is handed to the
        // client below.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        scope = std::make_unique<AppScope>();
        auth = new AuthState(api.get(), "intl", scope.get());
        scope->provide<ApiClient>(api.get());
        scope->provide<AuthState>(auth);
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        AppScope::setCurrent(scope.get());
    }

    // The window goes first, so the sheet is destroyed while the account state it was given still
    // exists. The scope follows before the API client it points to.
    void cleanup()
    {
        window.reset();
        AppScope::setCurrent(nullptr);
        scope.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    // Local checks, in order, before any request: the length (in UTF-16
    // units, the new password taken as typed), then the confirmation.
    void localChecks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::newRow("seven characters") << "1234567" << "1234567" << en("auth.password_short");
        // Six digits and a space make seven units, still one short of the eight required.
        QTest::newRow("seven with a trailing space") << "123456 " << "123456 " << en("auth.password_short");
        // The four bytes encode one character outside the basic plane, which takes two UTF-16
        // units: 2 + 5 letters = 7. The literal is split after \xB5 because the letters that
        // follow are hex digits and would be read as part of the escape.
        QTest::newRow("seven units of emoji and text") << QString::fromUtf8("\xF0\x9F\x8E\xB5" "abcde")
                                                      << QString::fromUtf8("\xF0\x9F\x8E\xB5" "abcde") << en("auth.password_short");
        // Both texts have eight units, so the length check passes and the comparison is what
        // fails.
        QTest::newRow("mismatch") << "12345678" << "12345679" << en("auth.passwords_mismatch");
        // Nine units against eight: the length passes, and the comparison does not trim the space
        // away.
        QTest::newRow("confirmation without the trailing space") << "12345678 " << "12345678" << en("auth.passwords_mismatch");
    }
    void localChecks()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        ChangePasswordSheet *sheet = open(false);
        QVERIFY(sheet);
        type(sheet->currentField(), "old-password");
        type(sheet->newField(), password);
        type(sheet->confirmField(), confirm);
        sheet->submitButton()->click();
        QCOMPARE(sheet->message().value_or(QString()), message);
        QVERIFY(!sheet->success());
        QCOMPARE(sheet->messageColor(), QColor::fromRgba(0xFFE5484D));
        QVERIFY(!sheet->busy());
        // Gives a request sent by mistake time to reach the server; a count taken at once could be
        // 0 for the wrong reason.
        QTest::qWait(50);
        QCOMPARE(server->count("POST", "/api/auth/change-password"), 0);
    }

    // Password mode: eight characters pass; the new password goes as typed,
    // trailing space included, with the current password and without a code.
    // The sheet closes and the page beneath says so.
    void successInPasswordMode()
    {
        ChangePasswordSheet *sheet = open(false);
        QVERIFY(sheet);
        QVERIFY(!sheet->smsMode());
        // isHidden() is used for the field left out, so the check concerns the field itself and
        // not whether its parents are shown.
        QVERIFY(sheet->codeField()->isHidden());
        QVERIFY(sheet->currentField()->isVisible());
        QCOMPARE(sheet->currentField()->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(sheet->hintText(), en("auth.change_password_hint"));
        QCOMPARE(sheet->title(), en("auth.change_password"));
        server->on("POST", "/api/auth/change-password", FakeResponse::json(QJsonObject{{"ok", true}}));
        type(sheet->currentField(), " old-password ");
        // Seven digits and a space make exactly eight units, the shortest password accepted.
        type(sheet->newField(), "1234567 ");
        type(sheet->confirmField(), "1234567 ");
        QPointer<ChangePasswordSheet> guard(sheet);
        // Enter in the last field submits.
        QTest::keyClick(sheet->confirmField()->edit(), Qt::Key_Return);
        QTRY_VERIFY(!Navigator::stillShown(guard));
        // The message is looked up on the window's host, so it is still there once the sheet has
        // gone.
        QTRY_COMPARE(snack(), en("auth.change_password_ok"));
        const auto sent = server->requests("POST", "/api/auth/change-password");
        QCOMPARE(sent.size(), 1);
        // The current password typed as " old-password " is sent without its outer spaces, while
        // the new one keeps its trailing space. The body is compared as text, so the order of the
        // keys matters too.
        QCOMPARE(sent.first().body, "{\"new_password\":\"1234567 \",\"current_password\":\"old-password\"}");
    }

    // SMS mode: the code is asked for; a reply without `retry_after` counts
    // down from 60 on the scheduler's clock, one second a step.
    void codeRequestCountsDown()
    {
        ChangePasswordSheet *sheet = open(true);
        QVERIFY(sheet);
        QVERIFY(sheet->smsMode());
        QVERIFY(sheet->codeField()->isVisible());
        QVERIFY(sheet->currentField()->isHidden());
        QCOMPARE(sheet->hintText(), en("auth.change_password_hint") + " 13800138000");
        QCOMPARE(sheet->sendButton()->text(), en("auth.send_sms"));
        // The reply carries no retry_after, so the count starts from the default of 60.
        server->on("POST", "/api/auth/sms/send-self", FakeResponse::json(QJsonObject{{"ok", true}}));
        sheet->sendButton()->click();
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(server->requests("POST", "/api/auth/sms/send-self").first().body, "{}");
        QCOMPARE(sheet->retryAfter(), 60);
        QCOMPARE(sheet->sendButton()->text(), "60");
        QVERIFY(!sheet->sendButton()->isEnabled());
        QCOMPARE(sheet->message().value_or(QString()), en("auth.reset_sent_phone"));
        QVERIFY(sheet->success());
        QCOMPARE(sheet->messageColor(), ClmColors::play);
        // A second request is refused while the count runs.
        sheet->sendSms();
        // The sheet's sendSms() is called directly because a disabled button ignores click(). This
        // way the refusal is shown to lie in the method and not just in the button.
        QCOMPARE(server->count("POST", "/api/auth/sms/send-self"), 1);
        // One millisecond short of a full step, so the label must not move yet; the next advance
        // of 1 ms completes the second.
        clock->advance(999);
        QCOMPARE(sheet->sendButton()->text(), "60");
        clock->advance(1);
        QCOMPARE(sheet->sendButton()->text(), "59");
        // 58 further steps take the count from 59 to 1, and the last second below brings it to 0.
        clock->advance(58'000);
        QCOMPARE(sheet->sendButton()->text(), "1");
        clock->advance(1000);
        QCOMPARE(sheet->retryAfter(), 0);
        QCOMPARE(sheet->sendButton()->text(), en("auth.send_sms"));
        QVERIFY(sheet->sendButton()->isEnabled());
        // Nothing is left on the scheduler, so the countdown stopped itself on reaching 0.
        QCOMPARE(clock->pending(), 0);

        // After the sent code (success colour), a short password is an error in red.
        type(sheet->newField(), "short");
        type(sheet->confirmField(), "short");
        sheet->submit();
        QCOMPARE(sheet->message().value_or(QString()), en("auth.password_short"));
        // The colour must change back along with the text, or the error would still look like the
        // earlier success.
        QCOMPARE(sheet->messageColor(), QColor::fromRgba(0xFFE5484D));
    }

    // `retry_after` read as whole seconds: 0 leaves the button usable once
    // the request is over; fractions are cut off; null means 60.
    void retryAfterValues_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("seconds");
        QTest::newRow("zero") << QByteArray("{\"retry_after\":0}") << 0;
        QTest::newRow("fraction") << QByteArray("{\"retry_after\":5.9}") << 5;
        QTest::newRow("null") << QByteArray("{\"retry_after\":null}") << 60;
        // Valid JSON that is not an object is treated like a reply without the field.
        QTest::newRow("not an object") << QByteArray("[1]") << 60;
    }
    void retryAfterValues()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, seconds);
        ChangePasswordSheet *sheet = open(true);
        QVERIFY(sheet);
        // Sent as raw text, because one row's body is an array and the others must arrive exactly
        // as written.
        server->on("POST", "/api/auth/sms/send-self", FakeResponse::text(reply, 200, "application/json"));
        sheet->sendButton()->click();
        // The sheet is busy as soon as the click returns, before any reply, so a second click
        // cannot start another request.
        QVERIFY(sheet->busy());
        QVERIFY(!sheet->sendButton()->isEnabled());
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(sheet->retryAfter(), seconds);
        // The manual clock is not advanced here, so the count still shows its first value: 5.9
        // gives a disabled button reading "5", and 0 gives a usable one with its usual text.
        QCOMPARE(sheet->sendButton()->isEnabled(), seconds == 0);
        QCOMPARE(sheet->sendButton()->text(), seconds == 0 ? en("auth.send_sms") : QString::number(seconds));
    }

    // The account's change refused: an empty code in SMS mode, a current
    // password of spaces in password mode. The texts stay for another try.
    void missingProofFails_data()
    {
        QTest::addColumn<bool>("withPhone");
        QTest::addColumn<QString>("proof");
        // In this mode the proof is the code, so an empty one leaves nothing to send.
        QTest::newRow("sms mode, empty code") << true << "";
        QTest::newRow("password mode, spaces") << false << "   ";
    }
    void missingProofFails()
    {
        QFETCH(bool, withPhone);
        QFETCH(QString, proof);
        ChangePasswordSheet *sheet = open(withPhone);
        QVERIFY(sheet);
        // The same proof text goes into whichever field the mode shows.
        type(withPhone ? sheet->codeField() : sheet->currentField(), proof);
        type(sheet->newField(), "new-password");
        type(sheet->confirmField(), "new-password");
        sheet->submitButton()->click();
        QTRY_COMPARE(sheet->message().value_or(QString()), "Enter the SMS code or your current password");
        QVERIFY(!sheet->busy());
        QVERIFY(sheet->submitButton()->isEnabled());
        QCOMPARE(sheet->newField()->text(), "new-password");
        // The refusal came without the server being asked, although both new passwords passed the
        // local checks.
        QCOMPARE(server->count("POST", "/api/auth/change-password"), 0);
    }

    // SMS mode sends the code and no current password; a backend refusal
    // shows the backend's text.
    void codeIsSentAndRefusalShown()
    {
        ChangePasswordSheet *sheet = open(true);
        QVERIFY(sheet);
        QTest::keyClicks(sheet->codeField()->edit(), "12a34567");
        // The letter is dropped and input stops at six digits, so the final 7 is lost: "12a34567"
        // becomes "123456".
        QCOMPARE(sheet->codeField()->text(), "123456");
        type(sheet->newField(), "new-password");
        type(sheet->confirmField(), "new-password");
        server->on("POST", "/api/auth/change-password",
                   FakeResponse::json(QJsonObject{{"detail", "Invalid or expired code"}}, 400));
        sheet->submitButton()->click();
        QVERIFY(sheet->busy());
        // The button has a busy state of its own, checked beside the sheet's, and both must be
        // cleared after a refusal.
        QVERIFY(sheet->submitButton()->isBusy());
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(sheet->message().value_or(QString()), "Invalid or expired code");
        QVERIFY(!sheet->submitButton()->isBusy());
        // The code stands in place of current_password, which is absent from the body and not sent
        // empty.
        QCOMPARE(server->requests("POST", "/api/auth/change-password").first().body,
                 "{\"new_password\":\"new-password\",\"code\":\"123456\"}");
        // The snack bar belongs to success; a refusal is told inside the sheet.
        QVERIFY(snack().isEmpty());
    }

    // Closed while the change is on its way: the request completes, nothing
    // more happens (no snack bar, no crash).
    void closingDropsTheResult()
    {
        ChangePasswordSheet *sheet = open(false);
        QVERIFY(sheet);
        FakeResponse slow = FakeResponse::json(QJsonObject{{"ok", true}});
        // The delay holds the reply back long enough for the sheet to be closed first.
        slow.delayMs = 150;
        server->on("POST", "/api/auth/change-password", slow);
        type(sheet->currentField(), "old-password");
        type(sheet->newField(), "new-password");
        type(sheet->confirmField(), "new-password");
        sheet->submitButton()->click();
        QVERIFY(sheet->busy());
        QPointer<ChangePasswordSheet> guard(sheet);
        BottomSheet::of(sheet)->close();
        // Closing the sheet does not call the request back; it still reaches the server.
        QTRY_COMPARE(server->count("POST", "/api/auth/change-password"), 1);
        // Twice the reply's delay, so the answer has had time to arrive before the snack bar is
        // checked.
        QTest::qWait(300);
        QVERIFY(snack().isEmpty());
    }

    // A new language re-labels the open sheet in place: what was typed stays,
    // and a message of its own is told in the new language.
    void relabelsInPlace()
    {
        ChangePasswordSheet *sheet = open(false);
        QVERIFY(sheet);
        type(sheet->currentField(), "old-password");
        type(sheet->newField(), "short");
        type(sheet->confirmField(), "short");
        // "short" has five units, so this leaves the length message on the sheet, ready to be told
        // again in the new language.
        sheet->submit();
        // No Restyle::announce() follows here: the open sheet has to take up the new language from
        // the locale state's change alone.
        TaskRunner<void> set(scope->read<LocaleState>()->setCode("zh"));
        QVERIFY(set.wait());
        const AppStrings zh("zh");
        QCOMPARE(sheet->title(), zh.t("auth.change_password"));
        QCOMPARE(sheet->hintText(), zh.t("auth.change_password_hint"));
        QCOMPARE(sheet->newField()->label(), zh.t("auth.new_password"));
        QCOMPARE(sheet->submitButton()->text(), zh.t("auth.change_password"));
        // The sheet must look its own message up again by key, since keeping the finished English
        // text would fail here.
        QCOMPARE(sheet->message().value_or(QString()), zh.t("auth.password_short"));
        QCOMPARE(sheet->currentField()->text(), "old-password");
        QCOMPARE(sheet->newField()->text(), "short");
    }

    // The eye of the new field shows and hides both new fields; Escape closes.
    void revealAndEscape()
    {
        ChangePasswordSheet *sheet = open(false);
        QVERIFY(sheet);
        QCOMPARE(sheet->newField()->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(sheet->confirmField()->edit()->echoMode(), QLineEdit::Password);
        sheet->newField()->eyeButton()->click();
        QVERIFY(sheet->reveal());
        QCOMPARE(sheet->newField()->edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(sheet->confirmField()->edit()->echoMode(), QLineEdit::Normal);
        // The current password stays masked, because the eye of the new field governs the two new
        // fields and not this one.
        QCOMPARE(sheet->currentField()->edit()->echoMode(), QLineEdit::Password);
        sheet->newField()->eyeButton()->click();
        QCOMPARE(sheet->confirmField()->edit()->echoMode(), QLineEdit::Password);

        QPointer<ChangePasswordSheet> guard(sheet);
        // Escape is sent to the line edit, so it has to close the sheet even while a field is
        // being typed in.
        QTest::keyClick(sheet->newField()->edit(), Qt::Key_Escape);
        QTRY_VERIFY(!Navigator::stillShown(guard));
    }
};

// Provides main(); the class has Q_OBJECT in a source file, so its moc output is included after
// it.
QTEST_MAIN(PasswordChangeTest)
#include "test_password_change.moc"
