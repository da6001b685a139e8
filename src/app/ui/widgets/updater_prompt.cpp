/*
 * Starts an update check once the prompt widget is first shown, and opens a dialog when the shared
 * UpdaterState reports an update. UpdaterPrompt watches that state and opens at most one dialog in
 * its lifetime. UpdateDialog watches the same state on its own and refills all its texts from it
 * in rebuild(). The force flag acts in both: the prompt sets whether the dialog can be dismissed,
 * and the dialog hides its Later and Skip buttons.
 */
#include "ui/widgets/updater_prompt.h"

#include "l10n/app_strings.h"
#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "state/updater_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/player_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kContentWidth = 440;
constexpr int kNotesMaxHeight = 180;
constexpr int kIconSize = 26;

// Looked up anew on each rebuild, so a language change is picked up; without a locale state a
// default AppStrings is used.
AppStrings strings()
{
    if (auto *locale = scopedState<LocaleState>("Reading the UI language of the update dialog"))
        return locale->s();
    return AppStrings();
}

// The parent may be null, as for the release notes, whose label gets its parent from the scroll
// area.
PlainLabel *textLabel(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}
} // namespace

UpdaterPrompt::UpdaterPrompt(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UpdaterPrompt"));
    // It only opens the dialog: the shell beneath stays visible and usable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

UpdaterPrompt::~UpdaterPrompt()
{
    // Cuts the link before the members go, so a change signalled during teardown cannot reach
    // maybePrompt() on a half-destroyed object.
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
}

ModalDialog *UpdaterPrompt::dialog() const { return m_dialog; }

void UpdaterPrompt::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, for instance after being hidden; the flag limits the check
    // to the first.
    if (m_started)
        return;
    m_started = true;
    // The check starts once the window has drawn its first frame.
    QTimer::singleShot(0, this, [this]() { start(); });
}

// Called from a zero-delay timer bound to this object, so it does not run if the prompt is
// destroyed first. The callback is registered before check() is started, so that a change
// signalled early still leads to maybePrompt().
void UpdaterPrompt::start()
{
    m_updater = watchedState<UpdaterState>(this, [this]() { maybePrompt(); }, "Looking up the update check");
    if (m_updater)
        fireAndForget(m_updater->check());
}

// Runs on changes of the updater state, so it must cope with being called repeatedly, both before
// and after the dialog has opened.
void UpdaterPrompt::maybePrompt()
{
    if (!m_updater)
        return;
    // Comes before the early return below, because a dialog that is already open must still follow
    // a later change of the force flag.
    if (m_dialog)
        m_dialog->setDismissible(!m_updater->force);
    // m_dialogShown is not reset when the dialog closes. After the user picks Later, further state
    // changes end here instead of bringing the dialog back.
    if (!m_updater->hasUpdate || m_dialogShown)
        return;
    // Set before open(), so a state change arriving while the dialog is being built cannot open a
    // second one.
    m_dialogShown = true;
    m_dialog = UpdateDialog::open(this, m_updater);
}

