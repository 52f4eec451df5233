// How the host opens and appends to its board files (the user file, the stores, the logs, the
// answers files), which other nodes share: under a lock, waiting a while for another node's,
// and never leaving half an append behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace bbshost {

// Opens a board file for reading and writing, held exclusively, and creates it (empty, never
// truncating) when it does not exist. The listings are read afresh first, so that a file another
// program made meanwhile is opened, never taken for missing. While another handle (another node)
// holds the file, the open waits for it, up to 5 seconds.
// Who may read a file the host makes: everyone less the umask, as any Unix program's files; or
// the owner alone (the user file, which holds the password hashes), whatever the umask.
enum class Readers { Everyone, OwnerOnly };
[[nodiscard]] dos::File OpenOrCreate(dos::FileSystem& fs, const std::string& path,
                                     Readers readers = Readers::Everyone);
// Opens a board file for reading, shared, waiting up to 5 seconds while a writer holds it.
[[nodiscard]] dos::File OpenShared(dos::FileSystem& fs, const std::string& path);

// Writes `bytes` at `at`, the end of `file`, in one piece; when that fails, sets the length back
// to `at`, so that no part of them stays.
[[nodiscard]] bool AppendWhole(dos::File& file, std::uint64_t at, std::string_view bytes);

}  // namespace bbshost
