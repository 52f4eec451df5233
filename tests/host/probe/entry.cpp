#include "host/host.h"
#include "probe.h"

CORVANE_MODULE_ENTRY(ProbeMain)
