/*
 * Shows a form for one remote server and turns its fields into a RemoteServer. ask() is the way
 * in: it puts the form in a modal dialog, sends the confirm button to submit(), and waits for the
 * dialog to close. submit() reads the fields through record() and emits only when that gives a
 * server; the handler in ask() then stores the server and closes the dialog, which resumes the
 * waiting coroutine. An edit starts from the stored values and keeps the server's id, while a new
 * server gets an id from the clock.
 */
#include "ui/devices/server_dialog.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/picker.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

// The password field's style: typed characters show as "•".
class ServerDialog::BulletStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The hint's result is the Unicode code point that QLineEdit draws for each hidden
        // character. Other hints go to the base style, so the field otherwise looks as usual.
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

namespace {
// Appends one labelled field to the layout, so the order of the calls is the order on screen. The
// object name identifies the field in the widget tree.
FormField *field(QWidget *parent, QVBoxLayout *layout, const QString &label, Icons::Name icon, const QString &text,
                 const QString &name)
{
    auto *f = new FormField(parent);
    f->setObjectName(name);
    f->setLabel(label);
    f->setIcon(icon);
    f->edit()->setText(text);
    layout->addWidget(f);
    return f;
}
} // namespace

ServerDialog::ServerDialog(std::optional<RemoteServer> edit, std::function<qint64()> nowUs, QWidget *parent)
    : QWidget(parent), m_edit(std::move(edit)), m_nowUs(std::move(nowUs)), m_scroll(new QScrollArea(this)),
      m_form(new QWidget()), m_bullets(new BulletStyle())
{
    setObjectName(QStringLiteral("ServerDialog"));
    // QWidget::setStyle() does not take ownership, so the dialog must own the style and keep it
    // alive for the password field.
    m_bullets->setParent(this);
    const RemoteServer blank;
    const RemoteServer &from = m_edit ? *m_edit : blank;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The form follows the viewport's width, which is why no horizontal scroll bar is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_form);
    // The form shows the dialog's own surface (setWidget turns filling on).
    m_form->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto *layout = new QVBoxLayout(m_form);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(4);
    m_name = field(m_form, layout, QStringLiteral("Name"), Icons::Storage, m_edit ? from.name : QString(),
                   QStringLiteral("serverName"));

    m_scheme = new Picker(m_form);
    m_scheme->setObjectName(QStringLiteral("serverScheme"));
    m_scheme->setAccessibleName(QStringLiteral("Scheme"));
    // Each item shows the scheme in capitals but carries the original text as its data; findData()
    // below and scheme() work on that data.
    for (const QString &scheme : RemoteServer::schemes())
        m_scheme->addItem(scheme.toUpper(), scheme);
    const QString current = m_edit ? from.scheme : QStringLiteral("smb");
    int index = m_scheme->findData(current);
    if (index < 0) {
        // A stored scheme the dialog does not offer (such as "webdavs") stays
        // selectable as it is.
        m_scheme->addItem(current.toUpper(), current);
        index = m_scheme->count() - 1;
    }
    m_scheme->setCurrentIndex(index);
    layout->addWidget(m_scheme);
    layout->addSpacing(8);

    m_host = field(m_form, layout, QStringLiteral("Host / IP"), Icons::Public, m_edit ? from.host : QString(),
                   QStringLiteral("serverHost"));
    // A stored port below 1 shows as blank, which record() reads as the scheme's default.
    m_port = field(m_form, layout, QStringLiteral("Port (blank = default)"), Icons::Edit,
                   m_edit && from.port >= 1 ? QString::number(from.port) : QString(), QStringLiteral("serverPort"));
    // Blocks everything but digits, yet sets no upper limit; record() handles the range. The
    // pattern also matches blank text, which matters because QLineEdit reports Enter only when its
    // validator accepts the content.
    m_port->edit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_port->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_path = field(m_form, layout, QStringLiteral("Base path (e.g. /share or /Music)"), Icons::Folder,
                   m_edit ? from.basePath : QString(), QStringLiteral("serverPath"));
    m_user = field(m_form, layout, QStringLiteral("Username (optional)"), Icons::Person,
                   m_edit ? from.user.value_or(QString()) : QString(), QStringLiteral("serverUser"));
    m_password = field(m_form, layout, QStringLiteral("Password (optional)"), Icons::Lock,
                       m_edit ? from.password.value_or(QString()) : QString(), QStringLiteral("serverPassword"));
    m_password->setObscurable(true);
    m_password->setObscured(true);
    m_password->setToggleTips(QStringLiteral("Show password"), QStringLiteral("Hide password"));
    m_password->edit()->setStyle(m_bullets);
    m_password->edit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The field only asks for the change; the dialog flips between hidden and shown text.
    connect(m_password, &FormField::toggleRequested, this, [this]() { m_password->setObscured(!m_password->obscured()); });
    layout->addStretch(1);

    // Enter in any of the text fields acts like the confirm button.
    for (FormField *f : {m_name, m_host, m_port, m_path, m_user, m_password})
        connect(f, &FormField::returnPressed, this, &ServerDialog::submit);
    // Tab follows the form from top to bottom, with the scheme picker between name and host. Each
    // call places its second widget after its first, so the calls must stay in this order.
    setTabOrder(m_name->edit(), m_scheme);
    setTabOrder(m_scheme, m_host->edit());
    setTabOrder(m_host->edit(), m_port->edit());
    setTabOrder(m_port->edit(), m_path->edit());
    setTabOrder(m_path->edit(), m_user->edit());
    setTabOrder(m_user->edit(), m_password->edit());
    // Focus given to the dialog's content lands in the name field.
    setFocusProxy(m_name->edit());
}

ServerDialog::~ServerDialog() = default;

