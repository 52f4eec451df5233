#include "dos/dos.h"
#include "dos/small_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/board/temp_dir.h"
#include "tests/support/faults/fault_injector.h"

namespace fs = std::filesystem;

namespace {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DOSDRIVE_C", root_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("DOSDRIVE_C"); }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  testsupport::TempDir dir_{"dos_test"};
  std::string root_ = dir_.Path();
};

TEST_F(DosTest, DriveLetterAndBackslashesMapWithoutRegardToCase) {
  Write("Bbs/Files/Util/files.bbs", "x");
  dos::FileSystem fsys;
  EXPECT_EQ(*fsys.HostPath("C:\\BBS\\FILES\\UTIL\\FILES.BBS"), root_ + "/Bbs/Files/Util/files.bbs");
  EXPECT_EQ(*fsys.HostPath("c:/bbs/files/util/Files.Bbs"), root_ + "/Bbs/Files/Util/files.bbs");
  // A name that does not exist yet keeps its spelling, so it can be created.
  EXPECT_EQ(*fsys.HostPath("C:\\BBS\\NEW.LST"), root_ + "/Bbs/NEW.LST");
  int error = 0;
  EXPECT_FALSE(fsys.HostPath("Q:\\X", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(fsys.Open("Q:\\X", dos::Access::Read, dos::Share::DenyNone).error(), ENOENT);
}

TEST_F(DosTest, ExactSpellingWinsOverCaseFoldedOne) {
  Write("a/Name.txt", "upper");
  Write("a/name.txt", "lower");
  dos::FileSystem fsys;
  EXPECT_EQ(*fsys.HostPath("C:\\a\\name.txt"), root_ + "/a/name.txt");
  EXPECT_EQ(*fsys.HostPath("C:\\a\\Name.txt"), root_ + "/a/Name.txt");
}

TEST_F(DosTest, EveryNameOfALargeFolderIsFoundAndCaseTwinsInDirectoryOrder) {
  // Enough names that the index grows well past its first size, and three spellings of one name:
  // a folder and two files.
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) Write("big/f" + std::to_string(i) + ".zip", "");
  fs::create_directories(root_ + "/big/mixed.zip");
  Write("big/MIXED.ZIP", "1");
  Write("big/Mixed.Zip", "22");
  std::string firstTwin, firstFile;  // the first spelling of "mixed.zip", the first file of them
  for (const auto& entry : fs::directory_iterator(root_ + "/big")) {
    const std::string name = entry.path().filename().string();
    if (name != "mixed.zip" && name != "MIXED.ZIP" && name != "Mixed.Zip") continue;
    if (firstTwin.empty()) firstTwin = name;
    if (firstFile.empty() && entry.is_regular_file()) firstFile = name;
  }

  dos::FileSystem fsys;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    const auto found = fsys.FindFirstPlainFile("C:\\BIG\\" + name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->name, "f" + std::to_string(i) + ".zip");
  }
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\BIG\\F" + std::to_string(kFiles) + ".ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\BIG\\F1.ZIPX"));
  // An exact spelling wins; a spelling that is none of them takes the first in directory order;
  // the folder's own spelling, not being a file, gives the first of the files.
  EXPECT_EQ(fsys.FindFirstPlainFile("C:\\BIG\\Mixed.Zip")->size, 2u);
  EXPECT_EQ(fsys.FindFirstPlainFile("C:\\BIG\\MIXED.ZIP")->size, 1u);
  EXPECT_EQ(fsys.FindFirstPlainFile("C:\\BIG\\mixed.zip")->name, firstFile);
  EXPECT_EQ(*fsys.HostPath("C:\\BIG\\mIxEd.zIp"), root_ + "/big/" + firstTwin);
  EXPECT_EQ(*fsys.HostPath("C:\\BIG\\mixed.zip"), root_ + "/big/mixed.zip");
  // A plain name in a folder reaches that folder's files only: no separator leads elsewhere.
  Write("big/sub/inner.zip", "3");
  EXPECT_TRUE(fsys.FindPlainFile("C:\\BIG", "F1.ZIP"));
  for (const char* name : {"sub/inner.zip", "SUB\\INNER.ZIP", "sub/../f1.zip", "/etc/hostname"}) {
    EXPECT_FALSE(fsys.FindPlainFile("C:\\BIG", name)) << name;
  }
}

