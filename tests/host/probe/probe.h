// PROBE: a module built only for the tests. It prints its run count and arguments, and by its
// first argument stays loaded (STAY), installs a hot-key handler and ends (HANDLER), starts a
// command through menu function 60 (RUN ...), starts itself (SELF) or prints host variables (USER).
#pragma once

int ProbeMain(int argc, char** argv);
