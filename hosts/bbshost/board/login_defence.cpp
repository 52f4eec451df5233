/*
 * Keeps failed logins as text lines and works out from them the wait before the next try, the
 * address bans and the account locks. RecordFailure applies the rules to a state in memory, and
 * Fail runs it on the stored one. Changes go through Update, which holds the lock file from the
 * read to the replacement, while the queries only Load and take no lock. Ends are compared with
 * the clock at each query, so a ban that has run out stops counting even before a write drops it.
 */
#include "hosts/bbshost/board/login_defence.h"

#include <algorithm>
#include <cstdio>

#include "hosts/bbshost/board/board_file.h"
#include "hosts/bbshost/board/board_text.h"

namespace bbshost {

namespace {

// The next word of `line` from `at` (blank-separated), moving `at` past it.
std::string_view Word(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return line.substr(start, at - start);
}

std::optional<std::time_t> Time(std::string_view text) {
  const auto number = ParseNumber(text, 0, 0x7FFFFFFFFFFFLL);
  if (!number || text.empty()) return std::nullopt;
  return static_cast<std::time_t>(*number);
}

// What the file can hold of a name: no line breaks, no control bytes. An address is a word of
// its line besides, so it can't be empty or hold a blank.
bool Storable(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and be taken
  // for control characters, which would refuse names with accented letters.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}
bool StorableAddress(std::string_view address) {
  return !address.empty() && address.find(' ') == std::string_view::npos && Storable(address);
}

// Takes the latest end still to come, since a list read from the file may name the same one twice.
// An end equal to `now` is already over, as in Prune.
std::optional<std::time_t> UntilOf(const std::vector<AttemptState::Until>& list,
                                   std::string_view who, std::time_t now) {
  std::optional<std::time_t> until;
  for (const auto& entry : list) {
    if (entry.who == who && entry.until > now) until = std::max(until.value_or(0), entry.until);
  }
  return until;
}

// Keeps one entry for each name it adds and only ever lengthens it: an end of 5000 stays when 4000
// is added.
void AddUntil(std::vector<AttemptState::Until>& list, std::string_view who, std::time_t until) {
  for (auto& entry : list) {
    if (entry.who == who) {
      entry.until = std::max(entry.until, until);
      return;
    }
  }
  list.push_back({until, std::string(who)});
}

}  // namespace

AttemptState AttemptState::Parse(std::string_view text) {
  AttemptState state;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line break is still read; `text` then becomes empty, which ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t at = 0;
    const std::string_view kind = Word(line, at);
    const auto when = Time(Word(line, at));
    if (!when) continue;
    if (kind == "F") {
      const std::string_view address = Word(line, at);
      if (address.empty()) continue;
      // Word leaves `at` on the blank after the address, so the account is all that follows that
      // one blank and may hold blanks itself: "F 1000 host JOHN DOE" gives "host" and "JOHN DOE".
      const std::string_view account = at < line.size() ? line.substr(at + 1) : std::string_view();
      state.failures.push_back({*when, std::string(address), std::string(account)});
    } else if ((kind == "B" || kind == "L") && at + 1 < line.size()) {
      (kind == "B" ? state.bans : state.locks).push_back({*when, std::string(line.substr(at + 1))});
    }
  }
  return state;
}

std::string AttemptState::Format() const {
  std::string out;
  auto number = [](std::time_t t) { return std::to_string(static_cast<long long>(t)); };
  for (const auto& f : failures) {
    out += "F " + number(f.when) + " " + f.address;
    if (!f.account.empty()) out += " " + f.account;
    out += "\n";
  }
  for (const auto& b : bans) out += "B " + number(b.until) + " " + b.who + "\n";
  for (const auto& l : locks) out += "L " + number(l.until) + " " + l.who + "\n";
  return out;
}

void AttemptState::Prune(std::time_t now, const LoginDefenceSettings& settings) {
  // The longer window decides, so that a failure stays while either rule can still count it. With
  // windows of 600 and 3600 seconds and `now` at 10000, failures after 6400 are kept.
  const std::time_t oldest = now - std::max(settings.banWindowSeconds, settings.lockWindowSeconds);
  // A time more than a minute ahead, as after the clock is set back, would otherwise count until
  // the clock had caught up and the window had passed as well.
  std::erase_if(failures, [&](const Failure& f) { return f.when <= oldest || f.when > now + 60; });
  if (failures.size() > kMaxFailures) {
    failures.erase(failures.begin(),
                   failures.begin() + static_cast<std::ptrdiff_t>(failures.size() - kMaxFailures));
  }
  std::erase_if(bans, [&](const Until& b) { return b.until <= now; });
  std::erase_if(locks, [&](const Until& l) { return l.until <= now; });
}

int AttemptState::FailuresOfAddress(std::string_view address, std::time_t since) const {
  return static_cast<int>(std::count_if(failures.begin(), failures.end(), [&](const Failure& f) {
    return f.when > since && f.address == address;
  }));
}

int AttemptState::FailuresOfAccount(std::string_view account, std::time_t since) const {
  // An empty account stands for any unknown name; without this test, failures under many different
  // names would add up as if they were one account's.
  if (account.empty()) return 0;
  return static_cast<int>(std::count_if(failures.begin(), failures.end(), [&](const Failure& f) {
    return f.when > since && f.account == account;
  }));
}

std::optional<std::time_t> AttemptState::BannedUntil(std::string_view address,
                                                     std::time_t now) const {
  return UntilOf(bans, address, now);
}

std::optional<std::time_t> AttemptState::LockedUntil(std::string_view account,
                                                     std::time_t now) const {
  return UntilOf(locks, account, now);
}

FailureVerdict RecordFailure(AttemptState& state, const LoginDefenceSettings& settings,
                             std::time_t now, std::string_view address, std::string_view account) {
  state.Prune(now, settings);
  // What the file could not give back is not recorded at all, so that no ban or lock line can
  // be made to read as another.
  const bool storable = StorableAddress(address) && Storable(account);
  if (storable) state.failures.push_back({now, std::string(address), std::string(account)});
  FailureVerdict verdict;
  // A failure that was not stored still gets a verdict: the counts then cover earlier ones only,
  // and the floor of 1 below gives it at least the first delay.
  verdict.addressFailures = state.FailuresOfAddress(address, now - settings.banWindowSeconds);
  verdict.accountFailures = state.FailuresOfAccount(account, now - settings.lockWindowSeconds);
  // 1, 2, 4 ... times the first delay, from the side that has failed more.
  const int failures = std::max({verdict.addressFailures, verdict.accountFailures, 1});
  long long delay = settings.delayMs;
  // With a first delay of 1000 and a limit of 30000, four failures give 8000; six reach 32000,
  // which is cut to 30000. Stopping at the limit also keeps thousands of failures from overflowing
  // the number.
  for (int i = 1; i < failures && delay < settings.delayMaxMs; ++i) delay *= 2;
  verdict.delay = std::chrono::milliseconds(std::min<long long>(delay, settings.delayMaxMs));
  // A setting of 0 failures turns the ban off, and likewise the lock below. A further failure
  // while the count stands at the limit or above moves the end on, counted from `now`.
  if (storable && settings.banFailures > 0 && verdict.addressFailures >= settings.banFailures) {
    AddUntil(state.bans, address, now + settings.banSeconds);
    verdict.banned = true;
  }
  if (storable && settings.lockFailures > 0 && !account.empty() &&
      verdict.accountFailures >= settings.lockFailures) {
    AddUntil(state.locks, account, now + settings.lockSeconds);
    verdict.locked = true;
  }
  return verdict;
}

AttemptState LoginDefence::Load() {
  const auto text = fs_.ReadWholeFile(statePath(), dos::Share::DenyNone);
  return AttemptState::Parse(text ? *text : std::string());
}

template <typename Change>
bool LoginDefence::Update(Change change) {
  // `lock` must live until the function returns: its destructor lets go of the lock file only
  // after the load, the change and the replacement are done.
  dos::File lock = OpenOrCreate(fs_, lockPath());
  if (!lock.ok()) return false;
  AttemptState state = Load();
  // A change that altered nothing is a success without a write.
  if (!change(state)) return true;
  // The file holds callers' addresses: made owner-only before anything is written to it.
  {
    dos::File made = OpenOrCreate(fs_, statePath(), Readers::OwnerOnly);
    if (!made.ok()) return false;
  }
  return fs_.ReplaceContents(statePath(), state.Format());
}

FailureVerdict LoginDefence::Fail(std::string_view address, std::string_view account, bool* saved) {
  FailureVerdict verdict;
  const bool ok = Update([&](AttemptState& state) {
    verdict = RecordFailure(state, settings_, std::time(nullptr), address, account);
    return true;
  });
  if (saved != nullptr) *saved = ok;
  return verdict;
}

// Rewrites the file only when a failure was removed, so a login with none on record costs no
// write. The account must not be empty, as that would match the failures of all unknown names. A
// lock already set stays.
void LoginDefence::Succeed(std::string_view account) {
  (void)Update([&](AttemptState& state) {
    const auto before = state.failures.size();
    std::erase_if(state.failures, [&](const AttemptState::Failure& f) { return f.account == account; });
    return state.failures.size() != before;
  });
}

void LoginDefence::Forgive(std::string_view address) {
  (void)Update([&](AttemptState& state) {
    // Searches from the newest back and takes away one failure only, so earlier wrong names from
    // the same address still count.
    for (auto f = state.failures.rbegin(); f != state.failures.rend(); ++f) {
      if (f->address == address && f->account.empty()) {
        // A reverse iterator's base() lies one element past the one it refers to. With three
        // failures and `f` at index 2, f.base() is 3 and std::next(f).base() is 2, the element to
        // erase.
        state.failures.erase(std::next(f).base());
        return true;
      }
    }
    return false;
  });
}

std::optional<std::time_t> LoginDefence::BannedUntil(std::string_view address) {
  return Load().BannedUntil(address, std::time(nullptr));
}

std::optional<std::time_t> LoginDefence::LockedUntil(std::string_view account) {
  return Load().LockedUntil(account, std::time(nullptr));
}

AttemptState LoginDefence::Current() {
  AttemptState state = Load();
  // Prunes the copy in memory only; the file keeps its old lines until the next write.
  state.Prune(std::time(nullptr), settings_);
  return state;
}

std::optional<std::size_t> LoginDefence::LiftAll() {
  std::size_t lifted = 0;
  const bool ok = Update([&](AttemptState& state) {
    const std::time_t now = std::time(nullptr);
    // Pruned first, so that the number reported leaves out bans and locks that had already ended.
    state.Prune(now, settings_);
    lifted = state.bans.size() + state.locks.size();
    // The failures behind them go too, or the next one would ban or lock again at once.
    std::erase_if(state.failures, [&](const AttemptState::Failure& f) {
      auto listed = [&](const std::vector<AttemptState::Until>& list, const std::string& who) {
        return std::any_of(list.begin(), list.end(),
                           [&](const AttemptState::Until& u) { return u.who == who; });
      };
      return listed(state.bans, f.address) || (!f.account.empty() && listed(state.locks, f.account));
    });
    // Cleared only now, because the erasure above looks up addresses and accounts in these lists.
    state.bans.clear();
    state.locks.clear();
    return lifted > 0;
  });
  if (!ok) return std::nullopt;
  return lifted;
}

}  // namespace bbshost