TEST_F(DosTest, PlainFileSearchSkipsDirectoriesHiddenAndSpecialFiles) {
  Write("area/.hidden.zip", "h");
  Write("area/sub.zip/inner", "d");
  Write("area/real.zip", std::string(1500, 'r'));
  ::mkfifo((root_ + "/area/pipe.zip").c_str(), 0600);
  ::chmod((root_ + "/area/real.zip").c_str(), 0444);  // read-only still matches
  struct tm when {};
  when.tm_year = 94; when.tm_mon = 0; when.tm_mday = 5; when.tm_hour = 12;
  utimbuf times{std::mktime(&when), std::mktime(&when)};
  ::utime((root_ + "/area/real.zip").c_str(), &times);

  dos::FileSystem fsys;
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\.HIDDEN.ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\SUB.ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\PIPE.ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\MISSING.ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\NOAREA\\REAL.ZIP"));
  auto found = fsys.FindFirstPlainFile("C:\\AREA\\REAL.ZIP");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "real.zip");
  EXPECT_EQ(found->size, 1500u);
  EXPECT_EQ(found->day, 5);
  EXPECT_EQ(found->month, 1);
  EXPECT_EQ(found->year, 1994);
  auto wild = fsys.FindFirstPlainFile("C:\\AREA\\R?AL.*");
  ASSERT_TRUE(wild);
  EXPECT_EQ(wild->name, "real.zip");
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\*.ARC"));
}

