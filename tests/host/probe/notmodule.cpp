// A shared object that loads but is no module: it has no module entry.
extern "C" int SomethingElse() { return 7; }
