// The list writer: one per list (the all-files list, the new-files list).
//
// A list is DOS text in code page 437: every line ends in CR LF (or, asked for, UTF-8 text with
// LF line ends: the same list as a Linux reader sees it after iconv -f CP437). Before the first area it gets
// the sysop's header file, expanded as a template; each area that writes anything gets an empty
// line, its title line and an empty line, then its lines, then its totals; the list ends with a
// trailer. A list that received nothing at all is deleted when it is closed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "programs/quillet/header_template.h"

namespace quillet {

enum class ListKind { AllFiles, NewFiles };

// How a list goes to disk. The list is made as code page 437 text either way; Utf8 turns every
// byte from 0x80 up, the header's and the area names' included, into its UTF-8 sequence.
enum class ListEncoding { Cp437CrLf, Utf8Lf };

// The size that marks an off-line file: listed, but not present.
constexpr std::uint32_t kOffLine = 0xFFFFFFFFu;

struct FileEntry {
  std::string_view name;
  std::uint32_t size = 0;  // bytes, or kOffLine
  int day = 0;             // the file's date; not used for an off-line file
  int month = 0;           // 1 to 12 ("???" is shown for any other number)
  int year = 0;            // full year
  std::string_view description;
};

class ListWriter {
 public:
  // `startTime` and `selectionTitle` are offered to the header template with the list title.
  ListWriter(dos::FileSystem& fs, ListKind kind, std::string headerPath, std::string startTime,
             std::string selectionTitle, ListEncoding encoding = ListEncoding::Cp437CrLf);
  ~ListWriter();
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  // Creates the list, truncating an earlier one, held exclusively while it is open. On failure
  // returns false with the error number in *error.
  [[nodiscard]] bool Create(const std::string& path, int* error);

  // Writes a text line of the current area (its title first, if that is still pending).
  void WriteLine(std::string_view areaName, std::string_view text);
  // Formats and writes a file entry, counting it for the area totals.
  void WriteEntry(std::string_view areaName, const FileEntry& entry);
  // Ends the current area: its totals if it wrote anything here; resets the per-area counts.
  void FinishArea(std::string_view areaName);
  // Writes the trailer and closes the list, or closes and deletes a list that got nothing.
  // Returns false when a write to the list or its closing failed at any point of the run.
  [[nodiscard]] bool Close();
  // The errno of the first failed write or close; 0 while none has failed. After a failure
  // nothing more is written to the list.
  [[nodiscard]] int error() const { return error_; }

  // File entries written to this list in the current area.
  [[nodiscard]] std::uint32_t AreaFileCount() const { return areaFiles_; }

 private:
  void WriteAreaTitle(std::string_view areaName);
  // A line with no LF in code page 437, written as it stands with CR LF.
  void WriteCp437Line(std::string_view areaName, std::string_view text);
  void InsertHeader();
  void Put(std::string_view text);  // each LF goes out as CR LF, or as LF alone in UTF-8
  void Flush();

  dos::FileSystem& fs_;
  ListKind kind_;
  ListEncoding encoding_;
  std::string headerPath_;
  std::string startTime_;
  std::string selectionTitle_;
  std::string path_;
  dos::File file_;
  bool open_ = false;
  bool untouched_ = true;
  bool titlePending_ = true;
  // Wider than the host's own counters, so that a very large area cannot show a wrapped total.
  std::uint32_t areaFiles_ = 0;
  std::uint64_t areaBytes_ = 0;
  int error_ = 0;
  std::string out_;      // output waiting to be written
  std::string scratch_;  // an entry line being built
};

}  // namespace quillet
