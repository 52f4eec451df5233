/*
 * Hands PlovernMain to the host's macro as the module entry.
 */
#include "host/host.h"
#include "modules/chat/plovern/plovern.h"

CORVANE_MODULE_ENTRY(PlovernMain)
