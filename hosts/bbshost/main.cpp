// bbshost: runs modules for the sysop at the local console on a board directory.
//
//   bbshost --board DIR [--cp437] --user NAME [COMMAND ...]
//   bbshost --board DIR [--cp437] --listen ADDRESS ... --listen-ssh ADDRESS ...
//                                                         (listener.h; or sockets handed over)
//   bbshost --board DIR --listen-web ADDRESS [--web-root DIR] [--web-origin ORIGIN ...]
//           [--web-cert FILE --web-key FILE]             (the web line: web_gateway.h)
//   bbshost --board DIR --check                           (board_check.h)
//
// Logs NAME in (a new name becomes a new user), runs each COMMAND ("INIT", "LOGVIEW BFWD") as
// menu function 60 does, then, at a terminal or when no COMMAND was given, asks for further
// module commands until an empty line; at the end of the call it saves the user record and
// appends the caller-log record. Exit code 0; 1 for a usage or board failure; 2 when a COMMAND
// names no module or one that can't be loaded (the run stops there, the call is still saved).
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/nodes/listener.h"
#include "hosts/bbshost/board/menus.h"
#include "hosts/bbshost/nodes/stderr_log.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/line/terminal.h"
#include "hosts/bbshost/nodes/board_check.h"
#include "hosts/bbshost/nodes/socket_activation.h"
#include "dos/dos.h"

namespace {

// Whether the console is sent colours, and so gets its own colours back at the end.
volatile sig_atomic_t consoleColours = 0;

// The console while a call runs, for a module that ends the whole process with exit().
bbshost::LocalConsole* liveConsole = nullptr;

// Names the console as live for as long as it exists (declared right after it).
struct LiveConsole {
  explicit LiveConsole(bbshost::LocalConsole& console) { liveConsole = &console; }
  ~LiveConsole() { liveConsole = nullptr; }
  LiveConsole(const LiveConsole&) = delete;
  LiveConsole& operator=(const LiveConsole&) = delete;
};

void RestoreConsoleMode() {
  (void)bbshost::RawMode::RestoreNow();
  static const char reset[] = "\x1b[0m\n";
  const std::size_t skip = consoleColours != 0 ? 0 : sizeof reset - 2;  // just the new line
  ssize_t ignored = ::write(STDOUT_FILENO, reset + skip, sizeof reset - 1 - skip);
  (void)ignored;
}

extern "C" void RestoreAndQuit(int signal) {
  RestoreConsoleMode();
  ::_exit(128 + signal);
}

// A module that crashes: the console gets its mode back, then the signal goes on to whatever
// handled it before (the default action, or a sanitizer's report). While this handler runs the
// signal is blocked, so the raise() is delivered to the old handler once this one returns; a
// fault that recurs on return goes there too.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousFaultAction[std::size(kFaultSignals)];

extern "C" void RestoreAndPassOn(int signal) {
  RestoreConsoleMode();
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
    if (kFaultSignals[i] == signal) ::sigaction(signal, &previousFaultAction[i], nullptr);
  }
  ::raise(signal);
}

// A module that calls exit(): what it wrote is shown and the console gets its mode back.
extern "C" void RestoreAtExit() {
  if (liveConsole == nullptr) return;
  liveConsole->Flush();
  RestoreConsoleMode();
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: bbshost --board DIR [--cp437] --user NAME [COMMAND ...]\n"
               "       bbshost --board DIR [--cp437] --listen ADDRESS [--listen ADDRESS ...]\n"
               "                                     [--listen-ssh ADDRESS ...]\n"
               "       bbshost --board DIR --listen-web ADDRESS [--web-root DIR]\n"
               "               [--web-origin ORIGIN ...] [--web-cert FILE --web-key FILE]\n"
               "       bbshost --board DIR --check\n"
               "  DIR      the board directory (holds BOARD.INI)\n"
               "  NAME     the user to log in; a new name becomes a new user\n"
               "  COMMAND  a module command, such as INIT or \"LOGVIEW BFWD\"\n"
               "  ADDRESS  telnet callers, one node each, on PORT (127.0.0.1 and ::1),\n"
               "           ADDR:PORT (IPv4 or a host name) or [ADDR]:PORT (IPv6); with\n"
               "           --listen-ssh, SSH callers (the host key: SSHHOST.KEY in DIR)\n"
               "  --listen-web ADDRESS  callers in a browser: the terminal page, /status.json\n"
               "           and the WebSocket line /ws on one port (ADDRESS as for --listen)\n"
               "  --web-root DIR  the page's folder (default: share/corvane/web beside bin/)\n"
               "  --web-origin ORIGIN  a further page origin that may open the line\n"
               "  --web-cert FILE, --web-key FILE  TLS on the web port (PEM)\n"
               "  --check  reads every file of the board and lists its problems\n"
               "  --cp437  the console is a BBS terminal program: code page 437 as raw bytes\n"
               "NO_COLOR set (and not empty) turns the console's colours off; output that is\n"
               "no terminal gets plain text.\n"
               "Listening sockets handed over by systemd, named telnet, ssh or web, serve as\n"
               "--listen, --listen-ssh or --listen-web does.\n"
               "Exit codes: 0 done; 1 a usage error, a board that can't be read or a call\n"
               "that can't be saved, or --check found errors; 2 a COMMAND that names no\n"
               "module or one that can't load.\n");
}

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.1.0"
#endif

