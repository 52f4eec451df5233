/*
 * Names GastrellMain as this module's entry through the host's macro.
 */
#include "host/host.h"
#include "modules/chat/gastrell/gastrell.h"

CORVANE_MODULE_ENTRY(GastrellMain)
