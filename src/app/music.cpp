/*
 * Defines the one shared music mix record, value-initialised before use.
 */
#include "app/music.h"

MusicMix musicMix{};
