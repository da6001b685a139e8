#include "ui/widgets/lyrics_poster.h"

QCoro::Task<> showLyricsPoster(QWidget *, Track) { co_return; }
