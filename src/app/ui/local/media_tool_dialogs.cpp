#include "ui/local/media_tool_dialogs.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"

#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace MediaToolDialogs {

namespace {
constexpr int kRowHeight = 44;
// About 292,000 years in milliseconds: far beyond any video, far inside qint64.
constexpr double kMaxMs = 9.0e15;

QString rowStyle(bool current)
{
    const QColor fill = current ? Painting::withAlpha(ClmColors::accent, 0.14) : QColor(Qt::transparent);
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;padding:0 12px;text-align:left;}"
                          "QPushButton:hover{background:%3;}QPushButton:focus{border:1px solid %4;}")
        .arg(fill.name(QColor::HexArgb), (current ? ClmColors::accent : ClmColors::fg).name(),
             Painting::withAlpha(ClmColors::fg, 0.08).name(QColor::HexArgb), ClmColors::accent.name());
}

QString fieldStyle()
{
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:6px;}"
                          "QLineEdit:focus{border:1px solid %4;}")
        .arg(ClmColors::card.name(), ClmColors::fg.name(), ClmColors::border.name(), ClmColors::accent.name());
}

ModalDialog::Options dialogOptions(const QString &title, int width)
{
    ModalDialog::Options options;
    options.title = title;
    options.background = ClmColors::elevated;
    options.contentWidth = width;
    return options;
}

// A dialog with one text field; completes with the field's text when the
// action valued "ok" is chosen.
QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString objectName, QString text,
                                            QString placeholder, QString okText, int width)
{
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(text, content);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(fieldStyle());
    layout->addWidget(field);
    Restyle::follow(field, [field]() { field->setStyleSheet(fieldStyle()); });
    QObject::connect(field, &QLineEdit::returnPressed, content, [field]() { Navigator::popFrom(field, QStringLiteral("ok")); });
    // Read while the field still exists; the dialog deletes it on closing.
    auto typed = std::make_shared<QString>(text);
    QObject::connect(field, &QLineEdit::textChanged, content, [typed](const QString &now) { *typed = now; });
    field->setFocus();

    const QList<ModalDialog::Action> actions{
        ModalDialog::Action(QStringLiteral("Cancel"), QVariant()),
        ModalDialog::Action(okText, QStringLiteral("ok"), true),
    };
    const QVariant result = co_await ModalDialog::showModal(context, content, dialogOptions(title, width), actions);
    if (result.toString() != QLatin1String("ok"))
        co_return std::nullopt;
    co_return *typed;
}
} // namespace

QCoro::Task<std::optional<QString>> askChoice(QWidget *context, QString title, QStringList options, QString current)
{
    if (options.size() == 1)
        co_return options.first();
    if (options.isEmpty() || !context)
        co_return std::nullopt;

    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("choiceSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 8, 20, 16);
    layout->setSpacing(4);
    auto *heading = new PlainLabel(title, content);
    heading->setObjectName(QStringLiteral("choiceTitle"));
    QFont headingFont = Fonts::font(Fonts::text(), 16, QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addSpacing(6);
    QList<QPushButton *> rows;
    for (const QString &option : options) {
        auto *row = new QPushButton(option, content);
        row->setObjectName(QStringLiteral("choiceRow"));
        row->setProperty("option", option);
        row->setProperty("current", option == current);
        row->setFixedHeight(kRowHeight);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        QObject::connect(row, &QPushButton::clicked, content, [row, option]() { Navigator::popFrom(row, option); });
        layout->addWidget(row);
        rows << row;
    }
    layout->addStretch(1);
    auto paint = [heading, rows]() {
        Ink::set(heading, ClmColors::fg);
        for (QPushButton *row : rows) {
            const bool isCurrent = row->property("current").toBool();
            row->setStyleSheet(rowStyle(isCurrent));
            row->setIcon(isCurrent ? Icons::icon(Icons::Check, ClmColors::accent, 20) : QIcon());
        }
    };
    Restyle::follow(content, paint);
    paint();

    BottomSheet::Options sheet;
    sheet.background = ClmColors::elevated;
    const int wanted = 110 + int(options.size()) * (kRowHeight + 4);
    const int windowHeight = context->window() ? qMax(1, context->window()->height()) : 600;
    sheet.heightFactor = qBound(0.2, double(wanted) / windowHeight, 0.9);
    const QVariant chosen = co_await BottomSheet::showModal(context, content, sheet);
    if (chosen.isNull() || !chosen.canConvert<QString>())
        co_return std::nullopt;
    co_return chosen.toString();
}

QCoro::Task<std::optional<qint64>> askMilliseconds(QWidget *context)
{
    if (!context)
        co_return std::nullopt;
    const std::optional<QString> text = co_await askText(context, QStringLiteral("Capture at time (seconds)"),
                                                         QStringLiteral("captureTimeField"), QStringLiteral("0"), QString(),
                                                         QStringLiteral("Capture"), 320);
    if (!text)
        co_return std::nullopt;
    co_return millisecondsFromSecondsText(*text);
}

QCoro::Task<std::optional<QString>> askUrl(QWidget *context)
{
    if (!context)
        co_return std::nullopt;
    const std::optional<QString> text =
        co_await askText(context, QStringLiteral("Download from the web"), QStringLiteral("downloadUrlField"), QString(),
                         QStringLiteral("https://… (video / audio page)"), QStringLiteral("Download"), 420);
    if (!text)
        co_return std::nullopt;
    co_return text->trimmed();
}

qint64 millisecondsFromSecondsText(const QString &text)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double seconds = c.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(seconds))
        return 0;
    const double ms = std::trunc(seconds * 1000.0);
    return qint64(qBound(-kMaxMs, ms, kMaxMs));
}

} // namespace MediaToolDialogs
