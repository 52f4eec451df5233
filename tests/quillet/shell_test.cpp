// Quillet as a Unix user meets it: --help and --version, "--" before absolute list paths, the
// umask on the lists, UTF-8 lists, and the error text of a drive without its DOSDRIVE_X.
#include <iconv.h>
#include <sys/stat.h>

#include "tests/quillet/quillet_fixture.h"

namespace quillet_test {
namespace {

// Code page 437 text as glibc's iconv turns it into UTF-8.
std::string IconvCp437ToUtf8(const std::string& cp437) {
  iconv_t cd = ::iconv_open("UTF-8", "CP437");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP437 converter";
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = cp437, out(cp437.size() * 3 + 16, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const std::size_t rc = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
  ::iconv_close(cd);
  EXPECT_NE(rc, static_cast<std::size_t>(-1));
  out.resize(out.size() - outLeft);
  return out;
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// One area with one new file and a header, so that a run leaves both lists.
class Shell : public QuilletTest {
 protected:
  void SetUp() override {
    board.Source("l.bbs", "NEW.ZIP A new file\n");
    Make(Area("Area", "C:\\BBS\\L.BBS", "C:\\BBS\\"),
         "text C:\\BBS\\L.BBS l.bbs\nfile C:\\BBS\\NEW.ZIP 100 today\n");
  }
};

TEST_F(Shell, HelpAndVersionGoToStandardOutputWithExitCode0) {
  const std::string version = "Quillet v1.0 (Corvane Tools) " CORVANE_VERSION "\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outStart;  // what standard output begins with
    bool errEmpty;
  } cases[] = {
      {{"--help"}, 0, "Quillet v1.0; Files List Generator for Corvane v2.0\n", true},
      {{"-n", "7", "--help", "-x"}, 0, "Quillet v1.0; Files", true},  // stops at --help
      {{"--version"}, 0, version, true},
      {{"-?"}, 1, "", false},  // the usage text stays on standard error
      {{"--helpme"}, 1, "", false},  // not a long option: '-' is an invalid option character
  };
  for (const Case& c : cases) {
    board.Write("C/BBS/ALLFILES.LST", "earlier");
    RunResult r = Run(c.args);
    const std::string label = c.args.front() + " " + c.args.back();
    EXPECT_EQ(r.exitCode, c.exitCode) << label;
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << label;
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "") << label;
    }
    EXPECT_EQ(r.err.empty(), c.errEmpty) << label << ": " << r.err;
    EXPECT_EQ(List(), "earlier") << label;  // nothing touched
  }
  RunResult help = Run({"--help"});
  EXPECT_NE(help.out.find("  --utf8 "), std::string::npos);
  EXPECT_NE(help.out.find("  --  "), std::string::npos);
  EXPECT_EQ(Run({"--version"}).out, version);
  EXPECT_EQ(Run({"--helpme"}).err.substr(0, 45), "Quillet: Invalid command line argument - '-'\n");
}

// After "--" every argument is a list, also one that begins with "/" or "-": an absolute host
// path can be given.
TEST_F(Shell, DoubleDashEndsTheOptionsSoThatListsMayBeAbsolutePaths) {
  const std::string all = board.Root() + "/out/ALL.LST";
  testsupport::WriteHostFile(board.Root() + "/out/keep", "");
  RunResult r = Run({"-s", "20", "--", all, "-n"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(testsupport::ReadHostFile(all).value_or("").find("NEW.ZIP"), std::string::npos);
  EXPECT_TRUE(board.Exists("C/BBS/-n"));  // "-n" after "--" names the new-files list
  EXPECT_FALSE(board.Exists("C/BBS/ALLFILES.LST"));

  // Without "--" the same path is an option, as the "/" switch rule says.
  r = Run({all});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, 45), "Quillet: Invalid command line argument - '" + all.substr(1, 1) + "'\n");
}

// The lists come out as the umask says, like any Unix program's files.
TEST_F(Shell, ListsHonourTheUmask) {
  const mode_t saved = ::umask(0);
  for (const mode_t mask : {022, 027, 077}) {
    ::umask(mask);
    board.Write("C/BBS/x", "");
    ::unlink(board.Host("C/BBS/ALLFILES.LST").c_str());
    ::unlink(board.Host("C/BBS/NEWFILES.LST").c_str());
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* list : {"C/BBS/ALLFILES.LST", "C/BBS/NEWFILES.LST"}) {
      struct stat st {};
      ASSERT_EQ(::stat(board.Host(list).c_str(), &st), 0) << list;
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << list << " umask " << std::oct << mask;
    }
  }
  ::umask(saved);
}

