/*
 * Names NewuserMain as the function the host's module entry macro binds.
 */
#include "host/host.h"
#include "modules/newuser/newuser.h"

CORVANE_MODULE_ENTRY(NewuserMain)
