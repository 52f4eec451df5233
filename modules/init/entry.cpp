#include "host/host.h"
#include "init.h"

CORVANE_MODULE_ENTRY(InitMain)
