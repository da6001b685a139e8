// The server dialog: what a submit makes of the fields, an edit keeping the
// server's id, and the ways it closes (Add/Save, Enter, Cancel, Escape).
#include "domain/remote/remote_server.h"
#include "manual_scheduler.h"
#include "task_runner.h"
#include "ui/devices/server_dialog.h"
#include "ui/kit/modal_dialog.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/picker.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QStyle>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
const std::optional<QString> none = std::nullopt;

qint64 fixedNow() { return 1700000000123456; }

void fill(ServerDialog &dialog, const QString &name, const QString &scheme, const QString &host, const QString &port,
          const QString &path, const QString &user, const QString &password)
{
    dialog.nameField()->edit()->setText(name);
    dialog.schemePicker()->setCurrentIndex(dialog.schemePicker()->findData(scheme));
    dialog.hostField()->edit()->setText(host);
    dialog.portField()->edit()->setText(port);
    dialog.pathField()->edit()->setText(path);
    dialog.userField()->edit()->setText(user);
    dialog.passwordField()->edit()->setText(password);
}

RemoteServer stored()
{
    RemoteServer s;
    s.id = QStringLiteral("s42");
    s.name = QStringLiteral("Attic");
    s.scheme = QStringLiteral("webdavs");
    s.host = QStringLiteral("dav.example");
    s.port = 0;
    s.user = QStringLiteral("bob");
    s.password = QStringLiteral("pw");
    s.basePath = QStringLiteral("/Music");
    return s;
}
} // namespace

class ServerDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<QWidget> window;

    ModalDialog *openDialog() const { return window->findChild<ModalDialog *>(); }
    ServerDialog *content() const { return window->findChild<ServerDialog *>(); }

