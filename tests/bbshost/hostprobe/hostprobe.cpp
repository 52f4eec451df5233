/*
 * Exercises the host's module interface from the inside, one branch for each first argument, with
 * fixed texts that tests can look for on the screen and in the log. HostProbeMain compares the
 * argument exactly, capitals included; none or an empty one runs Show, and an unknown word does
 * nothing and ends normally. Post closes its message file before it asks the host to post. HotKey
 * is called by the host after the STAY branch has returned, so that branch alone asks to stay
 * loaded.
 */
#include "hostprobe.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ini_name.h"
#include "host/host.h"
#include "dos/dos.h"

namespace {

int HotKey(std::uint16_t code) {
  // Zero lets the key pass; 1 says it was taken.
  if (code != host::kKeyAltC && code != host::kKeyAlt1) return 0;
  HostPrintf("\x05[hot key %04X]\x07\n", code);
  HostLog(0, "hostprobe: hot key %04X", code);
  return 1;
}

void Show(const std::string& ini) {
  HostPrintf("\x0C\x02Green \x01Red \x11White\x07\n");
  // The high digit is the background and the low one the foreground: 1 is blue, E is yellow.
  HostSetColour(0x1E);
  HostPrintf("Yellow on blue");
  HostSetColour(0x07);
  HostGotoXY(30, 4);
  HostPrintf("\xC9\xCD\xBB at 30,4");
  HostGotoXY(1, 6);
  HostSetColour(0x03);
  HostPrintf("Name: ");
  HostSetColour(0x0F);
  // Room for the 20 characters asked for and the terminating zero; number is sized the same way, 4
  // and one.
  char name[21];
  HostInputLine(name, 20, host::kInputName);
  HostSetColour(0x03);
  HostPrintf("\nNumber: ");
  HostSetColour(0x0F);
  char number[5];
  HostInputLine(number, 4, host::kInputNumber);
  HostSetColour(0x03);
  HostPrintf("\nAgain");
  const bool yes = HostAskYesNo(1);
  HostWriteIni(ini, "LastName", name);
  char greeting[40];
  // Without the key the buffer gets a text of its own, so the line printed below never shows unset
  // bytes.
  if (!HostReadIni(ini, "Greeting", greeting)) std::snprintf(greeting, sizeof greeting, "(none)");
  HostSetColour(0x07);
  HostPrintf("\nGot [%s] [%s] %s, greeting %s\n", name, number, yes ? "yes" : "no", greeting);
  HostLog(0, "hostprobe: name=%s number=%s yes=%d", name, number, yes ? 1 : 0);
}

void Post() {
  const std::string path = std::string(host::Data().WorkPath) + "MSGTMP";
  dos::FileSystem fs;
  {
    // The file is held exclusively, so the inner block must end and let it go before the posts
    // below.
    dos::File file = fs.Create(path, dos::Share::Exclusive);
    // 0x81 and 0x82 are ü and é in code page 437. 0x1A is the DOS end-of-text mark, so the word
    // after it should not reach the message.
    const std::string text = "Hello sysop,\r\nFrom the probe.\r\n\x81" "ber caf\x82\r\n\x1a" "ignored";
    if (!file.ok() || file.Write(text.data(), text.size()) != static_cast<long>(text.size())) {
      HostPrintf("can't write %s\n", path.c_str());
      return;
    }
  }
  const std::string from = host::User().Name();
  const std::string to = host::Config().SysopName();
  const int local = HostPostMessage(from, to, "Probe", host::Config().SysopArea(), true);
  const int net = HostPostNetmail(from, "Far Away", "Probe net", 3, {2, 250, 17, 0}, false, true,
                                  true);
  const int missing = HostPostMessage(from, to, "Nowhere", 99, false);
  HostPrintf("posted %d %d %d\n", local, net, missing);
}

}  // namespace

