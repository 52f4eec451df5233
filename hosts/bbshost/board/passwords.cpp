#include "hosts/bbshost/board/passwords.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace bbshost {

namespace {

constexpr unsigned long long kOpsLimit = 6;
constexpr std::size_t kMemLimit = 4u << 20;
static_assert(crypto_pwhash_STRBYTES <= hostuser::kPasswordHash.kWidth);

bool Ready() { return sodium_init() >= 0; }

}  // namespace

bool HasPassword(const host::UserRecord& user) { return user[hostuser::kPasswordHash.kOffset] != 0; }

bool SetPassword(host::UserRecord& user, std::string_view password) {
  if (!Ready()) return false;
  char hash[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str(hash, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) {
    return false;
  }
  std::memset(user.data() + hostuser::kPasswordHash.kOffset, 0, hostuser::kPasswordHash.kWidth);
  std::memcpy(user.data() + hostuser::kPasswordHash.kOffset, hash, std::strlen(hash));
  sodium_memzero(hash, sizeof hash);
  return true;
}

PasswordCheck CheckPassword(const host::UserRecord& user, std::string_view password) {
  if (!HasPassword(user)) return PasswordCheck::NoneSet;
  if (!Ready()) return PasswordCheck::Wrong;
  // The field need not be NUL-terminated on disk: copy at most its width less one.
  char hash[hostuser::kPasswordHash.kWidth + 1] = {};
  std::memcpy(hash, user.data() + hostuser::kPasswordHash.kOffset, hostuser::kPasswordHash.kWidth);
  return crypto_pwhash_str_verify(hash, password.data(), password.size()) == 0
             ? PasswordCheck::Right
             : PasswordCheck::Wrong;
}

}  // namespace bbshost
