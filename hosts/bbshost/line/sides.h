// The two sides of a call: the sysop's local console and the caller's line. Each side has its
// own terminal, its own renderer (and so its own colour state) and its own output switch; module
// output goes to every side whose switch is on. The caller's side has no line until one is
// attached.
#pragma once

#include <cstdint>
#include <string_view>

#include "hosts/bbshost/line/ansi.h"
#include "hosts/bbshost/line/connection.h"
#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

struct Side {
  Terminal* terminal = nullptr;
  AnsiRenderer renderer;
  bool on = true;
};

class Sides {
 public:
  explicit Sides(Terminal& console);
  // Puts both terminals back to their own colours.
  ~Sides();
  Sides(const Sides&) = delete;
  Sides& operator=(const Sides&) = delete;

  // The caller's line, or nullptr for none.
  void AttachRemote(Connection* remote);
  [[nodiscard]] Connection* remoteLine() const { return line_; }

  Side& local() { return local_; }
  Side& remote() { return remote_; }
  Terminal& console() { return console_; }

  // Module text to each side whose output is on.
  void Emit(std::string_view text);
  void SetColour(std::uint8_t attribute);
  void GotoXY(int column, int row);
  void ClearEol();
  // The switches; each returns its previous state.
  bool SetRemoteOutput(bool on);
  bool SetLocalOutput(bool on);
  // A notice for the sysop: the local screen only, in light red; the local colour is kept.
  void Notice(std::string_view text);
  // Rings the console's bell when local output is on.
  void Bell();

 private:
  Terminal& console_;
  Connection* line_ = nullptr;
  Side local_;
  Side remote_;
};

}  // namespace bbshost
