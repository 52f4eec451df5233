// The login defence's state file, ATTEMPTS.DAT, as nodes read and write it: whatever text the
// file holds is read, written and read again, and a failure is recorded on top with an address
// and an account of any bytes. A run fails when
//   - the state read back from what was written is not the state that was written (a node
//     would lose or invent another node's failures, bans or locks);
//   - writing the state read back gives other text than the first write;
//   - a failure, ban or lock is recorded that the written file does not give back.
// The input: the address and the account (each up to a NUL byte, at most 64 bytes), then the
// file's text.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "hosts/bbshost/board/login_defence.h"

namespace {

bool Same(const bbshost::AttemptState& a, const bbshost::AttemptState& b) {
  auto sameUntil = [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].until != y[i].until || x[i].who != y[i].who) return false;
    }
    return true;
  };
  if (a.failures.size() != b.failures.size()) return false;
  for (std::size_t i = 0; i < a.failures.size(); ++i) {
    const auto& x = a.failures[i];
    const auto& y = b.failures[i];
    if (x.when != y.when || x.address != y.address || x.account != y.account) return false;
  }
  return sameUntil(a.bans, b.bans) && sameUntil(a.locks, b.locks);
}

std::string Field(FuzzedDataProvider& input) {
  std::string field;
  while (field.size() < 64 && input.remaining_bytes() > 0) {
    const char c = input.ConsumeIntegral<char>();
    if (c == '\0') break;
    field += c;
  }
  return field;
}

// A state that has gone through the file: written, then read back.
bbshost::AttemptState ThroughTheFile(const bbshost::AttemptState& state) {
  const std::string text = state.Format();
  bbshost::AttemptState back = bbshost::AttemptState::Parse(text);
  if (!Same(back, state)) std::abort();
  if (back.Format() != text) std::abort();
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string address = Field(input);
  const std::string account = Field(input);
  const std::string text = input.ConsumeRemainingBytesAsString();

  bbshost::AttemptState state = ThroughTheFile(bbshost::AttemptState::Parse(text));

  // A low ban and lock count so that short inputs reach both; the time is fixed so that a run
  // can be repeated.
  bbshost::LoginDefenceSettings settings;
  settings.banFailures = 2;
  settings.lockFailures = 2;
  const std::time_t now = 1'800'000'000;
  (void)bbshost::RecordFailure(state, settings, now, address, account);
  (void)bbshost::RecordFailure(state, settings, now, address, account);
  (void)ThroughTheFile(state);
  return 0;
}