// Creates the content without a parent and hands it to ModalDialog. A null updater gives a dialog
// that can be dismissed. Focus is set only after opening, when the Install button is part of the
// dialog.
ModalDialog *UpdateDialog::open(QWidget *context, UpdaterState *updater)
{
    auto *content = new UpdateDialog(updater);
    ModalDialog::Options options;
    options.background = ClmColors::elevated;
    options.contentWidth = kContentWidth;
    options.dismissible = !(updater && updater->force);
    ModalDialog *dialog = ModalDialog::open(context, content, options);
    content->m_install->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// Builds the widget tree once and leaves texts, fonts, colours and visibility to rebuild(). The
// closing call to rebuild() therefore needs every widget created above it.
UpdateDialog::UpdateDialog(UpdaterState *updater, QWidget *parent) : QWidget(parent), m_updater(updater)
{
    setObjectName(QStringLiteral("UpdateDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_title = textLabel(this);
    m_title->setObjectName(QStringLiteral("updateTitle"));
    m_title->setWordWrap(true);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 1);
    column->addLayout(header);

    auto *versions = new QHBoxLayout();
    versions->setSpacing(0);
    m_currentKey = textLabel(this);
    m_currentValue = textLabel(this);
    m_currentValue->setObjectName(QStringLiteral("currentVersion"));
    m_latestKey = textLabel(this);
    m_latestValue = textLabel(this);
    m_latestValue->setObjectName(QStringLiteral("latestVersion"));
    versions->addWidget(m_currentKey);
    versions->addWidget(m_currentValue);
    versions->addSpacing(16);
    versions->addWidget(m_latestKey);
    versions->addWidget(m_latestValue);
    versions->addStretch(1);
    column->addLayout(versions);

    m_size = textLabel(this);
    m_size->setObjectName(QStringLiteral("updateSize"));
    column->addWidget(m_size);

    // Long release notes scroll inside the dialog.
    m_notesArea = new QScrollArea(this);
    m_notesArea->setFrameShape(QFrame::NoFrame);
    m_notesArea->setWidgetResizable(true);
    m_notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_notesArea->setFocusPolicy(Qt::NoFocus);
    m_notesArea->viewport()->setAutoFillBackground(false);
    // Made without a parent because QScrollArea::setWidget() below reparents the label and takes
    // ownership of it.
    m_notes = textLabel(nullptr);
    m_notes->setObjectName(QStringLiteral("updateNotes"));
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notesArea->setWidget(m_notes);
    // The notes lie on the dialog's own surface (setWidget turned filling on).
    m_notes->setAutoFillBackground(false);
    m_notesArea->setAutoFillBackground(false);
    m_notesArea->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(m_notesArea);

    m_error = textLabel(this);
    m_error->setObjectName(QStringLiteral("updateError"));
    m_error->setMaxLines(3);
    column->addWidget(m_error);

    auto *actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_later = new ClmButton(this);
    m_later->setObjectName(QStringLiteral("updateLater"));
    m_skip = new ClmButton(this);
    m_skip->setObjectName(QStringLiteral("updateSkip"));
    m_install = new ClmButton(this);
    m_install->setObjectName(QStringLiteral("updateInstall"));
    for (ClmButton *button : {m_later, m_skip, m_install}) {
        button->setPadding(12);
        actions->addWidget(button);
    }
    // Spare height goes above the buttons, not between the lines of text.
    column->addStretch(1);
    column->addSpacing(4);
    column->addLayout(actions);
    // Keyboard order follows the visual order: Later, Skip, Install.
    setTabOrder(m_later, m_skip);
    setTabOrder(m_skip, m_install);

    connect(m_later, &QAbstractButton::clicked, this, [this]() { closeDialog(); });
    // Skip differs from Later in that the choice is passed to the updater state before the dialog
    // closes.
    connect(m_skip, &QAbstractButton::clicked, this, [this]() {
        if (m_updater)
            m_updater->rememberSkip();
        closeDialog();
    });
    // Install only opens the download page; the dialog stays.
    connect(m_install, &QAbstractButton::clicked, this, [this]() {
        if (m_updater)
            m_updater->install();
    });
    // Separate from the prompt's own subscription: this one refreshes the contents, for example
    // when an error appears after Install was pressed. Having this widget as context ends the
    // connection along with it.
    if (m_updater)
        connect(m_updater, &Observable::changed, this, [this]() { rebuild(); });
    Restyle::follow(this, [this]() { rebuild(); });
    rebuild();
}

// The enclosing dialog is looked up at the time of the call, since the content does not store it;
// outside a dialog nothing happens.
void UpdateDialog::closeDialog()
{
    if (ModalDialog *dialog = ModalDialog::of(this))
        dialog->close();
}

// Refills everything from the current state and can run any number of times, for state changes as
// well as language and palette changes. A null updater gives empty values and counts as not
// forced.
void UpdateDialog::rebuild()
{
    const AppStrings s = strings();
    const QString latest = m_updater ? m_updater->latest : QString();
    const QString current = m_updater ? m_updater->current : QString();
    const bool forced = m_updater && m_updater->force;

    const qreal dpr = devicePixelRatioF();
    m_icon->setPixmap(Icons::pixmap(Icons::SystemUpdate, ClmColors::accent, kIconSize, dpr));
    // The "v" is added here, so a latest value of 2.1.0 ends the title with " · v2.1.0".
    m_title->setText(s.t(QStringLiteral("updater.title")) + QStringLiteral(" · v") + latest);
    m_title->setFont(PlayerStyle::display(20, m_title->text()));
    PlayerStyle::setInk(m_title, ClmColors::fg);

    const QColor muted = ClmColors::mutedInk();
    m_currentKey->setText(s.t(QStringLiteral("updater.current")) + QStringLiteral(": "));
    m_currentKey->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_currentKey, muted);
    m_currentValue->setText(QStringLiteral("v") + current);
    m_currentValue->setFont(PlayerStyle::font(14, QFont::DemiBold));
    PlayerStyle::setInk(m_currentValue, ClmColors::fg);
    m_latestKey->setText(s.t(QStringLiteral("updater.latest")) + QStringLiteral(": "));
    m_latestKey->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_latestKey, muted);
    m_latestValue->setText(QStringLiteral("v") + latest);
    m_latestValue->setFont(PlayerStyle::font(14, QFont::Bold));
    // The accent is matched against the elevated colour, which open() sets as the dialog's
    // background; the two have to change together.
    PlayerStyle::setInk(m_latestValue, ClmColors::legible(ClmColors::accent, ClmColors::elevated, ClmColors::kLargeRatio));

    const QString size = m_updater ? m_updater->size : QString();
    m_size->setText(size);
    m_size->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_size, muted);
    // A hidden label takes no room in the column, so an unknown size leaves no blank line.
    m_size->setVisible(!size.isEmpty());

    const QString notes = m_updater ? m_updater->notes : QString();
    m_notes->setText(notes);
    m_notes->setFont(PlayerStyle::font(14));
    PlayerStyle::setInk(m_notes, ClmColors::fg);
    m_notesArea->setVisible(!notes.isEmpty());
    // Wrapped height depends on the width, so the notes are measured at 436 px, just under the
    // content width. This needs the text and font set above.
    const int notesHeight = notes.isEmpty() ? 0 : m_notes->heightForWidth(kContentWidth - 4);
    // Notes measuring 100 px get an area of 102 px, while 300 px is capped at 180 px and scrolls.
    m_notesArea->setFixedHeight(qBound(0, notesHeight + 2, kNotesMaxHeight));
    // The bar is allowed only when the text exceeds the cap: 178 + 2 = 180 still fits, 179 + 2 =
    // 181 does not.
    m_notesArea->setVerticalScrollBarPolicy(notesHeight + 2 > kNotesMaxHeight ? Qt::ScrollBarAsNeeded
                                                                             : Qt::ScrollBarAlwaysOff);

    // The optional itself decides whether the line is shown, so it disappears again once the state
    // holds no error.
    const std::optional<QString> error = m_updater ? m_updater->error : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_error, ClmColors::legible(FormField::errorColor(), ClmColors::elevated));
    m_error->setVisible(error.has_value());

    const QFont buttonFont = PlayerStyle::font(14, QFont::DemiBold);
    m_later->setText(s.t(QStringLiteral("updater.later")));
    m_skip->setText(s.t(QStringLiteral("updater.skip")));
    m_install->setText(s.t(QStringLiteral("updater.install")));
    // A forced update leaves Install as the only button. Visibility is set on each rebuild, so
    // both buttons return if the flag is cleared.
    for (ClmButton *button : {m_later, m_skip}) {
        button->setTextFont(buttonFont);
        button->setColor(ClmColors::fg);
        button->setVisible(!forced);
    }
    m_install->setTextFont(buttonFont);
    m_install->setFill(ClmColors::accent);
    m_install->setColor(ClmColors::onAccent());

    // The panel takes the new height of the texts.
    if (ModalDialog *dialog = ModalDialog::of(this))
        dialog->setTitle(QString());
}
