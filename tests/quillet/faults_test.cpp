// Quillet when its lists cannot be written: every write, sync and close of a list failing in
// turn, lists that are FIFOs or devices, and sources that are no regular files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "programs/quillet/quillet.h"
#include "quillet_fixture.h"
#include "tests/support/faults/fault_injector.h"
#include "tests/support/faults/fault_sweep.h"

namespace {

using quillet_test::QuilletTest;

struct Outcome {
  int code = -1;
  std::string err;
};

// One run inside the test process, so that the fault injector reaches its files.
class QuilletFaults : public QuilletTest {
 protected:
  void SetUp() override {
    std::string listing;
    for (int i = 0; i < 3000; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "FILE%04d.ZIP Description of file number %d\n", i, i);
      listing += line;
    }
    board.Source("files.bbs", listing);
    Make(quillet_test::Area("Many", "C:\\BBS\\MANY\\FILES.BBS", "C:\\BBS\\MANY\\"),
         "text C:\\BBS\\MANY\\FILES.BBS files.bbs\n");
    for (const auto& e : board.Environment()) {
      if (e.value) ::setenv(e.name.c_str(), e.value->c_str(), 1);
      else ::unsetenv(e.name.c_str());
    }
  }

  void TearDown() override {
    for (const auto& e : board.Environment()) ::unsetenv(e.name.c_str());
  }

  Outcome RunInside(const std::vector<std::string>& args) {
    quillet::RunEnvironment env;
    env.corvane = "C:\\BBS";
    env.programPath = "C:\\BBS\\QUILLET";
    std::FILE* devNull = std::fopen("/dev/null", "w");
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&text, &size);
    env.out = devNull;
    env.err = err;
    Outcome o;
    o.code = quillet::RunQuillet(args, env);
    std::fclose(err);
    std::fclose(devNull);
    o.err.assign(text, size);
    std::free(text);
    return o;
  }

  // DOS paths: an argument that begins with "/" is an option.
  std::string all_ = "C:\\BBS\\ALLFILES.LST";
  std::string new_ = "C:\\BBS\\NEWFILES.LST";
};

// For every N the run reaches: the N-th write, sync or close of a list fails (ENOSPC, EIO) or the
// N-th write is short. The run either ends with exit code 0 and the list a clean run writes, or
// with exit code 2 and a message naming the list and the reason.
TEST_F(QuilletFaults, EveryFailingWriteOrCloseOfAListIsExitCode2NamingTheList) {
  using testsupport::FileCall;
  const Outcome clean = RunInside({all_, new_});
  ASSERT_EQ(clean.code, 0) << clean.err;
  const std::string cleanList = List();
  ASSERT_GT(cleanList.size(), 2u * 64 * 1024);  // written in several pieces

  const testsupport::FileFault faults[] = {{FileCall::Write, ENOSPC}, {FileCall::Write, EIO},
                                           {FileCall::Write, 0},         {FileCall::Sync, EIO},
                                           {FileCall::Close, EIO},       {FileCall::Close, ENOSPC}};
  Outcome o;
  const int runs = testsupport::SweepFileFaults(
      ".LST", faults, [] {}, [&] { o = RunInside({all_, new_}); },
      [&](bool reached, const testsupport::FileFault& f) {
        if (!reached || o.code == 0) {
          EXPECT_EQ(o.code, 0);
          EXPECT_EQ(o.err, "");
          EXPECT_TRUE(List() == cleanList) << "a success with another list";
          return;
        }
        EXPECT_EQ(o.code, 2);
        const std::string why = " - " + dos::ErrorText(f.error) + "\n";
        const bool namesAList = o.err == "Quillet: Fatal error writing " + all_ + why ||
                                o.err == "Quillet: Fatal error writing " + new_ + why;
        EXPECT_TRUE(namesAList) << o.err;
      });
  EXPECT_GT(runs, 6);
  std::printf("%d fault cases run\n", runs);
}

// A list on a full disk: the real system's ENOSPC through a device that always reports it is
// refused as no regular file, before a byte is written; a FIFO as a list is refused the same way
// without waiting for a reader.
TEST_F(QuilletFaults, ListsThatAreFifosOrDevicesAreRefused) {
  ASSERT_EQ(::mkfifo(board.Host("C/BBS/NEWFILES.LST").c_str(), 0600), 0);
  for (const std::string& list : {std::string("\\dev\\full"), new_}) {
    SCOPED_TRACE(list);
    const Outcome o = RunInside({all_, list});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "Quillet: Fatal error creating " + list + " - " +
                         dos::ErrorText(dos::kNotRegularFile) + "\n");
  }
}

// FIFOs as the configuration, a listing and a header, and a device without end as a CD-ROM
// listing: each is refused at once (a regression would hang, so the runs are under an alarm).
TEST_F(QuilletFaults, SourcesThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  const std::string notRegular = dos::ErrorText(dos::kNotRegularFile);
  ::alarm(30);
  ASSERT_EQ(::mkfifo(board.Host("C/BBS/HEADER.FIF").c_str(), 0600), 0);
  ASSERT_EQ(::unlink(board.Host("C/BBS/MANY/FILES.BBS").c_str()), 0);
  ASSERT_EQ(::mkfifo(board.Host("C/BBS/MANY/FILES.BBS").c_str(), 0600), 0);
  Outcome o = RunInside({"-h", "C:\\BBS\\HEADER.FIF", all_, new_});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, " (skipped)\n  Can't access list 'C:\\BBS\\MANY\\FILES.BBS' " + notRegular + "\n");

  Make(quillet_test::Area("Disc", "\\dev\\zero", "C:\\BBS\\DISC\\", 10, 1), "dir C:\\BBS\\DISC\n");
  o = RunInside({"-o", all_, new_});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, " (skipped)\n  Can't access list '\\dev\\zero' " + notRegular + "\n");

  ASSERT_EQ(::unlink(board.Host("C/BBS/FILECFG.COR").c_str()), 0);
  ASSERT_EQ(::mkfifo(board.Host("C/BBS/FILECFG.COR").c_str(), 0600), 0);
  o = RunInside({all_, new_});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Quillet: can't access C:\\BBS\\FILECFG.COR - " + notRegular + "\n");
  ::alarm(0);
}

}  // namespace
