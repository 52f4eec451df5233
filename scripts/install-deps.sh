#!/usr/bin/env bash
# Installs what the build and the tests need, only where it is missing (Debian).
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev tmux python3 \
    groff-base faketime lrzsz pkg-config libtelnet-dev libsodium-dev telnet socat libsystemd-dev \
    libssh-dev sshpass openssh-client libnss-wrapper systemd fail2ban libwebsockets-dev \
    libwslay-dev chromium openssl; do
  have "$pkg" || need+=("$pkg")
done
# The benchmarks: GNU time for a program's peak memory (bench/quillet/run.sh).
have time || need+=(time)
# The fuzz targets (scripts/fuzz.sh) are built with clang and its libFuzzer runtime.
for pkg in clang libclang-rt-14-dev; do
  have "$pkg" || need+=("$pkg")
done
# npm installs the terminal page's xterm.js and the browser tests' puppeteer-core at build time;
# Debian's npm brings Node.js (a Node.js of another source that has npm will do).
command -v npm >/dev/null 2>&1 || need+=(npm)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=
if [ ${#need[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update -q
  updated=yes
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}"
fi
# The benchmarks: OpenSSH's server for the SSH benchmark's relay path (bench/bbshost/ssh_run.sh
# runs sshd itself, on loopback, with a configuration and keys of its own). The package would
# start and enable the system's sshd; installed here, it must not: sshd_not_to_be_run keeps
# Debian's ssh.service and init script from starting it (now and at boot; remove the file to
# run the system's sshd), a policy-rc.d refuses every start while the package is installed, and
# the unit is disabled after. A machine that has the package already keeps it as it is.
if ! have openssh-server; then
  [ -n "$updated" ] || "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" mkdir -p /etc/ssh
  "${sudo_cmd[@]}" touch /etc/ssh/sshd_not_to_be_run
  policy=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\n# Written by install-deps.sh while openssh-server is installed.\nexit 101\n' |
      "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
    policy=yes
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q openssh-server || status=$?
  [ -z "$policy" ] || "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
  [ "$status" -eq 0 ] || exit "$status"
  if command -v deb-systemd-helper >/dev/null 2>&1; then
    "${sudo_cmd[@]}" deb-systemd-helper disable ssh.service >/dev/null 2>&1 || true
  fi
fi