private Q_SLOTS:
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->show();
    }

    void cleanup()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        clock.reset();
    }

    void submitRules_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("wantName");
        QTest::addColumn<int>("wantPort");
        QTest::addColumn<QString>("wantPath");
        QTest::addColumn<std::optional<QString>>("wantUser");
        QTest::addColumn<std::optional<QString>>("wantPassword");
        using O = std::optional<QString>;
        QTest::newRow("port blank") << "smb" << "NAS" << "nas" << "" << "/Music" << "" << "" << true << "NAS" << 445 << "/Music" << none << none;
        QTest::newRow("port abc") << "ftp" << "NAS" << "nas" << "abc" << "/" << "" << "" << true << "NAS" << 21 << "/" << none << none;
        QTest::newRow("port 0") << "sftp" << "NAS" << "nas" << "0" << "/" << "" << "" << true << "NAS" << 22 << "/" << none << none;
        QTest::newRow("port 70000") << "nfs" << "NAS" << "nas" << "70000" << "/" << "" << "" << true << "NAS" << 2049 << "/" << none << none;
        QTest::newRow("port 8080") << "http" << "NAS" << "nas" << "8080" << "/" << "" << "" << true << "NAS" << 8080 << "/" << none << none;
        QTest::newRow("port padded") << "smb" << "NAS" << "nas" << " 139 " << "/" << "" << "" << true << "NAS" << 139 << "/" << none << none;
        QTest::newRow("port 65535") << "smb" << "NAS" << "nas" << "65535" << "/" << "" << "" << true << "NAS" << 65535 << "/" << none << none;
        QTest::newRow("https blank port") << "https" << "NAS" << "nas" << "" << "/" << "" << "" << true << "NAS" << 443 << "/" << none << none;
        QTest::newRow("webdav blank port") << "webdav" << "NAS" << "nas" << "" << "/" << "" << "" << true << "NAS" << 80 << "/" << none << none;
        QTest::newRow("path empty") << "smb" << "NAS" << "nas" << "" << "" << "" << "" << true << "NAS" << 445 << "/" << none << none;
        QTest::newRow("path without slash") << "smb" << "NAS" << "nas" << "" << "share" << "" << "" << true << "NAS" << 445 << "/share" << none << none;
        QTest::newRow("path trailing slash") << "smb" << "NAS" << "nas" << "" << "  /Music/  " << "" << "" << true << "NAS" << 445 << "/Music/" << none << none;
        QTest::newRow("name falls back") << "smb" << "   " << " nas.local " << "" << "/" << "" << "" << true << "nas.local" << 445 << "/" << none << none;
        QTest::newRow("user trimmed, password as typed") << "smb" << " Den " << "nas" << "" << "/" << "  bob  " << " p w " << true << "Den" << 445 << "/" << O("bob") << O(" p w ");
        QTest::newRow("blank user is none") << "smb" << "NAS" << "nas" << "" << "/" << "   " << "pw" << true << "NAS" << 445 << "/" << none << O("pw");
        QTest::newRow("empty host") << "smb" << "NAS" << "" << "445" << "/" << "" << "" << false << "" << 0 << "" << none << none;
        QTest::newRow("blank host") << "smb" << "NAS" << "   " << "445" << "/" << "" << "" << false << "" << 0 << "" << none << none;
    }
    void submitRules()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, path);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, made);
        ServerDialog dialog(std::nullopt, fixedNow);
        fill(dialog, name, scheme, host, port, path, user, password);
        QSignalSpy submitted(&dialog, &ServerDialog::submitted);
        dialog.submit();
        QCOMPARE(submitted.size(), made ? 1 : 0);
        if (!made)
            return;
        QFETCH(QString, wantName);
        QFETCH(int, wantPort);
        QFETCH(QString, wantPath);
        QFETCH(std::optional<QString>, wantUser);
        QFETCH(std::optional<QString>, wantPassword);
        const auto server = submitted.at(0).at(0).value<RemoteServer>();
        QCOMPARE(server.id, QStringLiteral("s1700000000123456"));
        QCOMPARE(server.name, wantName);
        QCOMPARE(server.scheme, scheme);
        QCOMPARE(server.host, host.trimmed());
        QCOMPARE(server.port, wantPort);
        QCOMPARE(server.basePath, wantPath);
        QCOMPARE(server.user, wantUser);
        QCOMPARE(server.password, wantPassword);
    }

    void newDialogLooksBlank()
    {
        ServerDialog dialog(std::nullopt, fixedNow);
        QCOMPARE(dialog.title(), QStringLiteral("Add media server"));
        QCOMPARE(dialog.confirmText(), QStringLiteral("Add"));
        QCOMPARE(dialog.scheme(), QStringLiteral("smb"));
        QStringList shown;
        for (int i = 0; i < dialog.schemePicker()->count(); ++i)
            shown.append(dialog.schemePicker()->itemText(i));
        QCOMPARE(shown, (QStringList{"SMB", "NFS", "FTP", "SFTP", "HTTP", "HTTPS", "WEBDAV"}));
        QCOMPARE(dialog.nameField()->label(), QStringLiteral("Name"));
        QCOMPARE(dialog.hostField()->label(), QStringLiteral("Host / IP"));
        QCOMPARE(dialog.portField()->label(), QStringLiteral("Port (blank = default)"));
        QCOMPARE(dialog.pathField()->label(), QStringLiteral("Base path (e.g. /share or /Music)"));
        QCOMPARE(dialog.userField()->label(), QStringLiteral("Username (optional)"));
        QCOMPARE(dialog.passwordField()->label(), QStringLiteral("Password (optional)"));
        QVERIFY(dialog.passwordField()->obscured());
        QLineEdit *password = dialog.passwordField()->edit();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), 0x2022);
        for (FormField *f : {dialog.nameField(), dialog.hostField(), dialog.portField(), dialog.pathField(),
                             dialog.userField(), dialog.passwordField()})
            QVERIFY(f->text().isEmpty());
        // The port takes digits only.
        QTest::keyClicks(dialog.portField()->edit(), QStringLiteral("8a0-8 0"));
        QCOMPARE(dialog.portField()->text(), QStringLiteral("8080"));
        // Changing the scheme leaves the port as typed.
        dialog.schemePicker()->setCurrentIndex(5);
        QCOMPARE(dialog.portField()->text(), QStringLiteral("8080"));
    }

    // An edit shows the server, keeps its id, and a scheme the drop-down does
    // not offer stays chosen (with no default port of its own).
    void editKeepsIdAndScheme()
    {
        ServerDialog dialog(stored(), fixedNow);
        QCOMPARE(dialog.title(), QStringLiteral("Edit server"));
        QCOMPARE(dialog.confirmText(), QStringLiteral("Save"));
        QCOMPARE(dialog.nameField()->text(), QStringLiteral("Attic"));
        QCOMPARE(dialog.hostField()->text(), QStringLiteral("dav.example"));
        QCOMPARE(dialog.portField()->text(), QString()); // port 0 shows blank
        QCOMPARE(dialog.pathField()->text(), QStringLiteral("/Music"));
        QCOMPARE(dialog.userField()->text(), QStringLiteral("bob"));
        QCOMPARE(dialog.passwordField()->text(), QStringLiteral("pw"));
        QCOMPARE(dialog.schemePicker()->count(), 8);
        QCOMPARE(dialog.schemePicker()->currentText(), QStringLiteral("WEBDAVS"));
        QCOMPARE(dialog.scheme(), QStringLiteral("webdavs"));
        const std::optional<RemoteServer> same = dialog.record();
        QVERIFY(same);
        QCOMPARE(*same, stored());

        RemoteServer withPort = stored();
        withPort.scheme = QStringLiteral("smb");
        withPort.port = 1445;
        ServerDialog second(withPort, fixedNow);
        QCOMPARE(second.schemePicker()->count(), 7);
        QCOMPARE(second.portField()->text(), QStringLiteral("1445"));
        second.hostField()->edit()->setText(QStringLiteral("other"));
        QCOMPARE(second.record()->id, QStringLiteral("s42"));
        QCOMPARE(second.record()->host, QStringLiteral("other"));
    }

    // Through the window: an empty host keeps the dialog open; Add with a
    // host closes it with the server.
    void addClosesOnlyWithAHost()
    {
        TaskRunner answer(ServerDialog::ask(window.get(), std::nullopt, fixedNow));
        ModalDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Add media server"));
        QCOMPARE(content()->width(), ServerDialog::kContentWidth);
        auto *add = qobject_cast<QAbstractButton *>(dialog->actionButton(1));
        QVERIFY(add);
        QCOMPARE(add->text(), QStringLiteral("Add"));
        QTest::mouseClick(add, Qt::LeftButton);
        clock->advance(500);
        QCoreApplication::processEvents();
        QVERIFY(!answer.finished());
        QVERIFY(openDialog());
        content()->hostField()->edit()->setText(QStringLiteral("NAS.local"));
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(answer.wait());
        QVERIFY(answer.outcome().value->has_value());
        const RemoteServer server = **answer.outcome().value;
        QCOMPARE(server.host, QStringLiteral("NAS.local"));
        QCOMPARE(server.name, QStringLiteral("NAS.local"));
        QCOMPARE(server.port, 445);
        QCOMPARE(server.basePath, QStringLiteral("/"));
    }

    void enterSubmits()
    {
        TaskRunner answer(ServerDialog::ask(window.get(), stored(), fixedNow));
        QVERIFY(content());
        QCOMPARE(openDialog()->title(), QStringLiteral("Edit server"));
        QTest::keyClick(content()->pathField()->edit(), Qt::Key_Return);
        QVERIFY(answer.wait());
        QCOMPARE(*answer.outcome().value, std::optional<RemoteServer>(stored()));
    }

    void cancelAndEscapeGiveNone_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelAndEscapeGiveNone()
    {
        QFETCH(bool, escape);
        TaskRunner answer(ServerDialog::ask(window.get(), stored(), fixedNow));
        ModalDialog *dialog = openDialog();
        QVERIFY(dialog);
        content()->hostField()->edit()->setText(QStringLiteral("changed"));
        if (escape) {
            QTest::keyClick(content()->hostField()->edit(), Qt::Key_Escape);
        } else {
            auto *cancel = qobject_cast<QAbstractButton *>(dialog->actionButton(0));
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QVERIFY(answer.wait());
        QCOMPARE(*answer.outcome().value, std::optional<RemoteServer>());
    }

    void tabOrderFollowsTheFields()
    {
        TaskRunner answer(ServerDialog::ask(window.get(), std::nullopt, fixedNow));
        ServerDialog *form = content();
        QVERIFY(form);
        const QList<QWidget *> order{form->nameField()->edit(), form->schemePicker(),        form->hostField()->edit(),
                                     form->portField()->edit(), form->pathField()->edit(),   form->userField()->edit(),
                                     form->passwordField()->edit(), openDialog()->actionButton(0), openDialog()->actionButton(1)};
        QWidget *w = order.first();
        for (int i = 1; i < order.size(); ++i) {
            w = w->nextInFocusChain();
            while (w && !(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            QCOMPARE(w, order.at(i));
        }
        openDialog()->close();
        QVERIFY(answer.wait());
    }
};

QTEST_MAIN(ServerDialogTest)
#include "test_server_dialog.moc"
