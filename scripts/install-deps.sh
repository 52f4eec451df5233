#!/usr/bin/env bash
# Installs what the build and the tests need, only where it is missing (Debian).
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev tmux python3 \
    groff-base faketime lrzsz pkg-config libtelnet-dev libsodium-dev telnet socat libsystemd-dev \
    libssh-dev sshpass openssh-client systemd fail2ban libwebsockets-dev libwslay-dev chromium openssl; do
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
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}"
fi
