// bbshost-mkboard: builds a board directory from its readable sources.
//
//   bbshost-mkboard SRC_DIR BOARD_DIR
//
// Every file under SRC_DIR is copied to the same place under BOARD_DIR (BOARD.INI, module INI
// files, texts), except USERS.TXT, which becomes the user file USERS.BBS with its index
// USERSIDX.BBS in the board's user-base directory, and AKA.TXT, which becomes AKA.COR beside it.
// Exit code 0, or 1 on any failure.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/bbshost/aka_text.h"
#include "hosts/bbshost/boardfiles.h"
#include "hosts/bbshost/settings.h"
#include "hosts/bbshost/userbase.h"
#include "hosts/bbshost/userlist.h"
#include "dos/dos.h"
#include "dos/ascii.h"

namespace fsys = std::filesystem;

// Walks the source tree once, copying or converting files as it meets them, but only remembers the
// text of USERS.TXT. The user file is built after the walk because its directory comes from the
// board's own BOARD.INI, which may be copied later than USERS.TXT is met. Settings are then
// parsed, their paths resolved against the absolute board path, the list parsed, and the records
// appended one by one before the index is built from them. A failure ends the run where it
// happens, and what was written up to then stays in the board directory.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bbshost-mkboard SRC_DIR BOARD_DIR\n");
    return 1;
  }
  const fsys::path source = argv[1];
  std::error_code failure;
  fsys::create_directories(argv[2], failure);
  const fsys::path board = fsys::absolute(argv[2], failure);
  if (failure || !fsys::is_directory(source, failure)) {
    std::fprintf(stderr, "bbshost-mkboard: can't use %s or %s\n", argv[1], argv[2]);
    return 1;
  }

  std::string usersText;
  bool haveUsers = false;
  // The walk reports a directory before its contents, so the target directory exists by the time a
  // file is copied into it. An error also ends the loop, which is why `failure` is looked at again
  // after it.
  for (auto it = fsys::recursive_directory_iterator(source, failure);
       !failure && it != fsys::recursive_directory_iterator(); it.increment(failure)) {
    const fsys::path relative = fsys::relative(it->path(), source, failure);
    if (it->is_directory()) {
      fsys::create_directories(board / relative, failure);
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string upper = relative.string();
    // The whole relative path is compared, in upper case: "users.txt" at the top matches, while
    // "SUB/USERS.TXT" does not and is copied as it is.
    upper = dos::UpperAscii(upper);
    if (upper == "AKA.TXT") {
      dos::FileSystem fs;
      const auto text = fs.ReadWholeFile(it->path().string());
      std::string error = "can't be read";
      const auto records = text ? bbshost::BuildAkaFile(*text, error) : std::nullopt;
      const fsys::path target = board / relative.parent_path() / "AKA.COR";
      if (records) {
        std::ofstream(target, std::ios::binary | std::ios::trunc) << *records;
      }
      // The temporary stream is closed at the end of its own statement, so the size read here is
      // the final one and a short write shows up as a difference.
      if (!records || fsys::file_size(target, failure) != records->size()) {
        std::fprintf(stderr, "bbshost-mkboard: AKA.TXT %s\n", error.c_str());
        return 1;
      }
      continue;
    }
    if (upper == "USERS.TXT") {
      dos::FileSystem fs;
      const auto text = fs.ReadWholeFile(it->path().string());
      if (!text) {
        std::fprintf(stderr, "bbshost-mkboard: can't read %s\n", it->path().c_str());
        return 1;
      }
      usersText = *text;
      haveUsers = true;
      continue;
    }
    fsys::copy_file(it->path(), board / relative, fsys::copy_options::overwrite_existing, failure);
    if (failure) {
      std::fprintf(stderr, "bbshost-mkboard: can't copy %s - %s\n", it->path().c_str(),
                   failure.message().c_str());
      return 1;
    }
  }
  if (failure) {
    std::fprintf(stderr, "bbshost-mkboard: can't read %s - %s\n", argv[1], failure.message().c_str());
    return 1;
  }
  // Without a USERS.TXT, a user file already in the board is left alone.
  if (!haveUsers) return 0;

  // The user file goes where the board's settings put the user base.
  dos::FileSystem fs;
  bbshost::BoardSettings settings;
  if (const auto text = fs.ReadWholeFile((board / "BOARD.INI").string())) {
    auto parsed = bbshost::ParseSettings(*text);
    if (!parsed.settings) {
      std::fprintf(stderr, "bbshost-mkboard: BOARD.INI %s\n", parsed.error.c_str());
      return 1;
    }
    settings = std::move(*parsed.settings);
  }
  bbshost::ResolvePaths(settings, board.string());
  // The list is parsed before the old user file is removed, so a list that is refused leaves the
  // old users in place.
  const bbshost::UserListResult users = bbshost::ParseUserList(usersText);
  if (!users.users) {
    std::fprintf(stderr, "bbshost-mkboard: USERS.TXT %s\n", users.error.c_str());
    return 1;
  }
  if (const auto dir = fs.HostPath(settings.userBasePath)) fsys::create_directories(*dir, failure);
  bbshost::UserBase base(fs, settings.userBasePath);
  fs.Refresh();
  // The records are appended, so the old file has to go first; otherwise a second run into the
  // same board would add the list to the users already there.
  fs.Remove(base.usersPath());
  for (const host::UserRecord& user : *users.users) {
    if (!base.Append(user)) {
      std::fprintf(stderr, "bbshost-mkboard: can't write %s\n", base.usersPath().c_str());
      return 1;
    }
  }
  if (!base.RebuildIndex()) {
    std::fprintf(stderr, "bbshost-mkboard: can't write %s\n", base.indexPath().c_str());
    return 1;
  }
  return 0;
}
