// TALVEN: a message written off line, uploaded as a text file and posted into a message area.
#pragma once

// argv[0] is the module's own path, argv[1] the message-area number. Always returns
// host::kModuleEnded; every failure is reported to the caller and, where it concerns the sysop,
// in the activity log.
int TalvenMain(int argc, char** argv);