TEST_F(DosTest, SearchesInOneFolderSeeWhatChangedThereAndWhatADroppedListingHeld) {
  Write("area/one.zip", "1");
  Write("other/two.zip", "22");
  Write("plain", "p");
  dos::FileSystem fsys;
  ASSERT_TRUE(fsys.FindFirstPlainFile("C:\\AREA\\ONE.ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\TWO.ZIP"));
  EXPECT_EQ(fsys.FindFirstPlainFile("c:/other/TWO.ZIP")->size, 2u);
  EXPECT_EQ(fsys.FindFirstPlainFile("C:\\Area\\one.zip")->name, "one.zip");
  // A file made through the layer is found at once; one made behind its back after Refresh.
  ASSERT_TRUE(fsys.Create("C:\\AREA\\NEW.ZIP", dos::Share::DenyNone).ok());
  EXPECT_TRUE(fsys.FindFirstPlainFile("C:\\AREA\\NEW.ZIP"));
  Write("area/late.zip", "333");
  fsys.Refresh();
  EXPECT_EQ(fsys.FindFirstPlainFile("C:\\AREA\\LATE.ZIP")->size, 3u);
  ASSERT_TRUE(fsys.Remove("C:\\AREA\\ONE.ZIP"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\ONE.ZIP"));
  // A released folder is read again when it is searched again.
  fsys.Release("C:\\AREA\\");
  Write("area/after.zip", "4444");
  EXPECT_EQ(fsys.FindFirstPlainFile("C:\\AREA\\AFTER.ZIP")->size, 4u);
  // A pattern that ends in separators names its last folder, which is no plain file.
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:\\AREA\\"));
  EXPECT_FALSE(fsys.FindFirstPlainFile("C:"));
  EXPECT_TRUE(fsys.FindFirstPlainFile("C:\\PLAIN\\"));
}

// Dates of one folder's files come from a span of known local days; across clock changes (at
// 02:00, and at midnight in a zone that changes then) each file still gets its own local date.
TEST_F(DosTest, FoldersKeptAboveABoardStillShowFilesMadeThereSinceARefresh) {
  Write("top/Board/users.dat", "u");
  dos::FileSystem fsys;
  fsys.KeepParentsOf("C:\\TOP\\BOARD\\");
  EXPECT_EQ(*fsys.HostPath("C:\\TOP\\BOARD\\USERS.DAT"), root_ + "/top/Board/users.dat");

  // Made behind the layer's back, as another process would: a twin of the board's folder beside
  // it, a file in the board. A name the kept folder had leads on as it stood (the twin is not
  // preferred), and the board's own folder is read again.
  fs::create_directories(root_ + "/top/BOARD");
  Write("top/Board/new.msg", "n");
  fsys.Refresh();
  EXPECT_EQ(*fsys.HostPath("C:\\TOP\\BOARD\\NEW.MSG"), root_ + "/top/Board/new.msg");
  // A name the kept folder lacks has it read again, and the plain-file search looks at it as it
  // is now.
  Write("top/late.txt", "late");
  fsys.Refresh();
  EXPECT_EQ(*fsys.HostPath("C:\\TOP\\LATE.TXT"), root_ + "/top/late.txt");
  Write("top/later.zip", "1234");
  fsys.Refresh();
  const auto later = fsys.FindFirstPlainFile("C:\\TOP\\LATER.ZIP");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->size, 4u);
  EXPECT_EQ(fsys.ReadWholeFile("C:\\TOP\\LATE.TXT").value_or(""), "late");

  // Without the folders kept, a Refresh reads them again and the exact spelling wins.
  dos::FileSystem plain;
  EXPECT_EQ(*plain.HostPath("C:\\TOP\\BOARD\\X"), root_ + "/top/BOARD/X");
}

TEST_F(DosTest, SearchDatesAreLocalDatesAcrossClockChanges) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "AAA3BBB2,M3.5.0/0,M10.5.0/0", "UTC0"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const std::string folder = std::string("zone") + zone[0];
    std::vector<std::time_t> times;
    // 2021-03-27 00:00 UTC to 2021-03-30: every 20 minutes and a second either side of it.
    for (std::time_t t = 1616803200; t < 1617062400; t += 1200)
      for (std::time_t d : {-1, 0, 1}) times.push_back(t + d);
    for (std::size_t i = 0; i < times.size(); ++i) {
      const std::string path = root_ + "/" + folder + "/F" + std::to_string(i);
      Write(folder + "/F" + std::to_string(i), "x");
      utimbuf stamp{times[i], times[i]};
      ASSERT_EQ(::utime(path.c_str(), &stamp), 0);
    }
    dos::FileSystem fsys;
    for (std::size_t i = 0; i < times.size(); ++i) {
      auto found = fsys.FindFirstPlainFile("C:\\" + folder + "\\F" + std::to_string(i));
      ASSERT_TRUE(found);
      std::tm local{};
      ::localtime_r(&times[i], &local);
      EXPECT_EQ(found->day, local.tm_mday) << zone << " at " << times[i];
      EXPECT_EQ(found->month, local.tm_mon + 1) << zone << " at " << times[i];
      EXPECT_EQ(found->year, local.tm_year + 1900) << zone << " at " << times[i];
    }
  }
  if (saved) ::setenv("TZ", savedZone.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(DosTest, TextReaderDropsCarriageReturnsAndStopsAtCtrlZ) {
  Write("t.txt", "one\r\ntwo\rx\nabcdefghij\nlast\x1Ahidden\n");
  dos::FileSystem fsys;
  dos::TextReader text(fsys.Open("C:\\T.TXT", dos::Access::Read, dos::Share::DenyNone));
  ASSERT_TRUE(text.ok());
  // Each read takes at most its limit of characters, like fgets with a buffer one larger.
  struct Read { std::size_t max; const char* line; };
  const Read reads[] = {{80, "one\n"}, {80, "twox\n"}, {4, "abcd"}, {4, "efgh"}, {4, "ij\n"},
                        {80, "last"}};
  std::string line;
  for (const Read& read : reads) {
    ASSERT_TRUE(text.ReadLine(line, read.max));
    EXPECT_EQ(line, read.line);
  }
  EXPECT_FALSE(text.ReadLine(line, 10));
}

TEST_F(DosTest, ExclusiveAndSharedOpensRefuseEachOther) {
  dos::FileSystem fsys;
  dos::File list = fsys.Create("C:\\LIST.LST", dos::Share::Exclusive);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.Write("abc", 3), 3);
  dos::File second = fsys.Create("C:\\list.lst", dos::Share::Exclusive);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.error(), EACCES);
  EXPECT_EQ(list.Length(), 3);  // the refused create truncated nothing
  EXPECT_EQ(fsys.Open("C:\\LIST.LST", dos::Access::Read, dos::Share::DenyNone).error(), EACCES);
  list.Close();
  dos::File shared = fsys.Open("C:\\LIST.LST", dos::Access::Read, dos::Share::DenyNone);
  dos::File shared2 = fsys.Open("C:\\LIST.LST", dos::Access::ReadWrite, dos::Share::DenyNone);
  EXPECT_TRUE(shared.ok() && shared2.ok());
  EXPECT_FALSE(fsys.Open("C:\\LIST.LST", dos::Access::ReadWrite, dos::Share::Exclusive).ok());
  shared.Close();
  shared2.Close();
  dos::File again = fsys.Open("C:\\LIST.LST", dos::Access::ReadWrite, dos::Share::Exclusive);
  EXPECT_TRUE(again.ok());
  EXPECT_TRUE(again.SetLength(1));
  EXPECT_EQ(again.Length(), 1);
  int error = 0;
  again.Close();
  EXPECT_TRUE(fsys.Remove("C:\\List.Lst", &error));
  EXPECT_FALSE(fsys.Remove("C:\\List.Lst", &error));
  EXPECT_EQ(error, ENOENT);
}

