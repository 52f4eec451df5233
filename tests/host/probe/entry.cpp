/*
 * Makes ProbeMain the module entry of the probe's shared object.
 */
#include "host/host.h"
#include "tests/host/probe/probe.h"

CORVANE_MODULE_ENTRY(ProbeMain)