int HostProbeMain(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  const std::string ini = common::IniNameFor(argc > 0 ? argv[0] : "HOSTPROBE");
  if (what.empty()) {
    Show(ini);
  } else if (what == "POST") {
    Post();
  } else if (what == "STAY") {
    HostInstallHandler(host::kHandlerSysopHotKey, HotKey);
    HostPrintf("handler installed\n");
    // The handler's code lies in this module, so it can be called later only while the module
    // stays in memory.
    return host::kModuleStaysLoaded;
  } else if (what == "USER") {
    auto user = host::User();
    // Every run adds another 5, so a caller at level 20 shows 25 after the first; the sum is an
    // int and is cut back to 16 bits.
    user.SetLevel(static_cast<std::uint16_t>(user.Level() + 5));
    HostUpdateUser();
    HostPrintf("level %u, %d min left, record %u, first name %s\n", user.Level(), HostTimeLeft(),
               host::Data().UserRecordNumber, host::Data().CallerFirstName);
  } else if (what == "PAGE") {
    HostStartPage();
    int shown = 0;
    for (int i = 1; i <= 40; ++i) {
      HostPrintf("line %d\n", i);
      ++shown;
      if (!HostMorePrompt()) break;
    }
    HostLog(0, "hostprobe: %d lines shown", shown);
  } else if (what == "KEYS") {
    // Two statements keep the keys in the order typed; as arguments of one call they could be read
    // in either order.
    const int first = HostWaitKeyFrom("Aq\r");
    const int second = HostWaitKeyFrom("Aq\r");
    const int key = HostReadKey();
    HostPrintf("keys %02X %02X %02X remote %d\n", first, second, key, HostLastKeyRemote() ? 1 : 0);
    HostSuspendTimer();
    HostRestartTimer();
    HostPrintf("upload %d, %d min left\n", HostMenuFunction(33, "/D /F=X /L=Y"), HostTimeLeft());
  } else if (what == "DRAW") {
    // A full screen drawn once at the top, then far more output than any buffer of it keeps,
    // all on one row further down.
    HostPrintf("\x0C\x06" "DRAW top line\x07");
    for (int i = 1; i <= 4000; ++i) {
      HostGotoXY(1, 12);
      // The colour changes on every pass, and the number never gets shorter, so no old digits are
      // left behind and the row ends as "counter 4000".
      HostPrintf("%scounter %d", i % 2 == 0 ? "\x02" : "\x05", i);
    }
    HostGotoXY(1, 20);
    HostPrintf("\x03" "drawn, press a key\x07");
    (void)HostReadKey();
    HostPrintf("\n");
  } else if (what == "ROWS") {
    // The screen length as the module sees it, again after every key, until Q.
    for (;;) {
      HostPrintf("rows %u\n", host::User().ScreenLength());
      const int key = HostReadKey();
      // Ended input reads as ESC, so the loop also stops when the caller is gone.
      if (key == 'q' || key == 'Q' || key == host::kKeyEsc) break;
    }
  } else if (what == "BLOCKS") {
    // Block and box characters in colour: two rows of full blocks in each of the 15 colours,
    // half blocks on blue, a double-lined box.
    HostPrintf("\x0C");
    for (int row = 0; row < 2; ++row) {
      // Colour 0 would be black on black. Five blocks in 15 colours make 75 columns, which fit an
      // 80-column row.
      for (int colour = 1; colour <= 15; ++colour) {
        HostSetColour(static_cast<std::uint8_t>(colour));
        HostPrintf("\xDB\xDB\xDB\xDB\xDB");
      }
      HostPrintf("\n");
    }
    HostSetColour(0x1C);
    HostPrintf("\xDF\xDC\xDF\xDC\xB0\xB1\xB2");
    HostSetColour(0x0E);
    HostPrintf("\n\xC9\xCD\xCD\xCD\xBB\n\xBA   \xBA\n\xC8\xCD\xCD\xCD\xBC\n");
    HostSetColour(0x07);
    HostPrintf("blocks drawn\n");
    (void)HostReadKey();
  } else if (what == "PAUSE") {
    HostPrintf("before\tafter\n");
  } else if (what == "ABORT") {
    HostPrintf("aborting\n");
    std::abort();
  } else if (what == "EXIT") {
    HostPrintf("exiting\n");
    std::exit(3);
  }
  return host::kModuleEnded;
}
