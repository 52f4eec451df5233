// Writes a caller log of realistic calls and a name list for the stripper:
//   morrick_bench_gen <dir> [records] [strip per mille]
// <dir>/BINLOG.CV gets `records` calls (default 1,000,000) by callers drawn from a pool of
// first and last names; <dir>/morrick.INI lists about `strip` per mille of the pool (default
// 100), so that about that share of the calls, spread over the whole log, is stripped.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/caller_log.h"
#include "dos/ascii.h"

namespace {

// Crosses the two name tables into a pool of callers, draws which of them go on the strip list,
// then writes a log whose callers are drawn from the same pool. One generator with a fixed seed
// feeds both steps in that order, so a run can be repeated with the same standard library. The
// share of listed calls is counted on the way and printed, as a figure to check a stripper's
// result against.
const char* const kFirst[] = {
    "John",  "Mary",   "Robert", "Patricia", "Michael", "Linda",   "William", "Barbara", "David",
    "Susan", "Richard", "Karen", "Joseph",   "Nancy",   "Thomas",  "Lisa",    "Charles", "Betty",
    "Mark",  "Sandra", "Paul",   "Donna",    "Steven",  "Carol",   "Kevin",   "Ruth",    "Brian",
    "Sharon", "George", "Laura", "Edward",   "Cynthia", "Ronald",  "Angela",  "Timothy", "Helen",
    "Jason", "Brenda", "Jeff",   "Pamela",   "Frank",   "Nicole",  "Gary",    "Emma",    "Eric",
    "Anna",  "Larry",  "Diane",  "Scott",    "Julie",   "Hans",    "Ingrid",  "Pierre",  "Marie",
    "Jan",   "Greta",  "Olaf",   "Sven",     "Ahmed",   "Yuki"};
const char* const kLast[] = {
    "Smith",   "Johnson",  "Williams", "Brown",  "Jones",    "Miller",   "Davis",   "Garcia",
    "Rodriguez", "Wilson", "Martinez", "Anderson", "Taylor", "Thomas",  "Hernandez", "Moore",
    "Martin",  "Jackson",  "Thompson", "White",  "Lopez",    "Lee",      "Gonzalez", "Harris",
    "Clark",   "Lewis",    "Robinson", "Walker", "Perez",    "Hall",     "Young",   "Allen",
    "Sanchez", "Wright",   "King",     "Scott",  "Green",    "Baker",    "Adams",   "Nelson",
    "Hill",    "Ramirez",  "Campbell", "Mitchell", "Roberts", "Carter",  "Phillips", "Evans",
    "Turner",  "Torres",   "Parker",   "Collins", "Edwards", "Stewart", "Flores",  "Morris",
    "Nguyen",  "Murphy",   "Rivera",   "Cook",   "Mueller",  "Schmidt",  "Dubois",  "Jansen",
    "Larsen",  "Nakamura", "O'Brien",  "van der Berg", "MacDonald", "St. Claire"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: morrick_bench_gen <dir> [records] [strip per mille]\n");
    return 1;
  }
  const std::string dir = argv[1];
  const long records = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int perMille = argc > 3 ? std::atoi(argv[3]) : 100;

  std::vector<std::string> pool;
  // 60 first names by 70 last names give 4200 different callers.
  for (const char* f : kFirst)
    for (const char* l : kLast) pool.push_back(std::string(f) + " " + l);

  std::mt19937 rng(19940817);
  std::vector<bool> listed(pool.size());
  std::FILE* list = std::fopen((dir + "/morrick.INI").c_str(), "wb");
  if (!list) return 2;
  std::fputs("; callers whose calls are stripped from the caller log\r\n", list);
  std::uniform_int_distribution<int> mille(0, 999);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    // The draw comes before the test, for every name, so another strip share leaves the generator
    // in the same state and the log's records unchanged. With 100, the draws 0 to 99 out of 0 to
    // 999 list a name: about 420 of the 4200.
    if (mille(rng) >= perMille) continue;
    // Marked by pool index, so the spelling written to the list has no effect on the count of
    // stripped calls.
    listed[i] = true;
    std::string name = pool[i];
    if (i % 3 == 0)  // the sysop types some names in capitals; they match all the same
      for (char& c : name) c = dos::UpperAscii(c);
    std::fprintf(list, "%s\r\n", name.c_str());
  }
  std::fclose(list);

  std::FILE* log = std::fopen((dir + "/BINLOG.CV").c_str(), "wb");
  if (!log) return 2;
  std::uniform_int_distribution<std::size_t> who(0, pool.size() - 1);
  const std::uint32_t bauds[] = {0, 2400, 9600, 14400, 19200, 28800, 33600};
  long stripped = 0;
  std::vector<std::uint8_t> block;
  block.reserve(200 * 4096);
  for (long i = 0; i < records; ++i) {
    common::CallerLogRecord r;
    // Must come before the setters, which then overwrite their own fields; bytes that no setter
    // touches keep the noise.
    for (auto& b : r.bytes) b = static_cast<std::uint8_t>(rng());  // what the host leaves there
    std::size_t caller = who(rng);
    // A bool adds 0 or 1. Callers are drawn evenly, so a million records at 100 per mille come to
    // roughly 100,000.
    stripped += listed[caller];
    r.setDate(static_cast<std::uint8_t>(1 + rng() % 28), static_cast<std::uint8_t>(1 + rng() % 12),
              static_cast<std::uint8_t>(90 + rng() % 10));
    r.setLogin(static_cast<std::uint8_t>(rng() % 24), static_cast<std::uint8_t>(rng() % 60));
    // Drawn independently of the login, so a logoff time can be earlier than its login time.
    r.setLogoff(static_cast<std::uint8_t>(rng() % 24), static_cast<std::uint8_t>(rng() % 60));
    r.setUserName(pool[caller]);
    r.setBaud(bauds[rng() % 7]);
    r.setLine(static_cast<std::int16_t>(1 + rng() % 8));
    r.setDownloadK(static_cast<std::uint32_t>(rng() % 5000));
    r.setUploadK(static_cast<std::uint32_t>(rng() % 500));
    r.setYl(static_cast<std::int16_t>(rng() % 100));
    block.insert(block.end(), r.bytes.begin(), r.bytes.end());
    // Writes once at least 819,200 bytes have gathered, and again at the last record for the rest.
    // With zero records the loop never runs and the log stays empty.
    if (block.size() >= 200 * 4096 || i + 1 == records) {
      if (std::fwrite(block.data(), 1, block.size(), log) != block.size()) return 2;
      block.clear();
    }
  }
  // Closing flushes what stdio still holds, so a full disk may show only here; the totals are
  // printed only after it succeeds.
  if (std::fclose(log) != 0) return 2;
  std::printf("%ld records, %ld of them by listed callers\n", records, stripped);
  return 0;
}
