/*
 * Names InitMain as the function the host's module entry macro binds.
 */
#include "host/host.h"
#include "modules/init/init.h"

CORVANE_MODULE_ENTRY(InitMain)
