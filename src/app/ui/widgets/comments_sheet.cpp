#include "ui/widgets/comments_sheet.h"

QCoro::Task<> showCommentsSheet(QWidget *, QString, qint64) { co_return; }
