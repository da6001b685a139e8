#include "ui/listening/listening_parts.h"

void ListeningParts::install()
{
}
