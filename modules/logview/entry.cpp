#include "host/host.h"
#include "logview.h"

CORVANE_MODULE_ENTRY(LogviewMain)