QString ServerDialog::title() const
{
    return isEdit() ? QStringLiteral("Edit server") : QStringLiteral("Add media server");
}

QString ServerDialog::confirmText() const { return isEdit() ? QStringLiteral("Save") : QStringLiteral("Add"); }

QString ServerDialog::scheme() const
{
    const QString chosen = m_scheme->currentData().toString();
    return chosen.isEmpty() ? QStringLiteral("smb") : chosen;
}

// Builds a fresh record in which only the id comes from the edited server; the other values set
// here come from the fields. The host is the one required entry, and one made of spaces counts as
// blank.
std::optional<RemoteServer> ServerDialog::record() const
{
    const QString host = m_host->text().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    RemoteServer server;
    server.scheme = scheme();
    bool ok = false;
    // Blank text or a number too large for int leaves ok false, and 70000 parses but fails the
    // range check; both give the default port.
    const int port = m_port->text().trimmed().toInt(&ok);
    server.port = ok && port >= 1 && port <= 65535 ? port : RemoteServer::defaultPort(server.scheme);
    QString path = m_path->text().trimmed();
    // The base path begins with a slash: "Music" becomes "/Music" and a blank field becomes "/".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    server.basePath = path;
    // Editing keeps the id, so the result still stands for the same server. Without a clock
    // function the system time is used, multiplied by 1000 to turn milliseconds into microseconds.
    server.id = m_edit ? m_edit->id
                       : RemoteServer::newId(m_nowUs ? m_nowUs() : QDateTime::currentMSecsSinceEpoch() * 1000);
    const QString name = m_name->text().trimmed();
    // A server without a name is listed under its host.
    server.name = name.isEmpty() ? host : name;
    server.host = host;
    const QString user = m_user->text().trimmed();
    // Blank credentials stay unset instead of becoming empty strings, so clearing a field during
    // an edit removes the stored value.
    if (!user.isEmpty())
        server.user = user;
    // Unlike the other fields the password is not trimmed, since spaces can be part of it.
    const QString password = m_password->text();
    if (!password.isEmpty())
        server.password = password;
    return server;
}

void ServerDialog::submit()
{
    const std::optional<RemoteServer> server = record();
    if (server)
        Q_EMIT submitted(*server);
}

void ServerDialog::cancel() { Q_EMIT cancelled(); }

QSize ServerDialog::sizeHint() const
{
    // As tall as the form, so that the dialog scrolls only when the window is short.
    const QSize form = m_form->sizeHint();
    return {kContentWidth, form.height() + 2};
}

void ServerDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The text fields submit through their own Enter; this is Enter on
        // the scheme drop-down.
        if (!qobject_cast<QLineEdit *>(focusWidget()))
            submit();
        // Accepted even when a text field has the focus, so that the key does not travel on to the
        // surrounding dialog and act a second time.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<std::optional<RemoteServer>> ServerDialog::ask(QWidget *context, std::optional<RemoteServer> edit,
                                                         std::function<qint64()> nowUs)
{
    auto *content = new ServerDialog(std::move(edit), std::move(nowUs));
    content->setMinimumHeight(120);
    ModalDialog::Options options;
    options.title = content->title();
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::fg;
    options.contentWidth = kContentWidth;
    // The order matters: the code below addresses Cancel as action 0 and confirm as action 1.
    // Cancel carries a null value, which is how the end of this function tells it from a confirmed
    // close.
    QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Cancel"), QVariant(), false, QColor(), ClmColors::fg),
        ModalDialog::Action(content->confirmText(), true, true, ClmColors::accent, ClmColors::onAccent())};
    QPointer<ModalDialog> dialog = ModalDialog::open(context, content, options, actions);
    // The options hold the colours of the moment, so a palette change has to push them into the
    // open dialog again. The guarded pointer covers a dialog that is already gone.
    Restyle::follow(dialog, [dialog]() {
        if (!dialog)
            return;
        dialog->setTitleColor(ClmColors::fg);
        dialog->setActionColors(0, QColor(), ClmColors::fg);
        dialog->setActionColors(1, ClmColors::accent, ClmColors::onAccent());
    });
    // Shared between this coroutine and the submitted handler, so it stays valid whichever of the
    // two goes first.
    auto result = std::make_shared<std::optional<RemoteServer>>();
    // The confirm button submits; with a blank host the dialog stays open.
    if (auto *confirm = qobject_cast<QPushButton *>(dialog->actionButton(1))) {
        // Removes the dialog's own reaction to the click. Otherwise confirm could close the dialog
        // before submit() has checked the host.
        QObject::disconnect(confirm, &QPushButton::clicked, dialog, nullptr);
        QObject::connect(confirm, &QPushButton::clicked, content, &ServerDialog::submit);
        // Continues the form's tab order from the password to Cancel and then to confirm.
        QWidget::setTabOrder(content->passwordField()->edit(), dialog->actionButton(0));
        QWidget::setTabOrder(dialog->actionButton(0), confirm);
    }
    QObject::connect(content, &ServerDialog::submitted, dialog, [dialog, result](const RemoteServer &server) {
        // A second submit, such as Enter pressed twice, must not replace the result once the
        // dialog is closing.
        if (!dialog || !dialog->isOpen())
            return;
        *result = server;
        // The result is stored before this call because closing lets the waiting coroutine go on
        // and read it.
        dialog->close(true);
    });
    QObject::connect(content, &ServerDialog::cancelled, dialog, [dialog]() {
        if (dialog)
            dialog->close();
    });
    content->nameField()->edit()->setFocus(Qt::OtherFocusReason);
    const QVariant closedWith = co_await dialog->result();
    // A null value means that the dialog closed without a submitted server.
    if (closedWith.isNull())
        co_return std::nullopt;
    co_return *result;
}
