// bbshost-mkboard: builds a board directory from its readable sources.
//
//   bbshost-mkboard SRC_DIR BOARD_DIR
//   bbshost-mkboard --sample BOARD_DIR
//   bbshost-mkboard --tree SRC_DIR OUT_DIR
//
// Every file under SRC_DIR is copied to the same place under BOARD_DIR (BOARD.INI, module INI
// files, texts), except USERS.TXT, which becomes the user file USERS.BBS with its index
// USERSIDX.BBS in the board's user-base directory, and AKA.TXT, which becomes AKA.COR beside it.
// What a new board needs besides (an empty caller log, the message-base and upload folders) is
// made when missing, never emptied. --sample takes the sample board's sources installed beside
// the program (share/corvane/sample-board). --tree builds a whole board's file tree instead: the
// DOS drives with their folders and files, FILECFG.COR and board.env, from a source folder in the
// format of examples/board/README.md (board_build.h). Exit code 0, or 1 on any failure.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "examples/board/builder/aka_text.h"
#include "examples/board/builder/board_build.h"
#include "common/caller_log.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/userbase.h"
#include "examples/board/builder/userlist.h"
#include "dos/dos.h"
#include "dos/ascii.h"

namespace fsys = std::filesystem;

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.1.0"
#endif
#ifndef CORVANE_SAMPLE_RELDIR
#define CORVANE_SAMPLE_RELDIR "../share/corvane/sample-board"
#endif

namespace {

void Usage(std::FILE* out) {
  std::fputs("usage: bbshost-mkboard SRC_DIR BOARD_DIR\n"
             "       bbshost-mkboard --sample BOARD_DIR\n"
             "       bbshost-mkboard --tree SRC_DIR OUT_DIR\n"
             "Builds the board directory BOARD_DIR from the readable sources in SRC_DIR, or\n"
             "with --sample from the sample board's sources installed with the program.\n"
             "USERS.TXT becomes USERS.BBS and USERSIDX.BBS, AKA.TXT becomes AKA.COR; every\n"
             "other file is copied. An empty caller log BINLOG.CV is made when missing.\n"
             "--tree builds a board's file tree (drives, folders, files, FILECFG.COR and\n"
             "board.env) into OUT_DIR from SRC_DIR's tree.txt, filecfg.txt and board.txt.\n"
             "Exit codes: 0 done; 1 a usage error or a board that can't be built.\n",
             out);
}

// The sample board's sources, at their place beside the program's folder (the same in the build
// tree and after `cmake --install`).
std::string SampleSources(const char* argv0) {
  const std::string self = dos::OwnProgramPath(argv0);
  const auto slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return fsys::path(dir + "/" CORVANE_SAMPLE_RELDIR).lexically_normal().string();
}

// Makes an empty file when none is there; a file that exists is left as it is.
bool MakeIfMissing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

// The files and folders every new board needs that no source gives: the caller log that LOGVIEW
// and binlog read, the message base and the upload folder.
bool MakeBoardFiles(dos::FileSystem& fs, const bbshost::BoardSettings& settings) {
  std::error_code failure;
  for (const std::string* dir : {&settings.messageBase, &settings.uploadPath}) {
    const auto path = fs.HostPath(*dir);
    if (!path || (fsys::create_directories(*path, failure), failure)) {
      std::fprintf(stderr, "bbshost-mkboard: can't make the folder %s\n", dir->c_str());
      return false;
    }
  }
  const std::string log = common::CallerLogPath(settings.systemPath);
  const auto path = fs.HostPath(log);
  if (!path || !MakeIfMissing(*path)) {
    std::fprintf(stderr, "bbshost-mkboard: can't make the caller log %s\n", log.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs("bbshost-mkboard (Corvane Tools) " CORVANE_VERSION "\n", stdout);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--tree") {
    std::string error;
    if (!board::BuildBoard(argv[2], argv[3], &error)) {
      std::fprintf(stderr, "bbshost-mkboard: %s\n", error.c_str());
      return 1;
    }
    std::printf("bbshost-mkboard: built %s (settings in %s/board.env)\n", argv[3], argv[3]);
    return 0;
  }
  if (argc != 3) {
    Usage(stderr);
    return 1;
  }
  const bool sample = std::string_view(argv[1]) == "--sample";
  const std::string sourceName = sample ? SampleSources(argv[0]) : std::string(argv[1]);
  const fsys::path source = sourceName;
  std::error_code failure;
  fsys::create_directories(argv[2], failure);
  const fsys::path board = fsys::absolute(argv[2], failure);
  if (failure || !fsys::is_directory(source, failure)) {
    std::fprintf(stderr, "bbshost-mkboard: can't use %s or %s\n", sourceName.c_str(), argv[2]);
    return 1;
  }

  std::string usersText;
  bool haveUsers = false;
  for (auto it = fsys::recursive_directory_iterator(source, failure);
       !failure && it != fsys::recursive_directory_iterator(); it.increment(failure)) {
    const fsys::path relative = fsys::relative(it->path(), source, failure);
    if (it->is_directory()) {
      fsys::create_directories(board / relative, failure);
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string upper = relative.string();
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
    std::fprintf(stderr, "bbshost-mkboard: can't read %s - %s\n", sourceName.c_str(),
                 failure.message().c_str());
    return 1;
  }

  // The user file and the board's own files go where the board's settings put them.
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
  fs.Refresh();
  if (!MakeBoardFiles(fs, settings)) return 1;
  if (!haveUsers) return 0;
  const bbshost::UserListResult users = bbshost::ParseUserList(usersText);
  if (!users.users) {
    std::fprintf(stderr, "bbshost-mkboard: USERS.TXT %s\n", users.error.c_str());
    return 1;
  }
  if (const auto dir = fs.HostPath(settings.userBasePath)) fsys::create_directories(*dir, failure);
  bbshost::UserBase base(fs, settings.userBasePath);
  fs.Refresh();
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
