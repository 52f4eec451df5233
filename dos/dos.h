// DOS file services on Linux.
//
// Board files are named by DOS paths ("C:\BBS\FILECFG.COR", "files\util\files.bbs"). This layer
// maps them onto the host file system and offers the handful of DOS services the programs and the
// host use: opening with a sharing mode, create-or-truncate, delete, length and set-length,
// positioning, gather writes, whole-file reads, replacing a file's contents by renaming a work
// file over it, DOS text reading, the plain-file directory search and the program's own path.
// Every call on a file goes through the seam in dos/file_ops.h, where tests inject faults.
//
// The code is split by job: files.cpp (open files and the operations on whole files),
// paths.cpp (path mapping and the directory search), text.cpp (DOS text and code page 437).
//
// Path mapping:
//   - "X:" at the start names a drive; it maps to the host directory in the environment variable
//     DOSDRIVE_X (DOSDRIVE_C=/srv/dos/c). An unmapped drive fails like a missing file (ENOENT);
//     ErrorTextFor names the missing setting in place of the bare error text.
//   - "\" and "/" both separate components.
//   - A path that starts with a separator (after any drive) is absolute: on the drive's directory,
//     or on the host root without a drive. Any other path is relative to the drive's directory,
//     or to the current directory without a drive.
//   - Each component matches a host name without regard to case; an exact match wins. A component
//     that matches nothing is kept as written (so that a file can be created under that name).
//   - Directory listings are read once per directory and kept in the `FileSystem` object, so a run
//     over thousands of files reads each directory once (until Release or Refresh drops them;
//     KeepParentsOf has Refresh spare the folders above a board).
//   - The directory search remembers the last folder it looked in, with an open handle on it:
//     names looked up one after another in one folder cost a name-table look-up and a stat
//     relative to that folder, with no path to take apart, spell or walk again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "dos/file_ops.h"

namespace dos {

enum class Access { Read, ReadWrite, Write };

// DenyNone: others may read and write meanwhile. Exclusive: no other handle may have the file
// open. Both are advisory locks held for as long as the file is open: a shared open is refused
// (EACCES) while the file is held exclusively, an exclusive open while it is open at all.
enum class Share { DenyNone, Exclusive };

enum class Seek { Set, Current, End };

// The error of an open that found a FIFO, a device or a socket where a regular file is expected.
// Such a file is a system file to this layer: opening one is refused at once, without waiting
// for a FIFO's other end or reading a device without end. Not an errno value; ErrorText knows it.
inline constexpr int kNotRegularFile = 0x10000;

// An open file. Move-only; closes on destruction. A failed open yields a File whose `ok()` is
// false and whose `error()` holds the errno of the failure. Each call goes through the FileOps of
// the FileSystem that opened it.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  [[nodiscard]] bool ok() const { return fd_ >= 0; }
  [[nodiscard]] int error() const { return error_; }

  // Read up to `size` bytes at the current position; returns the count read (0 at the end),
  // or -1 on error.
  [[nodiscard]] long Read(void* buffer, std::size_t size);
  // Write all `size` bytes at the current position; returns the count written, or -1.
  [[nodiscard]] long Write(const void* buffer, std::size_t size);
  // Positioned read and write that do not move the file position.
  [[nodiscard]] long ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  [[nodiscard]] long WriteAt(std::uint64_t offset, const void* buffer, std::size_t size);
  // Writes the runs one after the other from `offset` on, with as few calls as the system
  // allows (it takes at most kMaxGatherRuns runs a call); the position does not move. Returns
  // the bytes written: less than the runs hold when a call fails (error() tells why, EIO for a
  // call that wrote nothing). The runs are used up: their entries are moved along as they go out.
  [[nodiscard]] std::size_t WriteGatherAt(std::uint64_t offset, std::span<iovec> runs);
  // Returns the new position, or -1.
  [[nodiscard]] std::int64_t SeekTo(std::int64_t offset, Seek whence = Seek::Set);
  // Returns the length in bytes, or -1.
  [[nodiscard]] std::int64_t Length() const;
  [[nodiscard]] bool SetLength(std::uint64_t length);
  // Everything from the current position to the end, appended to `out`; false when a read fails
  // (what was read before stays in `out`).
  [[nodiscard]] bool ReadToEnd(std::string& out);
  // Puts what was written on the disk before returning.
  [[nodiscard]] bool Sync();
  // Returns false (and sets error()) when closing reports a failure.
  bool Close();