// --utf8 writes the lists that iconv -f CP437 -t UTF-8 makes of the code page 437 lists, with
// LF line ends: every byte from 0x80 up, in the header, the area's name and title line, the
// entries and the text lines.
TEST_F(QuilletTest, Utf8ListsAreTheIconvOfTheCp437Lists) {
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  std::string low;  // control bytes that a listing line can carry (not CR, LF, Ctrl-Z or NUL)
  for (int c = 0x01; c < 0x20; ++c)
    if (c != '\r' && c != '\n' && c != 0x1A) low += static_cast<char>(c);
  board.Source("l.bbs", "NEW.ZIP Caf\x82 \x9B" + high.substr(0, 64) + "\n" +
                            " text " + high.substr(64) + low + "\x7F\n"
                            "OLD.ZIP \xC9\xCD\xBB box\n");
  // "%.0s" takes the start time and shows nothing of it, so that both runs' headers match.
  board.Source("q.hdr", "\xDB\xDB Files %.0s\xAE%s\xAF\n\n");
  Make(Area("\x8E\x99 area \xE1", "C:\\BBS\\L.BBS", "C:\\BBS\\") +
           Area("Second", "C:\\BBS\\L.BBS", "C:\\BBS\\"),
       "text C:\\BBS\\L.BBS l.bbs\ntext C:\\BBS\\Q.HDR q.hdr\n"
       "file C:\\BBS\\NEW.ZIP 100 today\nfile C:\\BBS\\OLD.ZIP 5000 1994-01-05\n");

  RunResult cp437 = Run({"-hQ.HDR", "A.LST", "N.LST"});
  RunResult utf8 = Run({"--utf8", "-hQ.HDR", "UA.LST", "UN.LST"});
  ASSERT_EQ(cp437.exitCode, 0) << cp437.err;
  ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(utf8.out, cp437.out);
  for (const auto& [cpName, utfName] : {std::pair{"A.LST", "UA.LST"}, std::pair{"N.LST", "UN.LST"}}) {
    const std::string cpList = List(cpName);
    const std::string utfList = List(utfName);
    ASSERT_NE(cpList.find("NEW.ZIP"), std::string::npos) << cpName;
    EXPECT_NE(cpList.find("\r\n"), std::string::npos) << cpName;  // the default stays DOS text
    EXPECT_EQ(utfList.find('\r'), std::string::npos) << utfName;
    EXPECT_EQ(utfList, WithoutCarriageReturns(IconvCp437ToUtf8(cpList))) << utfName;
  }
  // The header's blocks and guillemets, the title line's rule (U+2500) in UTF-8.
  EXPECT_EQ(List("UA.LST").substr(0, 29), "\u2588\u2588 Files \u00ABNon-CDROM\u00BB\n\n\n");
  EXPECT_NE(List("UA.LST").find("\u2500[ \u00C4\u00D6 area \u00DF ]\u2500-\u2500"), std::string::npos);
}

// An unmapped drive says which setting is missing, for a listing and for a list.
TEST_F(QuilletTest, UnmappedDriveNamesItsMissingSetting) {
  Make(Area("Far", "E:\\L.BBS", "E:\\"));
  RunResult r = Run({}, {{"DOSDRIVE_E", std::nullopt}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kProcessing) + "0001: Far");
  EXPECT_EQ(r.err, " (skipped)\n  Can't access list 'E:\\L.BBS' drive E: is not mapped (set DOSDRIVE_E)\n");

  r = Run({"E:\\ALL.LST"}, {{"DOSDRIVE_E", std::nullopt}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Quillet: Fatal error creating E:\\ALL.LST - drive E: is not mapped (set DOSDRIVE_E)\n");
}

}  // namespace
}  // namespace quillet_test
