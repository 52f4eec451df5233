/*
 * Gives the host's entry macro TalvenMain as this module's main function.
 */
#include "host/host.h"
#include "modules/talven/talven.h"

CORVANE_MODULE_ENTRY(TalvenMain)
