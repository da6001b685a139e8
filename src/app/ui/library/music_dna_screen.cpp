#include "ui/library/music_dna_screen.h"

MusicDnaScreen::MusicDnaScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MusicDnaScreen"));
}
