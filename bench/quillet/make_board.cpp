// quillet_bench_board OUT_DIR [AREAS FILES]: a large board for timing Quillet.
//
// With AREAS and FILES: that many areas of that many files each (100 10000 is a board of a
// million files, for the peak memory). Without them: 1,000 ordinary areas of 100 files each and one area of 20,000 files, each with a listing that
// gives every file a description and every third file a continuation line, and two off-line
// entries (listed, not on disk) per hundred files. Files are sparse (sizes without contents); about one in twenty is dated within the
// last 30 days, the rest up to three years back.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "examples/board/builder/board_build.h"

namespace {

bool MakeArea(const std::string& out, std::string& filecfg, int areaNumber, const std::string& folder,
              int files, std::string* error) {
  const std::string dosDir = "C:\\BBS\\FILES\\" + folder + "\\";
  const std::string hostDir = out + "/C/BBS/FILES/" + folder + "/";
  std::string listing;
  listing.reserve(static_cast<std::size_t>(files) * 90);
  listing += "-----------------------------------------------------------------------\r\n";
  listing += " Files of area " + std::to_string(areaNumber) + "\r\n\r\n";
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    listing += name;
    listing += "  Archive number " + std::to_string(i) + " of area " + std::to_string(areaNumber) +
               ", a program with a description of ordinary length\r\n";
    if (i % 3 == 0) listing += "              and a continuation line that says a little more\r\n";
    if (i % 50 == 49) listing += "GONE" + std::to_string(i) + ".ZIP  An off-line file: listed, not on disk\r\n";
    const int age = (i * 7919 + areaNumber * 104729) % 1000;
    const int days = (i % 20 == 0) ? age % 30 : 30 + age;
    const std::uint64_t size = 1000 + static_cast<std::uint64_t>((i * 2654435761u) % 3000000u);
    if (!board::MakeSizedFile(hostDir + name, size, board::DaysFromToday(-days), error)) return false;
  }
  if (!board::WriteWholeFile(hostDir + "FILES.BBS", listing, -1, error)) return false;

  board::FileArea area;
  area.name = "Area " + std::to_string(areaNumber) + " (" + folder + ")";
  area.listing = dosDir + "FILES.BBS";
  area.directory = dosDir;
  area.level = 10;
  board::FileAreaBytes bytes{};
  if (!board::EncodeFileArea(area, bytes, error)) return false;
  filecfg.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: quillet_bench_board OUT_DIR [AREAS FILES]\n");
    return 1;
  }
  const std::string out = argv[1];
  const int areas = argc == 4 ? std::atoi(argv[2]) : 1000;
  const int files = argc == 4 ? std::atoi(argv[3]) : 100;
  if (areas < 1 || areas > 9999 || files < 1 || files > 9999999) {
    std::fprintf(stderr, "quillet_bench_board: 1 to 9999 areas of 1 to 9999999 files\n");
    return 1;
  }
  std::string filecfg, error;
  bool ok = true;
  for (int a = 1; ok && a <= areas; ++a) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "A%04d", a);
    ok = MakeArea(out, filecfg, a, folder, files, &error);
  }
  if (argc == 2) ok = ok && MakeArea(out, filecfg, 1001, "BIG", 20000, &error);
  ok = ok && board::WriteWholeFile(out + "/C/BBS/FILECFG.COR", filecfg, -1, &error);
  ok = ok && board::WriteWholeFile(out + "/board.env",
                                   "export DOSDRIVE_C='" + out + "/C'\nexport CORVANE='C:\\BBS'\n", -1, &error);
  if (!ok) {
    std::fprintf(stderr, "quillet_bench_board: %s\n", error.c_str());
    return 1;
  }
  std::printf("quillet_bench_board: built %s\n", out.c_str());
  return 0;
}
