/*
 * Passes HostProbeMain to the module entry macro and does nothing else.
 */
#include "host/host.h"
#include "hostprobe.h"

CORVANE_MODULE_ENTRY(HostProbeMain)
