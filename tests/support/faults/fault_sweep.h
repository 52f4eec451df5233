// A sweep of file faults: each fault of a list made to hit the first, the second, ... call of its
// kind on the files a test names, one run each, until a run no longer reaches that call. The
// check after each run says what must hold whether the fault was reached or not; with a
// record file, KeptRecordsStand is the usual one after a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/faults/fault_injector.h"

namespace testsupport {

struct FileFault {
  FileCall call;
  int error;  // 0: a short write of 100 bytes
};

// For each fault of `faults` and N from 1: `arrange()` without faults (the files as the run
// starts), `run()` with the fault at the N-th such call on the files whose names hold `files`,
// then `check(reached, fault)`, reached false once the run made fewer such calls than N (it went as
// without the fault; the sweep goes on to the next fault). The number of runs the fault reached.
template <typename Arrange, typename Run, typename Check>
int SweepFileFaults(std::string_view files, std::span<const FileFault> faults, Arrange arrange,
                    Run run, Check check) {
  int reached = 0;
  for (const FileFault& f : faults) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call " + std::to_string(static_cast<int>(f.call)) + ", error " +
                   std::to_string(f.error) + ", n " + std::to_string(nth));
      arrange();
      bool hit = false;
      {
        FaultInjector injector;
        injector.OnlyFiles(std::string(files));
        if (f.error != 0) injector.Fail(f.call, nth, f.error);
        else injector.Short(f.call, nth, 100);
        run();
        hit = injector.Count(f.call) >= nth;
      }
      check(hit, f);
      if (!hit) break;
      ++reached;
    }
  }
  return reached;
}

// `after` holds whole records of `recordSize` bytes, and every record of `kept` (records one
// after another) stands among them: a failure part of the way lost none, though some may stand
// twice.
inline ::testing::AssertionResult KeptRecordsStand(std::string_view after, std::string_view kept,
                                                   std::size_t recordSize = 200) {
  if (after.size() % recordSize != 0)
    return ::testing::AssertionFailure() << after.size() << " bytes are no whole records";
  std::set<std::string_view> present;
  for (std::size_t at = 0; at < after.size(); at += recordSize)
    present.insert(after.substr(at, recordSize));
  for (std::size_t at = 0; at + recordSize <= kept.size(); at += recordSize)
    if (present.count(kept.substr(at, recordSize)) == 0)
      return ::testing::AssertionFailure() << "kept record " << at / recordSize << " lost";
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