  // An exclusive lock on `length` bytes from `start` (0: up to any length), apart from the
  // sharing-mode locks: it stops only other handles' range locks that overlap it, those of this
  // process included, and never an open, a read or a write. Needs write access. Does not wait:
  // returns 0, EACCES while another handle holds an overlapping lock, or the errno of a failure.
  [[nodiscard]] int TryLockRange(std::uint64_t start, std::uint64_t length);
  // Lets go of such a lock (closing the handle does too).
  void UnlockRange(std::uint64_t start, std::uint64_t length);

  static constexpr int kMaxGatherRuns = 1024;  // IOV_MAX on Linux

 private:
  friend class FileSystem;
  File(FileOps& ops, int fd, int error) : ops_(&ops), fd_(fd), error_(error) {}
  static File Failed(int error) { return File(SystemFileOps(), -1, error); }

  FileOps* ops_ = nullptr;
  int fd_ = -1;
  int error_ = 0;
};

// A plain file found by the directory search.
struct DirEntry {
  std::string name;       // the name as it stands on the host
  std::uint32_t size = 0; // bytes; a file larger than 4 GiB - 1 reports 0xFFFFFFFE
  int day = 0;            // last modification, local calendar date
  int month = 0;          // 1 to 12
  int year = 0;           // full year, 1994
};

// The file-system view of one run: drive mapping plus the per-directory name tables.
class FileSystem {
 public:
  // Drive mapping from the process environment (DOSDRIVE_A .. DOSDRIVE_Z); the file calls of
  // InstalledFileOps(), or of `ops`.
  FileSystem();
  explicit FileSystem(FileOps& ops);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Maps a DOS path to the host path it names. Fails (nullopt, *error = ENOENT) only for an
  // unmapped drive; components that do not exist are kept as written.
  [[nodiscard]] std::optional<std::string> HostPath(std::string_view dosPath, int* error = nullptr);

  // Opens an existing file; never creates or truncates it. A directory is refused (EACCES),
  // and so is anything else that is not a regular file (kNotRegularFile), without blocking.
  [[nodiscard]] File Open(std::string_view dosPath, Access access, Share share);
  // Opens the file for reading and writing, making it empty first when it does not exist; never
  // truncates, so that a file another program makes at the same moment keeps what it wrote.
  [[nodiscard]] File OpenOrMake(std::string_view dosPath, Share share);
  // Creates the file, or truncates it when it exists. A new file gets read and write permission
  // for everyone less the process's umask, as any Unix program's files do (so that a web or FTP
  // server may publish a list); an existing file keeps its permissions. An existing FIFO, device
  // or socket is refused (kNotRegularFile), and left as it was.
  [[nodiscard]] File Create(std::string_view dosPath, Share share);
  // Deletes a file; returns false (with *error set) when that fails.
  bool Remove(std::string_view dosPath, int* error = nullptr);

  // The whole file, opened for reading with `share`; nothing (with *error set: ENOENT for a
  // missing file) when it cannot be opened or read.
  [[nodiscard]] std::optional<std::string> ReadWholeFile(std::string_view dosPath,
                                                         Share share = Share::DenyNone,
                                                         int* error = nullptr);

  // Puts `bytes` in place of the file's contents so that a failure part of the way loses
  // nothing: they go to a work file beside it (the hidden name ".NAME.$$$"), which is synced
  // and then renamed over the file. Meanwhile the old file is held exclusively, so the
  // replacement is refused (EACCES) while another handle has it open. A file that does not exist
  // is made; an existing one keeps its permissions, and through a link the file it names is
  // replaced, not the link. Returns false (with *error set) when anything fails; the work file is
  // then removed and the old file stands as it was.
  [[nodiscard]] bool ReplaceContents(std::string_view dosPath, std::string_view bytes,
                                     int* error = nullptr);

