// HOSTPROBE: a module built only for the stand-in host's tests. By its first argument it
//   (none)  draws colours, cursor moves and a code page 437 frame, asks for a name (mode 1), a
//           number (mode 3) and a yes/no answer, keeps the name in its INI file, reads the
//           Greeting key back and logs what it got;
//   POST    writes MSGTMP in the work directory and posts it locally (area 1) and as netmail
//           (area 3), printing both results;
//   STAY    installs a sysop hot-key handler and stays loaded;
//   USER    raises the caller's level by 5 and keeps it (HostUpdateUser), prints the time left;
//   PAGE    prints 40 numbered lines through the more prompt;
//   KEYS    takes two keys of "Aq\r" and one more key, prints them, starts an upload (menu 33);
//   DRAW    clears the screen, writes a top line, then rewrites row 12 4000 times (more than
//           100 KiB of output), writes row 20 and waits for a key;
//   PAUSE   prints a text with a pause (TAB) in it;
//   ABORT   crashes (abort), EXIT ends the whole process (exit 3): a module gone wrong.
#pragma once

int HostProbeMain(int argc, char** argv);
