// The scripted host's record of what happened: the local and the remote screen with the output
// switches, every output call with the switches in force, every service call as a readable event
// line, and what the module left behind (log lines, menu calls, posted messages, tunes, editor
// runs, user-record snapshots, loader failures, pauses).
//
// The recorder is the dialogues' echo sink: their echo reaches the screens as the switches say
// but is no output call of the module's.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "hostkit/dialogue.h"
#include "hostkit/screen.h"

namespace scripted {

struct OutputCall {
  enum class Kind { Write, PutChar, SetColour, GotoXY, ClearEol };
  Kind kind = Kind::Write;
  std::string text;        // Write: the text; PutChar: the one character
  int a = 0;               // SetColour: the attribute; GotoXY: the column
  int b = 0;               // GotoXY: the row
  bool remote = true;      // the output switches in force at the call
  bool local = true;
};

struct LogLine {
  int level = 0;
  std::string text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

struct MenuCall {
  int number = 0;
  std::string data;
  friend bool operator==(const MenuCall&, const MenuCall&) = default;
};

// Readable failure messages in tests.
inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{" << line.level << ", \"" << line.text << "\"}";
}
inline std::ostream& operator<<(std::ostream& out, const MenuCall& call) {
  return out << "{" << call.number << ", \"" << call.data << "\"}";
}

struct PostedMessage {
  std::string from, to, subject;
  unsigned area = 0;
  bool isPrivate = false;
  bool netmail = false;
  host::NodeAddress destination{};  // netmail only
  bool attach = false, crash = false, kill = false;
  std::optional<std::string> text;  // MSGTMP's bytes at posting time; nothing when it was missing
};

struct TuneCall {
  std::string name, stopKeys;
  int result = 0;
};

// Event text: printable bytes as they are, others as \n or \xNN, in double quotes.
[[nodiscard]] std::string Quoted(std::string_view text);
[[nodiscard]] std::string KeyText(int key);

// What the module left behind, in order of happening.
struct Records {
  std::vector<LogLine> log;
  std::vector<MenuCall> menuCalls;
  std::vector<PostedMessage> posted;
  std::vector<TuneCall> tunes;
  std::vector<std::optional<std::string>> editorRuns;  // MSGINF's text at each editor run
  std::vector<host::UserRecord> userUpdates;
  std::vector<std::string> loaderFailures;
};

class Recorder final : public hostkit::EchoSink {
 public:
  // ---- the screens ----
  [[nodiscard]] const hostkit::Screen& remote() const { return remote_; }
  [[nodiscard]] const hostkit::Screen& local() const { return local_; }
  [[nodiscard]] bool remoteOn() const { return remoteOn_; }
  [[nodiscard]] bool localOn() const { return localOn_; }
  bool SetRemoteOn(bool on);  // the previous state
  bool SetLocalOn(bool on);
  // To the screens whose output is on; no output call, no TAB handling.
  void Text(std::string_view text) override;
  void ClearEol() override;
  void GotoXY(int column, int row);
  void SetAttribute(std::uint8_t attribute);  // both screens, whatever the switches
  [[nodiscard]] hostkit::ColourState Colours() const override;
  void GiveBackColours(hostkit::ColourState colours) override;

  // ---- the calls ----
  // An output call of the module's, with the switches in force now.
  void Call(OutputCall::Kind kind, std::string text, int a = 0, int b = 0);
  void Event(std::string line) { events_.push_back(std::move(line)); }
  void Pause(bool answered);
  [[nodiscard]] const std::vector<OutputCall>& output() const { return output_; }
  [[nodiscard]] const std::vector<std::string>& events() const { return events_; }
  // The text of the Write and PutChar calls in order; with `remoteOnly`, of those that reached
  // the caller.
  [[nodiscard]] std::string TextWritten(bool remoteOnly) const;
  [[nodiscard]] int pauses() const { return pauses_; }
  [[nodiscard]] int unansweredPauses() const { return unansweredPauses_; }

  [[nodiscard]] Records& records() { return records_; }
  [[nodiscard]] const Records& records() const { return records_; }

 private:
  hostkit::Screen remote_;
  hostkit::Screen local_;
  bool remoteOn_ = true;
  bool localOn_ = true;
  std::vector<OutputCall> output_;
  std::vector<std::string> events_;
  int pauses_ = 0;
  int unansweredPauses_ = 0;
  Records records_;
};

}  // namespace scripted
