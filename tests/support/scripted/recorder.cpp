/*
 * Sorts what a module does into two kinds of record. Drawing goes to a local and a remote screen,
 * each behind its own switch, except that colours reach both. Output calls and events go into
 * lists that are separate from drawing, so a caller that wants both must ask for both.
 */
#include "tests/support/scripted/recorder.h"

#include <cstdio>

namespace scripted {

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control codes in a
    // plain comparison. Unsigned, 0xE9 passes through as it is.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      // Escape, 0x1B, becomes the four characters \x1B, which fit here with the closing NUL.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string KeyText(int key) { return Quoted(std::string(1, static_cast<char>(key))); }

bool Recorder::SetRemoteOn(bool on) {
  const bool previous = remoteOn_;
  remoteOn_ = on;
  return previous;
}

bool Recorder::SetLocalOn(bool on) {
  const bool previous = localOn_;
  localOn_ = on;
  return previous;
}

void Recorder::Text(std::string_view text) {
  if (remoteOn_) remote_.Write(text);
  if (localOn_) local_.Write(text);
}

void Recorder::ClearEol() {
  if (remoteOn_) remote_.ClearEol();
  if (localOn_) local_.ClearEol();
}

void Recorder::GotoXY(int column, int row) {
  if (remoteOn_) remote_.GotoXY(column, row);
  if (localOn_) local_.GotoXY(column, row);
}

void Recorder::SetAttribute(std::uint8_t attribute) {
  remote_.SetAttribute(attribute);
  local_.SetAttribute(attribute);
}

hostkit::ColourState Recorder::Colours() const {
  return {local_.attribute(), remote_.attribute()};
}

void Recorder::GiveBackColours(hostkit::ColourState colours) {
  local_.SetAttribute(colours.local);
  remote_.SetAttribute(colours.remote);
}

void Recorder::Call(OutputCall::Kind kind, std::string text, int a, int b) {
  // The switches are copied into the entry, so turning one off later does not change what earlier
  // calls report.
  output_.push_back({kind, std::move(text), a, b, remoteOn_, localOn_});
}

void Recorder::Pause(bool answered) {
  ++pauses_;
  if (!answered) ++unansweredPauses_;
  Event(answered ? "Pause -> Enter" : "Pause -> (none)");
}

std::string Recorder::TextWritten(bool remoteOnly) const {
  std::string text;
  for (const OutputCall& call : output_) {
    const bool isText =
        call.kind == OutputCall::Kind::Write || call.kind == OutputCall::Kind::PutChar;
    if (isText && (call.remote || !remoteOnly)) text += call.text;
  }
  return text;
}

}  // namespace scripted