// Turns command-line text into code page 437 in place; false, with a message naming `what`, when
// it can't be written in that code page.
bool ToCp437(std::string& text, const char* what) {
  const auto converted = dos::Utf8ToCp437(text);
  if (!converted) {
    std::fprintf(stderr, "bbshost: %s %s can't be written in code page 437\n", what, text.c_str());
    return false;
  }
  text = *converted;
  return true;
}

std::string ProgramDirectory(const char* argv0) {
  const std::string self = dos::OwnProgramPath(argv0);
  const auto slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

#ifndef CORVANE_WEB_RELDIR
#define CORVANE_WEB_RELDIR "../share/corvane/web"
#endif

// An absolute path (the listener works in the board's folder).
std::string Absolute(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

#ifndef CORVANE_MODULE_RELDIR
#define CORVANE_MODULE_RELDIR "../lib/corvane/modules"
#endif

// The default module directory: the module folder at its place beside the program's folder
// (bin/../lib/corvane/modules, in the build tree and when installed), or else the program's own
// folder, for a bbshost copied somewhere together with its modules.
std::string DefaultModuleDirectory(const char* argv0) {
  const std::string programDir = ProgramDirectory(argv0);
  const std::string modules =
      std::filesystem::path(programDir + "/" CORVANE_MODULE_RELDIR).lexically_normal().string();
  struct stat info {};
  if (::stat(modules.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return modules;
  return programDir;
}

}  // namespace

int main(int argc, char** argv) {
  std::string board;
  std::string userName;
  std::vector<bbshost::ListenSpec> addresses;
  std::vector<std::string> commands;
  bool rawCp437 = false;
  bool check = false;
  bbshost::WebServerOptions web;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bbshost::LineKindInfo* kind = bbshost::KindByOption(arg);
    if ((arg == "--board" || arg == "--user") && i + 1 < argc) {
      (arg == "--board" ? board : userName) = argv[++i];
    } else if (kind != nullptr && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto spec = bbshost::ParseListenSpec(kind->kind, value);
      if (!spec) {
        std::fprintf(stderr,
                     "bbshost: %s takes PORT, ADDR:PORT, [IPV6-ADDR]:PORT or HOST:PORT, not %s\n",
                     kind->option, value.c_str());
        return 1;
      }
      addresses.push_back(*spec);
    } else if ((arg == "--web-root" || arg == "--web-cert" || arg == "--web-key") && i + 1 < argc) {
      (arg == "--web-root" ? web.webRoot : arg == "--web-cert" ? web.certPath : web.keyPath) =
          Absolute(argv[++i]);
    } else if (arg == "--web-origin" && i + 1 < argc) {
      web.origins.emplace_back(argv[++i]);
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--cp437") {
      rawCp437 = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("bbshost (Corvane Tools) %s\n", CORVANE_VERSION);
      return 0;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "bbshost: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 1;
    } else {
      commands.push_back(arg);
    }
  }
  // Sockets a service manager made for this process: the listener serves them with or without
  // --listen options of its own.
  bbshost::HandedOver handedOver = bbshost::TakeHandedOverSockets();
  if (!handedOver.error.empty()) {
    std::fprintf(stderr, "bbshost: %s\n", handedOver.error.c_str());
    return 1;
  }
  const bool listening = !addresses.empty() || !handedOver.sockets.empty();
  const int modes = (check ? 1 : 0) + (listening ? 1 : 0) + (userName.empty() ? 0 : 1);
  if (board.empty() || modes != 1 || (!commands.empty() && userName.empty())) {
    Usage(stderr);
    return 1;
  }
  if (web.certPath.empty() != web.keyPath.empty()) {
    std::fprintf(stderr, "bbshost: --web-cert and --web-key go together\n");
    return 1;
  }
  if (web.webRoot.empty()) {
    web.webRoot = std::filesystem::path(ProgramDirectory(argv[0]) + "/" CORVANE_WEB_RELDIR)
                      .lexically_normal()
                      .string();
  }
  const bbshost::ConsoleLook look =
      bbshost::ConsoleLookFor(STDOUT_FILENO, std::getenv("NO_COLOR"), rawCp437);
  // The command line is UTF-8; the user file, the logs and the modules work in code page 437.
  if (!ToCp437(userName, "the user name")) return 1;
  for (std::string& command : commands) {
    if (!ToCp437(command, "the command")) return 1;
  }

  char boardPath[PATH_MAX];
  if (::realpath(board.c_str(), boardPath) == nullptr) {
    std::fprintf(stderr, "bbshost: can't access %s - %s\n", board.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const std::string boardDir = boardPath;
  dos::FileSystem fs;
  if (check || listening) {
    // The listener starts only on a board that --check finds no error in.
    const bbshost::BoardCheck checked =
        bbshost::CheckBoard(fs, boardDir, DefaultModuleDirectory(argv[0]));
    std::size_t errors = 0;
    for (const bbshost::BoardProblem& problem : checked.problems) {
      errors += problem.severity == bbshost::Severity::Error ? 1 : 0;
      if (check) {
        std::printf("%s\n", bbshost::FormatProblem(problem).c_str());
      } else {
        // The listener's first lines: timed like all it writes to standard error.
        bbshost::StderrLine(problem.severity == bbshost::Severity::Error ? bbshost::LogLevel::Error
                                                                        : bbshost::LogLevel::Warning,
                            "bbshost: %s", bbshost::FormatProblem(problem).c_str());
      }
    }
    if (check) {
      std::printf("bbshost: %s: %zu errors, %zu warnings\n", boardDir.c_str(), errors,
                  checked.problems.size() - errors);
      return checked.failed() ? 1 : 0;
    }
    if (checked.failed()) {
      bbshost::StderrLine(bbshost::LogLevel::Error, "bbshost: not started: the board has %zu errors", errors);
      return 1;
    }
    // Modules write hand-over files such as MSGTMP into the current directory: the board's.
    if (::chdir(boardDir.c_str()) != 0) {
      std::fprintf(stderr, "bbshost: can't enter %s\n", boardDir.c_str());
      return 1;
    }
    return bbshost::RunListener(*checked.settings, checked.moduleDir, *checked.menus, addresses,
                                std::move(handedOver.sockets), boardDir, look, web);
  }
  const auto text = fs.ReadWholeFile(boardDir + "/BOARD.INI");
  if (!text) {
    std::fprintf(stderr, "bbshost: can't read %s/BOARD.INI\n", boardDir.c_str());
    return 1;
  }
  bbshost::SettingsResult parsed = bbshost::ParseSettings(*text);
  if (!parsed.settings) {
    std::fprintf(stderr, "bbshost: %s/BOARD.INI %s\n", boardDir.c_str(), parsed.error.c_str());
    return 1;
  }
  bbshost::BoardSettings settings = std::move(*parsed.settings);
  bbshost::ResolvePaths(settings, boardDir);

  std::string error;
  const std::string moduleDir =
      bbshost::PrepareModuleDirectory(settings, boardDir, DefaultModuleDirectory(argv[0]), &error);
  if (moduleDir.empty()) {
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  // Modules write hand-over files such as MSGTMP into the current directory: the board's.
  if (::chdir(boardDir.c_str()) != 0) {
    std::fprintf(stderr, "bbshost: can't enter %s\n", boardDir.c_str());
    return 1;
  }

  int status = 0;
  {
    bbshost::LocalConsole console(STDIN_FILENO, STDOUT_FILENO);
    console.SetRawCp437(look.rawCp437);
    consoleColours = look.colours ? 1 : 0;
    std::signal(SIGTERM, RestoreAndQuit);
    std::signal(SIGHUP, RestoreAndQuit);
    std::signal(SIGINT, RestoreAndQuit);
    std::signal(SIGPIPE, RestoreAndQuit);  // the output went away: nobody sees the call any more
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = RestoreAndPassOn;
      sigemptyset(&action.sa_mask);
      ::sigaction(kFaultSignals[i], &action, &previousFaultAction[i]);
    }
    const LiveConsole live(console);
    std::atexit(RestoreAtExit);

    bbshost::StandInHost host(fs, settings, moduleDir, console);
    host.SetLocalLook(look);
    if (!host.LogIn(userName, &error)) {
      console.Flush();
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      return 1;
    }
    host.RunLogon();
    // A command from the command line that starts no module ends the run, as a shell command
    // with a bad argument would: the call is saved, no prompt follows, and the exit code says so.
    bool started = true;
    for (const std::string& command : commands) {
      if (!host.RunStartCommand(command, &error)) {
        console.Flush();
        std::fprintf(stderr, "bbshost: module command \"%s\" not run: %s\n",
                     dos::Cp437ToUtf8(command).c_str(), error.c_str());
        started = false;
        status = 2;
        break;
      }
    }
    if (started && (console.inputIsTerminal() || commands.empty())) host.CommandPrompt();
    if (!host.EndCall(&error)) {
      console.Flush();
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}
