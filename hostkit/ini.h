// INI files of the modules, read and written on real files through the DOS file services.
//
// Syntax, line by line (DOS CR LF or Unix LF line ends read alike; a Ctrl-Z ends the file):
//   key=value      the key is the text before the first "=", with surrounding blanks and tabs
//                  removed; the value is the rest of the line, likewise trimmed. Keys are
//                  compared without regard to case; the first line with the key wins.
//   ; comment      a line whose first non-blank character is ";" or "#"
//   anything else  (blank lines, "[section]" lines, lines without "=") is ignored on reading.
// Writing a key replaces the value on the first line that holds it, keeping that line's spelling
// of the key, or appends "key=value" at the end; every other line (comments, unknown lines, later
// duplicates) is kept byte for byte. The file is created when it does not exist; new lines end in
// CR LF unless the file already uses bare LF line ends. A key that is empty, that holds "=" or
// that begins with ";" or "#", or a key or value that holds a line break, a NUL or a Ctrl-Z, is
// refused (the file is not touched): each would give a line that does not read back as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace hostkit {

// The value of `key` in the INI file named by the DOS path `file`; nothing when the file can't be
// opened or holds no such key.
[[nodiscard]] std::optional<std::string> ReadIniValue(dos::FileSystem& fs, std::string_view file,
                                                      std::string_view key);

// Stores `value` under `key`; false when the key or value is refused or the file can't be written.
// The new text is written to a hidden work file beside the file and then takes its place, so a
// write that fails part of the way leaves the file as it was.
[[nodiscard]] bool WriteIniValue(dos::FileSystem& fs, std::string_view file, std::string_view key,
                                 std::string_view value);

}  // namespace hostkit
