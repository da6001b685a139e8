/*
 * Answers requests for files and folders through a replaceable provider. current() hands out the
 * installed override or one shared dialog-based object, whose coroutines open a QFileDialog and
 * stay suspended until it finishes or is destroyed.
 */
#include "ui/kit/file_pickers.h"

#include "platform/completer.h"

#include <QFileDialog>
#include <QPointer>

namespace {
FilePickers *g_override = nullptr;

// Opens `dialog` (non-modal to the event loop) and completes with its chosen
// paths, or with none when it is cancelled or goes away.
QCoro::Task<QStringList> runDialog(QFileDialog *dialog)
{
    Completer<QStringList> done;
    QPointer<QFileDialog> guard(dialog);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, guard](int result) mutable {
        done.complete(result == QDialog::Accepted && guard ? guard->selectedFiles() : QStringList());
        // Deleted later because the dialog is still emitting finished at this point.
        if (guard)
            guard->deleteLater();
    });
    // Covers a dialog destroyed together with its parent window before it finished. It also runs
    // after a normal finish, once the deferred delete happens.
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(QStringList()); });
    dialog->open();
    co_return co_await done.task();
}

class DialogPickers : public FilePickers {
public:
    QCoro::Task<QStringList> pickFiles(QWidget *context, QStringList extensions) override
    {
        auto *dialog = new QFileDialog(context ? context->window() : nullptr);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        if (!extensions.isEmpty())
            dialog->setNameFilter(nameFilter(extensions));
        co_return co_await runDialog(dialog);
    }

    QCoro::Task<QString> pickFolder(QWidget *context) override
    {
        auto *dialog = new QFileDialog(context ? context->window() : nullptr);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        const QStringList picked = co_await runDialog(dialog);
        // value(0) gives an empty string for the empty list of a cancelled dialog, where first()
        // would need an element.
        co_return picked.value(0);
    }
};
} // namespace

FilePickers::~FilePickers() = default;

FilePickers &FilePickers::current()
{
    static DialogPickers dialogs;
    return g_override ? *g_override : dialogs;
}

void FilePickers::setOverride(FilePickers *pickers) { g_override = pickers; }

QString FilePickers::nameFilter(const QStringList &extensions)
{
    QStringList globs;
    globs.reserve(extensions.size());
    for (const QString &ext : extensions)
        globs << QStringLiteral("*.") + ext;
    return QStringLiteral("Media (%1)").arg(globs.join(QLatin1Char(' ')));
}