  // The first directory entry that matches `dosPattern` and is a plain file. The last component
  // may hold the wildcards * and ?, matched as DOS matches them, without regard to case.
  // Directories, dot-files (hidden), and anything that is not a regular file (system) do not match;
  // read-only files do.
  [[nodiscard]] std::optional<DirEntry> FindFirstPlainFile(std::string_view dosPattern);
  // The same search for a plain `name` (no wildcard, no separator) in the folder `dosDir`, with
  // no path to put together or take apart: a run down a listing asks for one name after another
  // in one folder. The name as written is stat'ed first; the folder's names are looked through
  // only when that is not a plain file.
  [[nodiscard]] std::optional<DirEntry> FindPlainFile(std::string_view dosDir, std::string_view name);

  // The text to show for `error`, met on `dosPath`: for a path on a drive with no DOSDRIVE_X
  // setting "drive C: is not mapped (set DOSDRIVE_C)", else the run-time library's description
  // (ErrorText). One line, no line end.
  [[nodiscard]] std::string ErrorTextFor(std::string_view dosPath, int error) const;
  // The drive letter (upper case) when `dosPath` starts with a drive that has no DOSDRIVE_X.
  [[nodiscard]] std::optional<char> UnmappedDrive(std::string_view dosPath) const;

  // Forget the cached listings (after another program may have changed a directory).
  void Refresh();
  // Forget the listing of one folder, when a run is done with it: a walk over many folders then
  // holds the names of one folder at a time, not of all of them. The folder's parents stay known.
  void Release(std::string_view dosDir);
  // Keeps the listings of the folders that lead to `dosPath` (not of the folder it names) across
  // Refresh. Those folders change rarely, and a call that refreshes a dozen times would read
  // every one of them again each time, only to spell the path down to its board. A kept listing
  // that lacks a name, or one that the plain-file search looks in, is read again after a Refresh
  // as any other, so a file made there since is found; a name it has leads on as it stands.
  void KeepParentsOf(std::string_view dosPath);

 private:
  struct Impl;
  [[nodiscard]] File Adopt(int fd, int error = 0) { return File(ops_, fd, error); }
  FileOps& ops_;
  Impl* impl_;
};

// Reads a DOS text file: every CR byte is dropped and a Ctrl-Z (0x1A) ends the file.
class TextReader {
 public:
  explicit TextReader(File file);
  [[nodiscard]] bool ok() const { return file_.ok(); }
  // Like fgets with a buffer of maxChars + 1: reads up to and including the next line feed, but
  // at most `maxChars` characters. Returns false at the end of the text (nothing read).
  [[nodiscard]] bool ReadLine(std::string& line, std::size_t maxChars);

 private:
  bool Fill();
  File file_;
  char buffer_[65536];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// Code page 437, one table both ways. Text shown on a UTF-8 terminal: one code point per byte,
// control bytes kept.
[[nodiscard]] std::string Cp437ToUtf8(std::string_view text);
// One byte's UTF-8 form (1 to 3 bytes; a control byte as it is), for writers that build their
// output in place.
[[nodiscard]] std::string_view Cp437Glyph(unsigned char byte);
// The byte of a code point from U+0080 up; nothing when the code page lacks it.
[[nodiscard]] std::optional<unsigned char> Cp437ByteOf(char32_t codePoint);
// UTF-8 text from outside (a command line, a menu file) in code page 437; nothing when it is no
// valid UTF-8 or holds a character that code page lacks.
[[nodiscard]] std::optional<std::string> Utf8ToCp437(std::string_view text);

// An absolute host directory as a DOS path that the mapping takes back to it, ending in a
// backslash: "/srv/board" gives "\srv\board\".
[[nodiscard]] std::string DosPathOf(std::string_view hostDir);

// The run-time library's description of an error number, one line, no line end.
[[nodiscard]] std::string ErrorText(int error);

// The running program's own path as the system reports it (links resolved); `fallback` (the
// command line's first word), or empty text when that is null, when the system cannot tell.
[[nodiscard]] std::string OwnProgramPath(const char* fallback);

// True when `dosPath`, mapped as every path is (components without regard to case), names
// something below `dosFolder`: links and ".." resolved, the folder itself not counted. A path on
// an unmapped drive is never inside.
[[nodiscard]] bool InsideFolder(FileSystem& fs, std::string_view dosPath, std::string_view dosFolder);

}  // namespace dos
