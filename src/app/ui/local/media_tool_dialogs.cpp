/*
 * Asks the user for one value through a question sheet and converts the answer for the caller.
 * Each question is a coroutine that yields no value when it is dismissed, which keeps a cancel
 * apart from an answer. The conversion of typed seconds is a plain function that needs no widget.
 */
#include "ui/local/media_tool_dialogs.h"

#include "ui/widgets/question_sheets.h"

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
// About 292,000 years in milliseconds: far beyond any video, far inside qint64.
constexpr double kMaxMs = 9.0e15;




} // namespace

QCoro::Task<std::optional<QString>> askChoice(QWidget *context, QString title, QStringList options, QString current)
{
    // A single option leaves nothing to ask, so it is returned at once, even when it differs from
    // `current`.
    if (options.size() == 1)
        co_return options.first();
    // The index is -1 when `current` is not among the options.
    QCoro::Task<std::optional<int>> choosing = QuestionSheets::choose(context, title, options, int(options.indexOf(current)));
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!chosen)
        co_return std::nullopt;
    co_return options.at(*chosen);
}

QCoro::Task<std::optional<qint64>> askMilliseconds(QWidget *context)
{
    if (!context)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking = QuestionSheets::askText(
        context, {QStringLiteral("Capture at time (seconds)"), QStringLiteral("captureTimeField"), QStringLiteral("0"), QString(),
                  QString(), QStringLiteral("Cancel"), QStringLiteral("Capture"), 320});
    const std::optional<QString> text = co_await std::move(asking);
    if (!text)
        co_return std::nullopt;
    // Unreadable text counts as 0 and not as a cancel.
    co_return millisecondsFromSecondsText(*text);
}

QCoro::Task<std::optional<QString>> askUrl(QWidget *context)
{
    if (!context)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking =
        QuestionSheets::askText(context, {QStringLiteral("Download from the web"), QStringLiteral("downloadUrlField"), QString(),
                                          QStringLiteral("https://… (video / audio page)"), QString(), QStringLiteral("Cancel"),
                                          QStringLiteral("Download"), 420});
    const std::optional<QString> text = co_await std::move(asking);
    if (!text)
        co_return std::nullopt;
    // An answer of nothing but spaces comes back as an empty string, not as a missing value.
    co_return text->trimmed();
}

qint64 millisecondsFromSecondsText(const QString &text)
{
    QLocale c = QLocale::c();
    // With group separators rejected, "1,000" is an error and gives 0 instead of being read as a
    // thousand. The decimal sign is a point in every language.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double seconds = c.toDouble(text.trimmed(), &ok);
    // The parser also accepts "inf" and "nan", which are turned into 0 here.
    if (!ok || !std::isfinite(seconds))
        return 0;
    // Cuts towards zero: "12.5" gives 12500 and "0.0019" gives 1. Negative times stay negative.
    const double ms = std::trunc(seconds * 1000.0);
    // The limit must come before the cast, because converting a double outside the range of qint64
    // is undefined.
    return qint64(qBound(-kMaxMs, ms, kMaxMs));
}

} // namespace MediaToolDialogs
