/*
 * The chosen rate lives in one shared value: the slider and the chips write it through `choose`,
 * and `show` redraws every control from it, so they cannot disagree. `choose` also sends each rate
 * to the player straight away, which is why closing the dialog has nothing left to apply except
 * for "Reset". The coroutine builds the content first and then suspends until the modal dialog
 * ends.
 */
#include "ui/player/speed_dialog.h"

#include "platform/fire_and_forget.h"
#include "state/player_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QGridLayout>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

QString playbackRateText(double rate) { return QString::number(rate, 'f', 2) + QStringLiteral("×"); }

QCoro::Task<> showCloudSpeed(QWidget *context, PlayerState *player)
{
    // The player may go away while the dialog is open, so each use tests this pointer first.
    QPointer<PlayerState> guard(player);
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("speedDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *value = new PlainLabel(content);
    value->setObjectName(QStringLiteral("speedValue"));
    value->setFont(PlayerStyle::font(22, QFont::Bold));
    layout->addWidget(value);
    auto *slider = new QSlider(Qt::Horizontal, content);
    slider->setObjectName(QStringLiteral("speedSlider"));
    slider->setRange(1, 8); // steps of 0.25 from 0.25 to 2.0
    slider->setPageStep(1);
    layout->addSpacing(8);
    layout->addWidget(slider);
    layout->addSpacing(6);
    auto *chips = new QGridLayout();
    chips->setHorizontalSpacing(8);
    chips->setVerticalSpacing(4);
    const QList<double> choices{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    QList<ClmButton *> chipButtons;
    for (int i = 0; i < choices.size(); ++i) {
        auto *chip = new ClmButton(content);
        chip->setObjectName(QStringLiteral("speedChip-%1").arg(playbackRateText(choices[i])));
        chip->setText(playbackRateText(choices[i]));
        chip->setTextFont(PlayerStyle::font(12, QFont::DemiBold));
        chip->setPadding(7);
        // Four chips to a row: index 5 (1.75×) lands in row 1, column 1.
        chips->addWidget(chip, i / 4, i % 4);
        chipButtons.append(chip);
    }
    layout->addLayout(chips);

    // Shared, because the lambdas below are copied into several connections and all the copies
    // must see the same rate.
    auto state = std::make_shared<double>(guard ? guard->rate() : 1.0);
    auto show = [value, slider, chipButtons, choices, state]() {
        // Colours are read each time: the dialog follows the palette.
        PlayerStyle::setInk(value, ClmColors::accent);
        const QString sliderStyle =
            QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
                           "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                           "QSlider::handle:horizontal{background:%2;width:16px;height:16px;margin:-6px 0;border-radius:8px;}")
                .arg(Painting::withAlpha(ClmColors::muted, 0.35).name(QColor::HexArgb), ClmColors::accent.name());
        // Setting a style sheet makes Qt polish the widget again, so it is done only when the
        // colours differ.
        if (slider->styleSheet() != sliderStyle)
            slider->setStyleSheet(sliderStyle);
        value->setText(playbackRateText(*state));
        // Without the block, setValue() would come back through valueChanged into `choose` and
        // replace the rate by the slider's rounded one. A rate of 1.1 gives 1.1 / 0.25 = 4.4,
        // rounded to 4, and merely opening the dialog would set the player to 1.0.
        const QSignalBlocker block(slider);
        // A rate outside the slider's range puts the handle at the nearer end, while the label
        // still shows the real rate: 3.0 gives 12, clamped to 8.
        slider->setValue(qBound(1, int(std::lround(*state / 0.25)), 8));
        for (int i = 0; i < chipButtons.size(); ++i) {
            // Compared with a tolerance, as these are doubles. A rate that has no chip, such as
            // 0.25, leaves all of them unselected.
            const bool selected = std::abs(choices[i] - *state) < 1e-9;
            chipButtons[i]->setFill(selected ? Painting::withAlpha(ClmColors::accent, 0.22) : Painting::withAlpha(ClmColors::muted, 0.12));
            chipButtons[i]->setColor(selected ? ClmColors::accent : ClmColors::fg);
        }
    };
    // The controls change before the player is asked and do not wait for it.
    auto choose = [state, show, guard](double rate) {
        *state = rate;
        show();
        if (guard)
            fireAndForget(guard->setPlaybackRate(rate));
    };
    QObject::connect(slider, &QSlider::valueChanged, content, [choose](int v) { choose(v * 0.25); });
    for (int i = 0; i < chipButtons.size(); ++i)
        QObject::connect(chipButtons[i], &QAbstractButton::clicked, content, [choose, rate = choices[i]]() { choose(rate); });
    show();
    Restyle::follow(content, show);

    ModalDialog::Options options;
    options.title = QStringLiteral("Playback speed");
    options.background = ClmColors::elevated;
    options.titleColor = ClmColors::elevated.lightness() < 128 ? QColor(Qt::white) : ClmColors::fg;
    options.contentWidth = 320;
    QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Reset"), QStringLiteral("reset"), false, {}, ClmColors::accent),
        ModalDialog::Action(QStringLiteral("Done"), QStringLiteral("done"), true, ClmColors::accent, ClmColors::accentInk),
    };
    const QVariant result = co_await ModalDialog::showModal(context, content, options, actions);
    // Tested again, since the player may have been destroyed during the wait above.
    if (result.toString() == QLatin1String("reset") && guard)
        co_await guard->setPlaybackRate(1.0);
}
