/*
 * Defines the shared button counters, value-initialised before any pass reads them.
 */
#include "app/input.h"

ButtonCounters buttonCounters{};
PlayerButtons playerButtons[2]{};
