/*
 * Builds a log line in a stack buffer (time, level, printf text, newline) and hands it to standard
 * error in a single write.
 */
#include "hosts/bbshost/nodes/stderr_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace bbshost {

void StderrLine(LogLevel level, const char* format, ...) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Holds the longest line: 20 bytes of time, 8 of "warning ", 1023 of text and the newline make
  // 1052.
  char line[1200];
  std::size_t used = std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S ", &local);
  const char* name = level == LogLevel::Info ? "info" : level == LogLevel::Warning ? "warning" : "error";
  const int named = std::snprintf(line + used, sizeof line - used, "%s ", name);
  if (named > 0) used += static_cast<std::size_t>(named);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + used, 1024, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so a text of 3000 bytes is counted as the 1023 that
  // were stored; otherwise used would run past the buffer.
  if (n > 0) used += std::min<std::size_t>(static_cast<std::size_t>(n), 1023);
  line[used++] = '\n';
  // One write, so that lines of several processes never mix.
  std::fflush(stderr);
  ssize_t ignored = ::write(STDERR_FILENO, line, used);
  (void)ignored;
}

}  // namespace bbshost
