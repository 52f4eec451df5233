// Lines the listener and its nodes write to standard error (a journal or a file when they run
// as a service): each one whole, in one write, with the local time and a level in front:
//
//   2026-06-02 14:05:02 info bbshost: node 2: caller from 127.0.0.2:54836
//
// so that a line read from the journal or the file on its own says when and how bad.
#pragma once

namespace bbshost {

enum class LogLevel { Info, Warning, Error };

// printf-style; the text is cut at 1 KiB.
void StderrLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace bbshost
