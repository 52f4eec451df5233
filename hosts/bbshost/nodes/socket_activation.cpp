/*
 * Takes listening sockets from systemd and reports the listener's state back to it. The sockets
 * are accepted or refused as a whole, with the reason in HandedOver::error. A reload is reported
 * as NotifyReloading followed by NotifyReady.
 */
#include "hosts/bbshost/nodes/socket_activation.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace bbshost {

HandedOver TakeHandedOverSockets() {
  HandedOver out;
  char** names = nullptr;
  const int count = ::sd_listen_fds_with_names(1, &names);
  if (count < 0) {
    out.error = "the sockets handed over can't be taken";
    return out;
  }
  for (int i = 0; i < count; ++i) {
    const int fd = SD_LISTEN_FDS_START + i;
    const std::string name = names != nullptr && names[i] != nullptr ? names[i] : "";
    const LineKindInfo* kind = KindBySocketName(name);
    // Only the first problem is reported; the loop still runs on, and the sockets gathered are
    // dropped below.
    if (out.error.empty() && kind == nullptr) {
      std::string known;
      for (const LineKindInfo& info : kLineKinds) known += std::string(known.empty() ? "" : ", ") + info.socketName;
      out.error = "a socket was handed over as \"" + name + "\"; the names of listening sockets are " + known;
    } else if (out.error.empty() && ::sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0) {
      out.error = "the socket handed over as \"" + name + "\" is no listening stream socket";
    }
    if (kind != nullptr) out.sockets.push_back({kind->kind, fd, LocalAddressText(fd)});
  }
  // The library allocates the array and each name in it, and leaves both for its caller to free.
  if (names != nullptr) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
  }
  if (!out.error.empty()) {
    // One bad socket closes them all, so none stays open and listening with nobody to accept from
    // it.
    for (int i = 0; i < count; ++i) ::close(SD_LISTEN_FDS_START + i);
    out.sockets.clear();
  }
  return out;
}

void NotifyReady(std::string_view status) {
  const std::string message = "READY=1\nSTATUS=" + std::string(status);
  (void)::sd_notify(0, message.c_str());
}

void NotifyReloading() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // systemd wants the monotonic time in microseconds: 12 s and 345678 ns give 12000000 + 345 =
  // 12000345.
  const unsigned long long micros =
      static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
      static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
  const std::string message = "RELOADING=1\nMONOTONIC_USEC=" + std::to_string(micros);
  (void)::sd_notify(0, message.c_str());
}

void NotifyStopping() { (void)::sd_notify(0, "STOPPING=1"); }

}  // namespace bbshost
