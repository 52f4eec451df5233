// PAGER: pages the sysop within the hours of its INI file, starts a chat when the sysop answers,
// and otherwise offers the caller to leave a message for the sysop.
#pragma once

namespace pager {

// The moment a page is checked against the paging hours: the local weekday (0 = Sunday) and
// hour (0 to 23).
struct PageTime {
  int weekday = 0;
  int hour = 0;
};

using Clock = PageTime (*)();

// The local clock. A clock that cannot be read gives a weekday of -1, which allows no page.
[[nodiscard]] PageTime LocalTime();

// One page, asking `clock` for the time when the paging hours are checked. argv[0] is the
// module's own path (its INI file is that path with ".INI"); further arguments are ignored.
// Always returns host::kModuleEnded.
int RunPage(int argc, char** argv, Clock clock);

}  // namespace pager

// The module's main function: RunPage on the local clock.
int PagerMain(int argc, char** argv);