// A write the system takes in part goes on with the rest; when the rest fails (the disk is
// full), the write fails with that reason, and a write that moves nothing at all is an error too.
TEST_F(DosTest, ShortWritesGoOnAndAFailureAfterOneIsReported) {
  using testsupport::FileCall;
  struct Case {
    std::size_t firstMoves;
    int secondError;  // 0: the second call goes through
    long result;
    int error;
  } cases[] = {
      {4, 0, 10, 0},
      {4, ENOSPC, -1, ENOSPC},
      {0, 0, -1, EIO},
  };
  for (const Case& c : cases) {
    testsupport::FaultInjector faults;
    faults.Short(FileCall::Write, 1, c.firstMoves);
    if (c.secondError) faults.Fail(FileCall::Write, 2, c.secondError);
    dos::FileSystem fsys;
    dos::File file = fsys.Create("C:\\OUT.TXT", dos::Share::Exclusive);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.Write("0123456789", 10), c.result) << c.firstMoves << " " << c.secondError;
    EXPECT_EQ(file.error(), c.error);
  }
}

TEST_F(DosTest, WholeFilesAreReadAndReplacedThroughDosPaths) {
  Write("BBS/Pager.ini", "old\r\n");
  ::chmod((root_ + "/BBS/Pager.ini").c_str(), 0640);
  fs::create_symlink(root_ + "/BBS/Pager.ini", root_ + "/BBS/LINK.INI");
  dos::FileSystem fsys;
  int error = 0;
  EXPECT_EQ(fsys.ReadWholeFile("C:\\bbs\\PAGER.INI"), "old\r\n");
  EXPECT_FALSE(fsys.ReadWholeFile("C:\\BBS\\NONE.INI", dos::Share::DenyNone, &error));
  EXPECT_EQ(error, ENOENT);

  // Replaced through the link: the file it names gets the text and keeps its permissions.
  ASSERT_TRUE(fsys.ReplaceContents("C:\\BBS\\LINK.INI", "new\r\n", &error));
  EXPECT_TRUE(fs::is_symlink(root_ + "/BBS/LINK.INI"));
  EXPECT_EQ(fsys.ReadWholeFile("C:\\BBS\\PAGER.INI"), "new\r\n");
  EXPECT_EQ(fs::status(root_ + "/BBS/Pager.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Refused while another handle has the file open; made when it does not exist.
  dos::File open = fsys.Open("C:\\BBS\\PAGER.INI", dos::Access::Read, dos::Share::DenyNone);
  EXPECT_FALSE(fsys.ReplaceContents("C:\\BBS\\PAGER.INI", "x", &error));
  EXPECT_EQ(error, EACCES);
  open.Close();
  EXPECT_EQ(fsys.ReadWholeFile("C:\\BBS\\PAGER.INI"), "new\r\n");
  ASSERT_TRUE(fsys.ReplaceContents("C:\\BBS\\FRESH.INI", "made"));
  EXPECT_EQ(fsys.ReadWholeFile("C:\\BBS\\FRESH.INI"), "made");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/BBS"), fs::directory_iterator()), 3);
}

// A small file is read whole up to its limit and refused one byte past it; a missing file and
// one that can't be read (a directory) are told apart.
TEST_F(DosTest, SmallFilesAreReadWholeUpToTheirLimit) {
  Write("BBS/AT.TXT", std::string(16, 'a'));
  Write("BBS/OVER.TXT", std::string(17, 'b'));
  fs::create_directories(root_ + "/BBS/DIR.TXT");
  dos::FileSystem fsys;
  const dos::SmallFile at = dos::ReadSmallFile(fsys, "C:\\BBS\\AT.TXT", 16);
  EXPECT_EQ(at.status, dos::SmallFileStatus::Read);
  EXPECT_EQ(at.bytes, std::string(16, 'a'));
  const dos::SmallFile over = dos::ReadSmallFile(fsys, "C:\\BBS\\OVER.TXT", 16);
  EXPECT_EQ(over.status, dos::SmallFileStatus::TooLarge);
  EXPECT_TRUE(over.bytes.empty());
  EXPECT_EQ(dos::ReadSmallFile(fsys, "C:\\BBS\\NONE.TXT", 16).status,
            dos::SmallFileStatus::Missing);
  EXPECT_EQ(dos::ReadSmallFile(fsys, "C:\\BBS\\DIR.TXT", 16).status,
            dos::SmallFileStatus::Failed);
}

// A file the layer makes gets rw for everyone less the umask, by Create and by a replacement
// that makes the file; a file that exists keeps its own permissions when it is truncated.
TEST_F(DosTest, NewFilesHonourTheUmaskAndExistingOnesKeepTheirMode) {
  auto mode = [&](const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(::stat((root_ + "/" + rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  };
  const mode_t saved = ::umask(0);
  for (const mode_t mask : {022, 077, 002, 0}) {
    ::umask(mask);
    fs::remove_all(root_ + "/out");
    fs::create_directories(root_ + "/out");
    dos::FileSystem fsys;
    dos::File made = fsys.Create("C:\\OUT\\ALLFILES.LST", dos::Share::Exclusive);
    ASSERT_TRUE(made.ok());
    made.Close();
    EXPECT_EQ(mode("out/ALLFILES.LST"), 0666 & ~mask) << std::oct << mask;
    ASSERT_TRUE(fsys.ReplaceContents("C:\\OUT\\USERS.DAT", "u"));
    EXPECT_EQ(mode("out/USERS.DAT"), 0666 & ~mask) << std::oct << mask;

    Write("out/KEPT.LST", "old");
    ::chmod((root_ + "/out/KEPT.LST").c_str(), 0604);
    dos::File again = fsys.Create("C:\\OUT\\KEPT.LST", dos::Share::Exclusive);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.Length(), 0);
    EXPECT_EQ(mode("out/KEPT.LST"), 0604u) << std::oct << mask;
  }
  ::umask(saved);
}

// The error text of a path says when its drive has no DOSDRIVE_X; any other failure, also a
// missing file on a mapped drive, keeps the run-time library's text.
TEST_F(DosTest, ErrorTextNamesTheMissingDriveSetting) {
  ::unsetenv("DOSDRIVE_Q");
  dos::FileSystem fsys;
  const std::string unmapped = "drive Q: is not mapped (set DOSDRIVE_Q)";
  const std::string missing = dos::ErrorText(ENOENT);
  struct Case {
    const char* path;
    int error;
    std::string text;
  } cases[] = {
      {"Q:\\BBS\\FILECFG.COR", ENOENT, unmapped},
      {"q:files.bbs", ENOENT, unmapped},
      {"C:\\BBS\\NONE.COR", ENOENT, missing},  // mapped drive, missing file
      {"Q:\\BBS\\FILECFG.COR", EACCES, dos::ErrorText(EACCES)},
      {"BBS\\NONE.COR", ENOENT, missing},      // no drive at all
      {"1:\\X", ENOENT, missing},              // not a drive letter
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(fsys.Open(c.path, dos::Access::Read, dos::Share::DenyNone).ok()) << c.path;
    EXPECT_EQ(fsys.ErrorTextFor(c.path, c.error), c.text) << c.path;
  }
  // What an open on the unmapped drive fails with is what the text is given.
  const int error = fsys.Open("Q:\\X", dos::Access::Read, dos::Share::DenyNone).error();
  EXPECT_EQ(fsys.ErrorTextFor("Q:\\X", error), unmapped);
  EXPECT_EQ(fsys.UnmappedDrive("q:\\x"), 'Q');
  EXPECT_FALSE(fsys.UnmappedDrive("C:\\X"));
}

// A FIFO (with no other end), a device, a socket and a link loop stand where a regular file is
// expected: every way of opening one is refused at once, with a text a sysop can read, and what
// is there is left as it was. A regression would hang here, so the test runs under an alarm.
TEST_F(DosTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  Write("BBS/keep", "");
  ASSERT_EQ(::mkfifo((root_ + "/BBS/FIFO.INI").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("LOOP2", (root_ + "/BBS/LOOP1").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP1", (root_ + "/BBS/LOOP2").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (root_ + "/BBS/ZERO.LST").c_str()), 0);
  const std::string socketPath = root_ + "/BBS/SOCK";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  ::alarm(20);
  struct Case {
    const char* path;
    int error;
  } cases[] = {
      {"C:\\BBS\\FIFO.INI", dos::kNotRegularFile},
      {"C:\\BBS\\ZERO.LST", dos::kNotRegularFile},
      {"C:\\BBS\\SOCK", dos::kNotRegularFile},
      {"C:\\BBS\\LOOP1", ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    dos::FileSystem fsys;
    for (dos::Access access : {dos::Access::Read, dos::Access::Write, dos::Access::ReadWrite}) {
      EXPECT_EQ(fsys.Open(c.path, access, dos::Share::DenyNone).error(), c.error);
    }
    EXPECT_EQ(fsys.Create(c.path, dos::Share::Exclusive).error(), c.error);
    EXPECT_EQ(fsys.OpenOrMake(c.path, dos::Share::DenyNone).error(), c.error);
    int error = 0;
    EXPECT_FALSE(fsys.ReadWholeFile(c.path, dos::Share::DenyNone, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(fsys.ReplaceContents(c.path, "x", &error));
    EXPECT_EQ(error, c.error);
  }
  ::alarm(0);
  ::close(sock);
  struct stat st {};
  ASSERT_EQ(::lstat((root_ + "/BBS/FIFO.INI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dos::ErrorText(dos::kNotRegularFile), "not a regular file (a FIFO, device or socket)");

  // A regular file opened the same way reads and writes as usual: the open left it blocking.
  dos::FileSystem fsys;
  dos::File made = fsys.OpenOrMake("C:\\BBS\\NEW.DAT", dos::Share::DenyNone);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.Write("abc", 3), 3);
  dos::File again = fsys.OpenOrMake("C:\\BBS\\NEW.DAT", dos::Share::DenyNone);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.Length(), 3);  // never truncated
}

// Range locks are apart from the sharing modes: two shared handles of one process exclude each
// other's overlapping ranges, not other ranges, and a handle open for reading cannot take one.
TEST_F(DosTest, RangeLocksExcludeOverlappingRangesOfOtherHandles) {
  Write("BBS/LOG", "0123456789");
  dos::FileSystem fsys;
  dos::File a = fsys.Open("C:\\BBS\\LOG", dos::Access::ReadWrite, dos::Share::DenyNone);
  dos::File b = fsys.Open("C:\\BBS\\LOG", dos::Access::ReadWrite, dos::Share::DenyNone);
  dos::File reading = fsys.Open("C:\\BBS\\LOG", dos::Access::Read, dos::Share::DenyNone);
  ASSERT_TRUE(a.ok() && b.ok() && reading.ok());
  EXPECT_EQ(a.TryLockRange(0, 100), 0);
  EXPECT_EQ(b.TryLockRange(50, 1), EACCES);
  EXPECT_EQ(b.TryLockRange(100, 1), 0);
  EXPECT_EQ(reading.TryLockRange(200, 1), EBADF);
  char byte = 0;
  EXPECT_EQ(b.ReadAt(0, &byte, 1), 1);  // the lock stops no read
  a.UnlockRange(0, 100);
  EXPECT_EQ(b.TryLockRange(0, 100), 0);
  b.Close();  // closing lets go too
  EXPECT_EQ(a.TryLockRange(0, 0), 0);
}

TEST(Cp437, HighBytesBecomeTheirUnicodeCharacters) {
  EXPECT_EQ(dos::Cp437ToUtf8("a\xC4\x82\xDB"), "a\u2500\u00E9\u2588");
  EXPECT_EQ(dos::Cp437ToUtf8(std::string("\x01\x0C", 2)), std::string("\x01\x0C", 2));
}

}  // namespace
