#include "ui/widgets/share_sheet.h"

QCoro::Task<> showTrackShareSheet(QWidget *, Track) { co_return; }
