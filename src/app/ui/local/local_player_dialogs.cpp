/*
 * Builds the two dialogs and applies what the user chose to the player. Both follow one path: fill
 * a content widget from the player, hand it to ModalDialog::showModal, wait, then act on the
 * returned text. The speed dialog sends each change to the player while it is open, whereas the
 * jump dialog only keeps a target up to date and seeks after it closes. The player is held through
 * a QPointer since it can be destroyed during the wait, and values shared with copied lambdas live
 * in shared pointers.
 */
#include "ui/local/local_player_dialogs.h"

#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/local/local_player_format.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace LocalPlayerFormat;

namespace LocalPlayerDialogs {

namespace {
ModalDialog::Options darkOptions(const QString &title, int width)
{
    ModalDialog::Options options;
    options.title = title;
    options.background = kDialog;
    options.titleColor = Qt::white;
    options.contentWidth = width;
    return options;
}

QString fieldStyle()
{
    // HexArgb keeps the alpha in the colour text; the default name() would drop it and give solid
    // white.
    return QStringLiteral("QLineEdit{background:%1;color:white;border:1px solid %2;border-radius:8px;padding:6px;}"
                          "QLineEdit:focus{border:1px solid %3;}")
        .arg(Painting::withAlpha(Qt::white, 0.06).name(QColor::HexArgb),
             Painting::withAlpha(Qt::white, 0.24).name(QColor::HexArgb), kGold.name());
}

// A labelled time field: the letter over a centred number field.
QLineEdit *timeField(QWidget *parent, QHBoxLayout *row, const QString &letter, const QString &text)
{
    auto *col = new QVBoxLayout();
    auto *label = new PlainLabel(letter, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(label, Painting::withAlpha(Qt::white, 0.54));
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(QStringLiteral("jumpField") + letter);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(PlayerStyle::font(18));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setStyleSheet(fieldStyle());
    col->addWidget(label);
    col->addWidget(field);
    row->addLayout(col);
    return field;
}
} // namespace

QCoro::Task<> showSpeedDialog(QWidget *context, LocalPlayerState *player)
{
    QPointer<LocalPlayerState> guard(player);
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("localSpeedDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *value = new PlainLabel(content);
    value->setObjectName(QStringLiteral("speedValue"));
    value->setFont(PlayerStyle::font(22, QFont::Bold));
    PlayerStyle::setInk(value, kGold);
    layout->addWidget(value);
    auto *slider = new QSlider(Qt::Horizontal, content);
    slider->setObjectName(QStringLiteral("speedSlider"));
    slider->setRange(1, 8); // 0.25 … 2.0 in steps of 0.25
    slider->setPageStep(1);
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:%2;width:16px;height:16px;margin:-6px 0;border-radius:8px;}")
            .arg(Painting::withAlpha(Qt::white, 0.2).name(QColor::HexArgb), kGold.name()));
    layout->addWidget(slider);
    auto *chips = new QGridLayout();
    chips->setHorizontalSpacing(8);
    const QList<double> choices{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    QList<ClmButton *> chipButtons;
    for (int i = 0; i < choices.size(); ++i) {
        auto *chip = new ClmButton(content);
        chip->setObjectName(QStringLiteral("speedChip-") + rateText(choices[i]));
        chip->setText(rateText(choices[i]));
        chip->setTextFont(PlayerStyle::font(12, QFont::DemiBold));
        chip->setPadding(7);
        chip->setCheckable(true);
        chips->addWidget(chip, i / 4, i % 4);
        chipButtons << chip;
    }
    layout->addLayout(chips);

    // show and choose are copied into the connections, so the rate sits behind a shared pointer
    // for the copies to see one value.
    auto state = std::make_shared<double>(guard ? guard->rate() : 1.0);
    auto show = [value, slider, chipButtons, choices, state]() {
        value->setText(rateText(*state));
        // Without the blocker setValue would emit valueChanged and call choose with the rounded
        // rate: 1.1 / 0.25 = 4.4 rounds to step 4, and the player would be set to 1.0 just by
        // opening the dialog.
        const QSignalBlocker block(slider);
        // A rate outside the slider's span rests at its end, such as 3.0, whose step 12 becomes 8.
        slider->setValue(qBound(1, int(std::lround(*state / 0.25)), 8));
        for (int i = 0; i < chipButtons.size(); ++i) {
            // Exact comparison works because multiples of 0.25 have an exact double form; a rate
            // without a chip, such as 0.25 or 1.1, leaves them all unchecked.
            const bool selected = choices[i] == *state;
            chipButtons[i]->setChecked(selected);
            chipButtons[i]->setFill(selected ? kGold : Painting::withAlpha(Qt::white, 0.08));
            chipButtons[i]->setColor(selected ? kInk : QColor(Qt::white));
        }
    };
    // The dialog shows the new rate at once and does not wait for the player; a player that is
    // gone is skipped.
    auto choose = [state, show, guard](double rate) {
        *state = rate;
        show();
        if (guard)
            fireAndForget(guard->setPlaybackRate(rate));
    };
    QObject::connect(slider, &QSlider::valueChanged, content, [choose](int v) { choose(v * 0.25); });
    // A click on the checked chip toggles it off first; choose then calls show, which checks it
    // again.
    for (int i = 0; i < chipButtons.size(); ++i)
        QObject::connect(chipButtons[i], &QAbstractButton::clicked, content, [choose, rate = choices[i]]() { choose(rate); });
    // The first fill goes through show and not choose, so opening the dialog sends no rate to the
    // player.
    show();

    const QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Reset"), QStringLiteral("reset"), false, {}, kGold),
        ModalDialog::Action(QStringLiteral("Done"), QStringLiteral("done"), true, kGold, kInk),
    };
    const QVariant result =
        co_await ModalDialog::showModal(context, content, darkOptions(QStringLiteral("Playback speed"), 320), actions);
    // Other changes were applied while the dialog was open, so only Reset needs work here; guard
    // is tested again because the player may have gone during the wait.
    if (result.toString() == QLatin1String("reset") && guard)
        co_await guard->setPlaybackRate(1.0);
}

QCoro::Task<> showJumpToTime(QWidget *context, LocalPlayerState *player, qint64 durationMs)
{
    QPointer<LocalPlayerState> guard(player);
    const qint64 position = guard ? guard->positionMs() : 0;
    // Whole seconds, with a negative position taken as 0: 3723999 ms gives 3723 s, shown as H 1, M
    // 02 and S 03.
    const qint64 seconds = qMax<qint64>(0, position) / 1000;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };

    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("jumpToTime"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *duration = new PlainLabel(durationMs == 0 ? QStringLiteral("Duration unknown — still probing…")
                                                    : QStringLiteral("Duration ") + fmt(durationMs),
                                    content);
    duration->setObjectName(QStringLiteral("jumpDuration"));
    duration->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(duration, Painting::withAlpha(Qt::white, 0.54));
    layout->addWidget(duration);
    auto *row = new QHBoxLayout();
    QLineEdit *h = timeField(content, row, QStringLiteral("H"), QString::number(seconds / 3600));
    QLineEdit *m = timeField(content, row, QStringLiteral("M"), two((seconds % 3600) / 60));
    QLineEdit *s = timeField(content, row, QStringLiteral("S"), two(seconds % 60));
    layout->addLayout(row);
    auto *freeLabel = new PlainLabel(QStringLiteral("Or type 1:23:45 / 12:30 / 90"), content);
    freeLabel->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(freeLabel, Painting::withAlpha(Qt::white, 0.54));
    layout->addWidget(freeLabel);
    auto *free = new QLineEdit(fmt(position), content);
    free->setObjectName(QStringLiteral("jumpFree"));
    free->setPlaceholderText(QStringLiteral("Or type 1:23:45 / 12:30 / 90"));
    free->setStyleSheet(fieldStyle());
    layout->addWidget(free);
    // Return closes the dialog with the same result as the "Play from here" button, so both end in
    // the seek below.
    QObject::connect(free, &QLineEdit::returnPressed, content, [free]() { Navigator::popFrom(free, QStringLiteral("play")); });

    // The target is read when the dialog closes, while the fields still exist.
    auto target = std::make_shared<std::optional<qint64>>();
    // Each edit recomputes the target, so after the wait it can be used without touching the line
    // edits, which may be gone by then.
    auto read = [target, h, m, s, free]() { *target = jumpTarget(free->text(), h->text(), m->text(), s->text()); };
    QObject::connect(free, &QLineEdit::textChanged, content, read);
    QObject::connect(h, &QLineEdit::textChanged, content, read);
    QObject::connect(m, &QLineEdit::textChanged, content, read);
    QObject::connect(s, &QLineEdit::textChanged, content, read);
    // The fields were filled before the connections were made, so this first read covers closing
    // without an edit.
    read();

    const QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Cancel"), QVariant(), false, {}, Painting::withAlpha(Qt::white, 0.7)),
        ModalDialog::Action(QStringLiteral("Play from here"), QStringLiteral("play"), true, kGold, kInk),
    };
    const QVariant result =
        co_await ModalDialog::showModal(context, content, darkOptions(QStringLiteral("Jump to time"), 340), actions);
    // Cancel carries an empty QVariant and so does not match; when jumpTarget could read no time,
    // the inner optional is empty and the dialog closes without a seek.
    if (result.toString() == QLatin1String("play") && *target && guard)
        co_await guard->seekTo(**target);
}

} // namespace LocalPlayerDialogs
