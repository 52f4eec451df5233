/*
 * Gives the host's entry macro PagerMain as this module's main function.
 */
#include "host/host.h"
#include "modules/pager/pager.h"

CORVANE_MODULE_ENTRY(PagerMain)
