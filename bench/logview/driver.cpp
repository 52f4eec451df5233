// logview-bench-driver SYSDIR COMMAND [ANSWER...]: runs LOGVIEW without a terminal.
//
// A minimal host: each ANSWER is taken, in order, by the next input the module waits for: a
// key question takes its first character (an empty answer is Enter), a line question takes it
// whole. Output is counted and discarded, except for its last two lines, which go to standard
// error at the end so that a run can be checked ("... records retained."). The more prompt
// always goes on.
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bench/support/quiet_host.h"
#include "host/host.h"
#include "hostkit/hotkeys.h"
#include "modules/logview/logview.h"

namespace {

class BenchHost : public bench::QuietHost {
 public:
  explicit BenchHost(std::deque<std::string> answers) : answers_(std::move(answers)) {}

  void Write(std::string_view text) override {
    written_ += text.size();
    for (char c : text) {
      if (c == '\n') {
        if (!line_.empty()) {
          last_ = previous_;
          previous_ = line_;
        }
        line_.clear();
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        line_ += c;
      }
    }
  }
  int ReadKey() override { return host::kKeyEnter; }
  std::string InputLine(std::size_t maximum, int) override {
    std::string answer = Next();
    if (answer.size() > maximum) answer.resize(maximum);
    return answer;
  }
  int WaitKeyFrom(std::string_view keys) override {
    std::string answer = Next();
    int key = answer.empty() ? host::kKeyEnter : static_cast<unsigned char>(answer[0]);
    if (answer == "ESC") key = host::kKeyEsc;
    // An answer outside the set ends the dialogue.
    return hostkit::KeyInSet(keys, key).value_or(host::kKeyEsc);
  }
  void Log(int level, std::string_view line) override {
    std::fprintf(stderr, "log %d: %.*s\n", level, static_cast<int>(line.size()), line.data());
  }
  bool CheckAccess(std::uint16_t, std::uint32_t) override { return true; }

  [[nodiscard]] std::size_t written() const { return written_; }
  // The last two lines of output, the one still open included.
  [[nodiscard]] std::string lastLines() const {
    return line_.empty() ? last_ + " | " + previous_ : previous_ + " | " + line_;
  }

 private:
  std::string Next() {
    if (answers_.empty()) return "";
    std::string answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::deque<std::string> answers_;
  std::size_t written_ = 0;
  std::string line_;
  std::string previous_;
  std::string last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: logview-bench-driver SYSDIR COMMAND [ANSWER...]\n");
    return 1;
  }
  std::string systemPath = argv[1];
  if (systemPath.empty() || (systemPath.back() != '/' && systemPath.back() != '\\'))
    systemPath += '/';
  std::deque<std::string> answers(argv + 3, argv + argc);

  BenchHost services(std::move(answers));
  host::UserRecord user{};
  host::ConfigRecord config{};
  host::DataBlock data;
  data.CurrentUser = &user;
  data.HostConfig = &config;
  data.SystemPath = systemPath.c_str();

  std::string self = systemPath + "LOGVIEW";
  std::vector<char*> args = {self.data(), argv[2]};
  int result = host::RunModuleMain(&services, &data, static_cast<int>(args.size()), args.data(),
                                   LogviewMain);
  std::fprintf(stderr, "%zu bytes of output; last lines: %s\n", services.written(),
               services.lastLines().c_str());
  return result;
}
