// One table of dialogue cases run against both hosts: the scripted host the module tests use and
// the stand-in host callers meet. Each case types its keys, calls the services and compares the
// answer and both screens, so the two hosts cannot drift apart again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "hostkit/screen.h"
#include "hosts/bbshost/line/connection.h"
#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/line/terminal.h"
#include "scripted_host.h"
#include "tests/support/board/temp_dir.h"

namespace {

// Keys in typing order: 0 to 255 plain keys, anything above an extended (hot) key.
using Keys = std::vector<std::uint16_t>;

// The cast keeps bytes from 0x80 up as plain keys. Where char is signed, 0xE9 would otherwise
// widen to 0xFFE9 and count as an extended key.
Keys Typed(std::string_view text) {
  Keys keys;
  for (const char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

// Takes a by value, so the left operand of the caller stays as it was while the copy grows.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the scripted host ----------------------------------------------------------------------

class ScriptedDriver {
 public:
  host::HostServices& services() { return host_; }
  void Type(const Keys& keys) {
    for (const std::uint16_t key : keys) {
      // Plain keys are typed by the caller here, but at the sysop's console in StandInDriver, so a
      // case can't depend on which side a key came from. Hot keys belong to the sysop in both.
      if (key > 0xFF) {
        host_.Sysop().HotKey(key);
      } else {
        host_.Caller().Key(key);
      }
    }
  }
  void SetScreenLength(std::uint16_t lines) { host_.User().SetScreenLength(lines); }
  hostkit::Screen Local() const { return host_.Local(); }
  hostkit::Screen Remote() const { return host_.Remote(); }
  // What the script did not fit: keys missing or left over.
  std::string Leftover() const { return host_.Problems(); }

 private:
  scripted::Host host_;
};

// ---- the stand-in host between two scripted terminals ---------------------------------------

// Either side: the caller's side takes a Connection; its input ends when its keys run out.
class ScriptedTerminal final : public bbshost::Connection {
 public:
  // Collects the output from the start of the session; Draw needs all of it, since later sequences
  // build on earlier ones.
  void Send(std::string_view bytes) override { sent += bytes; }
  void Flush() override {}
  // Ignores its argument and never waits. An empty queue reports Ended at once, so a case with too
  // few keys finishes instead of hanging.
  bbshost::KeyEvent ReadKey(int) override {
    if (keys.empty()) return {bbshost::KeyStatus::Ended, {}};
    const bbshost::Key key = keys.front();
    keys.pop_front();
    return {bbshost::KeyStatus::Key, key};
  }
  // Stays true even after the keys have run out: the end of input is not a lost line.
  bool connected() const override { return true; }
  void HangUp() override {}
  std::string sent;
  std::deque<bbshost::Key> keys;
};

// The renderer's ANSI output drawn into the screen model: SGR colours, cursor position, clear
// screen and clear to end of line; UTF-8 text back in code page 437.
hostkit::Screen Draw(std::string_view ansi) {
  // The two orders swap red with blue and yellow with cyan: SGR 31, red, has index 1 and becomes
  // PC colour 4.
  static constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to PC order
  hostkit::Screen screen;
  // Lives outside the loop because one SGR sequence may change the foreground and leave the
  // background of an earlier one.
  std::uint8_t attribute = hostkit::kDefaultAttribute;
  std::size_t i = 0;
  while (i < ansi.size()) {
    if (ansi[i] == '\x1b' && i + 1 < ansi.size() && ansi[i + 1] == '[') {
      // Looks for the final byte of the sequence, which lies between 0x40 and 0x7E; what stands
      // before it are the parameters.
      std::size_t end = i + 2;
      while (end < ansi.size() && (ansi[end] < 0x40 || ansi[end] > 0x7E)) ++end;
      // A sequence cut off at the end of the output is dropped, and drawing stops there.
      if (end == ansi.size()) break;
      // Starts with one zero, so a sequence without parameters reads as 0: ESC[m resets the
      // colours. ESC[0;93m gives 0 and 93.
      std::vector<int> numbers{0};
      for (std::size_t p = i + 2; p < end; ++p) {
        if (ansi[p] == ';') {
          numbers.push_back(0);
        } else {
          // Counts on digits and semicolons alone among the parameters; a private sequence with
          // '?' does not fit this arithmetic.
          numbers.back() = numbers.back() * 10 + (ansi[p] - '0');
        }
      }
      switch (ansi[end]) {
        case 'm':
          // The numbers take effect from left to right, so in "0;5;93" the reset comes first and
          // can't undo the blink bit or the colour.
          for (const int n : numbers) {
            if (n == 0) attribute = hostkit::kDefaultAttribute;
            if (n == 5) attribute |= 0x80;
            // Replaces the low four bits whole, which also takes away the bright bit of an earlier
            // 90 to 97.
            if (n >= 30 && n <= 37)
              attribute = static_cast<std::uint8_t>((attribute & 0xF0) | kPcColour[n - 30]);
            // Bright colours add 0x08: 93 has index 3, which maps to 6, so the low half becomes
            // 0x0E.
            if (n >= 90 && n <= 97)
              attribute = static_cast<std::uint8_t>((attribute & 0xF0) | 0x08 | kPcColour[n - 90]);
            // The mask 0x8F keeps blink and foreground. The shift binds tighter than the or, so
            // only the colour moves into bits 4 to 6: 44 gives 0x10.
            if (n >= 40 && n <= 47)
              attribute = static_cast<std::uint8_t>((attribute & 0x8F) | kPcColour[n - 40] << 4);
          }
          screen.SetAttribute(attribute);
          break;
        // ANSI names the row first, GotoXY the column: ESC[3;10H becomes GotoXY(10, 3). A missing
        // column counts as 1.
        case 'H': screen.GotoXY(numbers.size() > 1 ? numbers[1] : 1, numbers[0]); break;
        // Clears the whole screen whatever the parameter says, so partial clears are not told
        // apart.
        case 'J': screen.Clear(); break;
        case 'K': screen.ClearEol(); break;
        default: break;
      }
      i = end + 1;
      continue;
    }
    // The lead byte gives the length of a UTF-8 character: 0xE2, which begins the line-drawing
    // characters, means three bytes. ASCII and control bytes keep length 1, so CR, LF and
    // backspace reach the screen as they are.
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(ansi[i]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    const auto cp437 = dos::Utf8ToCp437(ansi.substr(i, length));
    // A character without a code page 437 form is skipped and leaves the cursor where it is.
    if (cp437) screen.Write(*cp437);
    i += length;
  }
  return screen;
}

class StandInDriver {
 public:
  StandInDriver() {
    // Fills in the settings' paths from the temporary directory; this has to come before the host
    // is built with them.
    bbshost::ResolvePaths(settings_, dir_);
    host_ = std::make_unique<bbshost::StandInHost>(fs_, settings_, dir_, local_);
    host_->AttachRemote(&remote_);
  }
  ~StandInDriver() {
    // Ends the host first, while the terminals, settings and file system it was built with still
    // exist.
    host_.reset();
  }
  // The host was handed the address of remote_ inside this object, so a driver must not be copied
  // or moved.
  StandInDriver(const StandInDriver&) = delete;
  StandInDriver& operator=(const StandInDriver&) = delete;

  host::HostServices& services() { return *host_; }
  // Keys come from the sysop's console: plain keys as bytes through the console's key decoder,
  // hot keys as the console's extended keys.
  void Type(const Keys& keys) {
    // One decoder serves the whole call, because a key may take more than one byte: the CR LF case
    // must come out as a single Enter.
    bbshost::KeyDecoder decoder;
    std::vector<bbshost::Key> decoded;
    for (const std::uint16_t key : keys) {
      if (key > 0xFF) {
        // Hot keys skip the decoder but join the same list, so they keep their place ahead of the
        // plain keys typed after them.
        decoded.push_back({key, true});
      } else {
        decoder.Feed(static_cast<std::uint8_t>(key), decoded);
      }
    }
    // Tells the decoder that no more bytes follow; a last Esc could otherwise be the start of a
    // longer key sequence.
    decoder.Flush(decoded);
    local_.keys.insert(local_.keys.end(), decoded.begin(), decoded.end());
  }
  void SetScreenLength(std::uint16_t lines) {
    // Writes through a view into the host's own current user record, so the new length needs no
    // further call.
    host::UserView(*host_->data().CurrentUser).SetScreenLength(lines);
  }
  hostkit::Screen Local() const { return Draw(local_.sent); }
  hostkit::Screen Remote() const { return Draw(remote_.sent); }
  std::string Leftover() const {
    // Only the console's queue is counted, since Type puts no keys into the remote terminal.
    return local_.keys.empty() ? "" : std::to_string(local_.keys.size()) + " keys left\n";
  }

 private:
  // The order of these members matters: dir_ is initialized from temp_, and host_ comes after
  // everything it is built with.
  testsupport::TempDir temp_{"hostkit-dialogue"};
  std::string dir_ = temp_.Path();
  dos::FileSystem fs_;
  bbshost::BoardSettings settings_;
  ScriptedTerminal local_;
  ScriptedTerminal remote_;
  std::unique_ptr<bbshost::StandInHost> host_;
};

// ---- the cases ------------------------------------------------------------------------------

// What the hot-key handlers saw, in order.
std::string handlerTrace;

// Returns 1 for any key, so a key that reaches this handler is taken and not passed on.
int OlderHandler(std::uint16_t) {
  handlerTrace += "old ";
  return 1;
}

int NewerHandler(std::uint16_t code) {
  handlerTrace += "new ";
  return code == host::kKeyAltC ? 1 : 0;  // passes every other key on
}

std::string Line(host::HostServices& host, std::size_t maximum, int mode) {
  return host.InputLine(maximum, mode);
}

// Makes a one-character string of the key, so that a key can be compared with the answer like any
// other text; Esc becomes "\x1b".
std::string KeyFrom(host::HostServices& host, std::string_view set) {
  return std::string(1, static_cast<char>(host.WaitKeyFrom(set)));
}

// One dialogue with what it must give. run sees the services interface alone, so the same function
// serves both hosts. The rows of the table are filled by position, so a new field belongs at the
// end with a default, or existing rows would shift.
struct DialogueCase {
  const char* name;
  Keys keys;
  std::function<std::string(host::HostServices&)> run;
  std::string answer;
  std::string screen;          // both screens, as Screen::Text gives them
  // Turns off the check for leftover problems, because the scripted host also reports a read that
  // found no key.
  bool endsInput = false;      // the keys run out on purpose
  // One line more than a page holds: 3 gives pages of two lines, 4 pages of three.
  std::uint16_t screenLength = 24;
  // 0 means no colour check; it can't be mistaken for a real column, as those count from 1.
  int colourColumn = 0;        // when set: the attribute at (colourColumn, colourRow) ...
  int colourRow = 1;
  std::uint8_t colour = 0;     // ... on both screens
};

// Built on the first call and kept, so the runs for both hosts read the same table.
const std::vector<DialogueCase>& Cases() {
  using H = host::HostServices;
  static const std::vector<DialogueCase> cases = {
      {"text line", Typed("Hi there\r"), [](H& h) { return Line(h, 20, host::kInputText); },
       "Hi there", "Hi there"},
      {"name line: no leading or doubled blanks, capitals", Typed(" ann  lee\r"),
       [](H& h) { return Line(h, 20, host::kInputName); }, "Ann Lee", "Ann Lee"},
      {"number line: digits only", Typed("1a2-3 \r"),
       [](H& h) { return Line(h, 20, host::kInputNumber); }, "123", "123"},
      {"backspace takes back one character, none on an empty line", Typed("\bab\b\bcd\b\r"),
       [](H& h) { return Line(h, 20, host::kInputText); }, "c", "c"},
      {"DEL is Backspace, as terminals send it", Typed("ab\x7F\r"),
       [](H& h) { return Line(h, 20, host::kInputText); }, "a", "a"},
      {"CR LF and a lone LF are each one Enter", Typed("a\r\nb\n"),
       [](H& h) {
         // If the LF after the CR counted as an Enter of its own, the second line would come back
         // empty and the answer would be "a|".
         const std::string first = Line(h, 20, host::kInputText);
         return first + "|" + Line(h, 20, host::kInputText);
       },
       "a|b", "ab"},
      {"keys beyond the maximum are dropped", Typed("abcdef\bxy\r"),
       [](H& h) { return Line(h, 4, host::kInputText); }, "abcx", "abcx"},
      {"Esc and other control keys are no part of a line", Typed("a\x1b\x01" "b\r"),
       [](H& h) { return Line(h, 20, host::kInputText); }, "ab", "ab"},
      {"the end of input ends a line with what was typed", Typed("ab"),
       [](H& h) { return Line(h, 20, host::kInputText); }, "ab", "ab", true},

      {"WaitKeyFrom skips other keys and gives the set's case", Typed("xe"),
       [](H& h) { return KeyFrom(h, "SE\x1b"); }, "E", ""},
      {"WaitKeyFrom takes Esc", Typed("\x1b"), [](H& h) { return KeyFrom(h, "SE\x1b"); },
       "\x1b", ""},
      {"WaitKeyFrom at the end of input: Esc when the set has it", {},
       [](H& h) { return KeyFrom(h, "se\x1b"); }, "\x1b", "", true},
      {"WaitKeyFrom at the end of input: else the set's first key", Typed("q"),
       [](H& h) { return KeyFrom(h, "se"); }, "s", "", true},

      {"AskYesNo: Enter takes the default yes", Typed("\r"),
       [](H& h) { return std::to_string(h.AskYesNo(true)); }, "1", " [Y/n]? Yes"},
      {"AskYesNo: Enter takes the default no", Typed("\r"),
       [](H& h) { return std::to_string(h.AskYesNo(false)); }, "0", " [y/N]? No"},
      {"AskYesNo: other keys are ignored, either case answers", Typed("qn"),
       [](H& h) { return std::to_string(h.AskYesNo(true)); }, "0", " [Y/n]? No"},
      {"AskYesNo: the end of input takes the default", {},
       [](H& h) { return std::to_string(h.AskYesNo(false)); }, "0", " [y/N]? No", true},

      {"More asks at a full page, erases itself and gives back the module's colour", Typed("y"),
       [](H& h) {
         // Set before the prompt, which draws in colours of its own; the b written afterwards at
         // column 1 of row 2 must again have 0x0E.
         h.SetColour(0x0E);
         h.Write("a\n");
         h.StartPage();
         const bool first = h.MorePrompt();   // one line of two
         const bool second = h.MorePrompt();  // the page is full: asks
         h.Write("b");
         return std::to_string(first) + std::to_string(second);
       },
       "11", "a\nb", false, 3, 1, 2, 0x0E},
      {"More: N stops, and a new page counts afresh", Typed("n"),
       [](H& h) {
         h.StartPage();
         std::string answers;
         // Calls on even after a stop: two lines pass, and the third fills the page and takes the
         // n, giving "110". After StartPage the next call returns 1 with no key left to read.
         for (int i = 0; i < 3; ++i) answers += std::to_string(h.MorePrompt());
         h.StartPage();
         answers += std::to_string(h.MorePrompt());
         return answers;
       },
       "1101", "", false, 4},

      {"a TAB waits for Enter, ignoring other keys", Typed("ab\r"),
       [](H& h) {
         // The pause leaves no mark on the screen, so "two" follows "one" directly. That a and b
         // were swallowed shows in the check for leftover keys.
         h.Write("one\ttwo");
         return std::string();
       },
       "", "onetwo"},
      {"a TAB pause passes at the end of input", {},
       [](H& h) {
         h.Write("one\ttwo");
         return std::string();
       },
       "", "onetwo", true},

      {"hot keys go to the newest handler first; one that returns 0 passes the key on",
       Keys{host::kKeyAlt9, host::kKeyAltC} + Typed("x"),
       [](H& h) {
         // The trace is a global and this case runs once for each host, so the first run's entries
         // must go.
         handlerTrace.clear();
         h.InstallHandler(host::kHandlerSysopHotKey, OlderHandler);
         h.InstallHandler(host::kHandlerSysopHotKey, NewerHandler);
         // Handlers run inside this call. Alt-9 goes to the newer one, which returns 0, then to
         // the older; Alt-C stops at the newer; x alone is returned. Keeping the key in a variable
         // makes sure the trace is complete before it is read.
         const int key = h.ReadKey();
         return handlerTrace + static_cast<char>(key);
       },
       "new old new x", ""},
  };
  return cases;
}

template <typename HostDriver>
class DialogueConformance : public ::testing::Test {};

using Hosts = ::testing::Types<ScriptedDriver, StandInDriver>;
// Creates the test below once for each driver, so a failure names the host that differs.
TYPED_TEST_SUITE(DialogueConformance, Hosts);

TYPED_TEST(DialogueConformance, EveryCaseAnswersAndDrawsAlike) {
  for (const DialogueCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new driver for each case, so that keys, handlers, colours and screen contents can't carry
    // over to the next.
    TypeParam driver;
    driver.SetScreenLength(c.screenLength);
    // All keys are queued before the dialogue begins, because run makes its calls in one go and
    // nothing can be typed in between.
    driver.Type(c.keys);
    EXPECT_EQ(c.run(driver.services()), c.answer);
    // Taken after run has returned: the drivers give a picture of the output so far, not a live
    // screen.
    const hostkit::Screen local = driver.Local();
    const hostkit::Screen remote = driver.Remote();
    EXPECT_EQ(local.Text(), c.screen);
    EXPECT_EQ(remote.Text(), c.screen);
    if (c.colourColumn > 0) {
      EXPECT_EQ(local.At(c.colourColumn, c.colourRow).attribute, c.colour);
      EXPECT_EQ(remote.At(c.colourColumn, c.colourRow).attribute, c.colour);
    }
    // Leftover keys would mean that the host stopped reading too early, even if answer and screens
    // match.
    if (!c.endsInput) {
      EXPECT_EQ(driver.Leftover(), "");
    }
  }
}

}  // namespace
