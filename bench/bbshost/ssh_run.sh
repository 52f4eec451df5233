#!/usr/bin/env bash
# bbshost --listen-ssh on loopback through OpenSSH's client: the time from a key sent to its
# echo against the same through OpenSSH's own server to socat (the relay path), the time from
# connecting to the first prompt, short calls per second with 4 and 16 nodes, and the memory of
# an SSH node beside a telnet node's of the same listener.
#   bash bench/bbshost/ssh_run.sh [BUILD_DIR] [CALLS] [KEYS]
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release). Needs ssh, sshpass,
# socat and sshd (openssh-server; run here as a process of the benchmark's own, on loopback;
# scripts/install-deps.sh installs it with the system's sshd neither started nor enabled).
#   goals: echo latency at most 1.5 times the relay's; memory per node at most 12 MB
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
calls=${2:-64}
keys=${3:-1000}
bin=$build/bin
if [[ ! -x $bin/bbshost ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 4 >/dev/null
fi
work=$(mktemp -d /tmp/bbshost-ssh-bench-XXXXXX)
listener=
sshd=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null || true
  [[ -n $sshd ]] && kill "$sshd" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export BENCH_KNOWN_HOSTS=$work/known_hosts

# The sample board with sixteen callers of the benchmark's own, on sixteen nodes.
source bench/support/board.sh
bench_sources "$work/src" 16
callers=
for n in $(seq 16); do callers+="${callers:+,}Bench_Caller_$n"; done
bench_board "$bin" "$work/src" "$work/board" 16 BanFailures=0

"$bin/bbshost" --board "$work/board" --listen-ssh 0 --listen 0 </dev/null 2>"$work/listen.err" &
listener=$!
for _ in $(seq 200); do grep -q 'listening on' "$work/listen.err" && break; sleep 0.05; done
port=$(grep -o '127.0.0.1:[0-9]* (ssh)' "$work/listen.err" | head -1 | cut -d: -f2 | cut -d' ' -f1)
telnet_port=$(grep -o '127.0.0.1:[0-9]*,' "$work/listen.err" | head -1 | cut -d: -f2 | tr -d ,)
grep 'SSH host key' "$work/listen.err"

python3 bench/bbshost/ssh_bench.py echo "$port" "$keys" Ann_Lee ann-secret "$listener" |
  tee "$work/echo.out"
# A telnet node of the same listener at its first menu, for the memory an SSH node adds.
python3 bench/bbshost/ssh_bench.py telnetmem "$telnet_port" 'Ann Lee' ann-secret "$listener"
python3 bench/bbshost/ssh_bench.py calls "$port" "$calls" 4 "$callers" bench-secret || true
python3 bench/bbshost/ssh_bench.py calls "$port" "$calls" 16 "$callers" bench-secret || true

# The relay path: OpenSSH's server on loopback with a forced command that echoes through socat.
ssh-keygen -q -t ed25519 -N '' -f "$work/sshd_host"
ssh-keygen -q -t ed25519 -N '' -f "$work/client"
printf 'command="stty raw -echo; echo ready; exec socat STDIO PIPE" %s\n' "$(cat "$work/client.pub")" \
  >"$work/authorized_keys"
relay_port=$((port + 1))
cat >"$work/sshd_config" <<CONF
Port $relay_port
ListenAddress 127.0.0.1
HostKey $work/sshd_host
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
StrictModes no
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
CONF
# sshd wants its privilege-separation folder.
[[ -d /run/sshd ]] || mkdir -p /run/sshd
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd=$!
sleep 0.5
python3 bench/bbshost/ssh_bench.py rawecho "$relay_port" "$keys" "$(id -un)" "$work/client" |
  tee -a "$work/echo.out"
awk '/over ssh echo/ { ours = $(NF-7) } /socat echo/ { relay = $(NF-7) }
     END { printf "echo: bbshost over ssh %s us, sshd to socat %s us, ratio %.2f (goal: at most 1.5)\n",
                  ours, relay, ours / relay }' "$work/echo.out"
