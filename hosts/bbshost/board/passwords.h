// Callers' passwords, kept as Argon2id hashes (libsodium's crypto_pwhash_str) in a field of the
// user record that belongs to the host:
//
//   OFFSET  WIDTH  FIELD
//   0x0A0   128    password hash   NUL-terminated crypto_pwhash_str text ("$argon2id$v=19$...");
//                                  all zeros: no password set (the user can't call over the
//                                  network until the sysop gives one)
//
// A password is never kept, logged or shown in clear; it lives only in the caller's line buffer.
// The cost of a new hash is the board's (PasswordMemoryMiB, PasswordPasses; 7 MiB and five
// passes by default, as strong as the larger settings with fewer passes but the smallest node).
// The text form holds its own cost, so a hash of an older, lower cost still checks; a login with
// the right password replaces such a hash with one of the board's cost (NeedsRehash).
#pragma once

#include <cstddef>
#include <string_view>

#include "host/records.h"
#include "hosts/bbshost/board/settings.h"

namespace bbshost {

namespace hostuser {
inline constexpr common::TextField<0x0A0, 128> kPasswordHash{};
static_assert(kPasswordHash.kOffset >= host::user::kLevel.kEnd + 4 &&
              kPasswordHash.kEnd <= host::user::kDateFormat.kOffset);
}  // namespace hostuser

// The bounds a new password must keep (bytes of code page 437).
inline constexpr std::size_t kPasswordMinimum = 4;
inline constexpr std::size_t kPasswordMaximum = 32;

enum class PasswordCheck { Right, Wrong, NoneSet };

[[nodiscard]] bool HasPassword(const host::UserRecord& user);
// Hashes `password` into the record; false when the hash could not be made (out of memory).
[[nodiscard]] bool SetPassword(host::UserRecord& user, std::string_view password,
                               const PasswordCost& cost = {});
[[nodiscard]] PasswordCheck CheckPassword(const host::UserRecord& user, std::string_view password);
// True when the stored hash was made at another cost than `cost` (or can't be read as a hash).
[[nodiscard]] bool NeedsRehash(const host::UserRecord& user, const PasswordCost& cost);
// Checks `password` against a hash of no user at `cost`, so that a name the file does not hold
// takes as long to answer as a wrong password does.
void CheckNoOnesPassword(std::string_view password, const PasswordCost& cost);

}  // namespace bbshost
