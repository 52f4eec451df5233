// INIT: hands the lines of its command file to the host, one module command each.
#pragma once

// argv[0] is the module's own path; the command file is that path with ".INI" (IniNameFor).
// Further arguments are ignored. Always returns host::kModuleEnded.
int InitMain(int argc, char** argv);
