/*
 * Makes, checks and ages password hashes through libsodium, with the hash text held in a fixed
 * field of the user record. The first byte of that field decides whether a password is set, so it
 * is looked at before any hashing. Checks copy the field into a terminated buffer, because
 * libsodium reads the hash as a C string. OpsLimit and MemLimit convert the cost both for making a
 * hash and for judging its age, so an unchanged cost asks for no rehash.
 */
#include "hosts/bbshost/board/passwords.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

namespace bbshost {

namespace {

static_assert(crypto_pwhash_STRBYTES <= hostuser::kPasswordHash.kWidth);

// sodium_init gives 1 when the library is already set up, so each function can call this first;
// only a negative result is a failure.
bool Ready() { return sodium_init() >= 0; }

unsigned long long OpsLimit(const PasswordCost& cost) {
  return static_cast<unsigned long long>(cost.passes);
}
std::size_t MemLimit(const PasswordCost& cost) {
  // The shift turns MiB into bytes, 7 into 7340032; the cast comes first so that it is not done in
  // int, which 2048 MiB would overflow.
  return static_cast<std::size_t>(cost.memoryMiB) << 20;
}

// The stored text, NUL-terminated: the field need not be on disk.
using HashText = std::array<char, hostuser::kPasswordHash.kWidth + 1>;
HashText StoredHash(const host::UserRecord& user) {
  HashText hash{};
  std::memcpy(hash.data(), user.data() + hostuser::kPasswordHash.kOffset,
              hostuser::kPasswordHash.kWidth);
  return hash;
}

}  // namespace

bool HasPassword(const host::UserRecord& user) { return user[hostuser::kPasswordHash.kOffset] != 0; }

bool SetPassword(host::UserRecord& user, std::string_view password, const PasswordCost& cost) {
  if (!Ready()) return false;
  char hash[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str(hash, password.data(), password.size(), OpsLimit(cost), MemLimit(cost)) !=
      0) {
    return false;
  }
  // Only reached once hashing has succeeded, so a failure keeps the old password. Clearing the
  // full width leaves no tail of a longer old hash.
  std::memset(user.data() + hostuser::kPasswordHash.kOffset, 0, hostuser::kPasswordHash.kWidth);
  std::memcpy(user.data() + hostuser::kPasswordHash.kOffset, hash, std::strlen(hash));
  sodium_memzero(hash, sizeof hash);
  return true;
}

PasswordCheck CheckPassword(const host::UserRecord& user, std::string_view password) {
  if (!HasPassword(user)) return PasswordCheck::NoneSet;
  // Without a working library nothing can be verified, so the login is refused.
  if (!Ready()) return PasswordCheck::Wrong;
  const HashText hash = StoredHash(user);
  return crypto_pwhash_str_verify(hash.data(), password.data(), password.size()) == 0
             ? PasswordCheck::Right
             : PasswordCheck::Wrong;
}

bool NeedsRehash(const host::UserRecord& user, const PasswordCost& cost) {
  if (!HasPassword(user) || !Ready()) return false;
  const HashText hash = StoredHash(user);
  return crypto_pwhash_str_needs_rehash(hash.data(), OpsLimit(cost), MemLimit(cost)) != 0;
}

void CheckNoOnesPassword(std::string_view password, const PasswordCost& cost) {
  if (!Ready()) return;
  // A fixed salt is fine: the hash is never compared for a user, only computed for its time.
  static const unsigned char kSalt[crypto_pwhash_SALTBYTES] = {};
  unsigned char out[32];
  // Out of memory makes it quicker, which tells nothing a guesser could use on another name.
  if (crypto_pwhash(out, sizeof out, password.data(), password.size(), kSalt, OpsLimit(cost),
                    MemLimit(cost), crypto_pwhash_ALG_ARGON2ID13) == 0) {
    sodium_memzero(out, sizeof out);
  }
}

}  // namespace bbshost
