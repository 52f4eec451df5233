/*
 * Names LogviewMain as the function the host's module entry macro binds.
 */
#include "host/host.h"
#include "modules/logview/logview.h"

CORVANE_MODULE_ENTRY(LogviewMain)
