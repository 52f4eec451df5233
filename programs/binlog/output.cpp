#include "programs/binlog/output.h"

#include <cerrno>

#include <unistd.h>

namespace binlog {

bool Output::Flush() {
  std::size_t done = 0;
  while (error_ == 0 && done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return error_ == 0;
}

}  // namespace binlog
