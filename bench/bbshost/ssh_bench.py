#!/usr/bin/env python3
"""SSH callers of bbshost --listen-ssh through OpenSSH's client, for bench/bbshost/ssh_run.sh.

  ssh_bench.py echo PORT KEYS USER PASSWORD [LISTENER_PID]   key-to-echo at LOGVIEW's line prompt
  ssh_bench.py rawecho PORT KEYS USER KEYFILE                the same through sshd to socat
  ssh_bench.py calls PORT CALLS PARALLEL USERS PASSWORD      short calls per second
  ssh_bench.py telnetmem PORT USER PASSWORD LISTENER_PID     a telnet node's memory, to compare
Every ssh runs with -tt on pipes, a known-hosts file of the run's, no configuration.
"""
import os
import select
import socket
import subprocess
import sys
import threading
import time

KNOWN = os.environ.get("BENCH_KNOWN_HOSTS", "/dev/null")


def ssh_command(port, user, password=None, key=None):
    words = [] if password is None else ["sshpass", "-p", password]
    words += ["ssh", "-tt", "-F", "/dev/null", "-o", "UserKnownHostsFile=" + KNOWN,
              "-o", "StrictHostKeyChecking=accept-new", "-o", "LogLevel=ERROR", "-e", "none",
              "-p", str(port)]
    if key is not None:
        words += ["-i", key, "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes"]
    return words + [user + "@127.0.0.1"]


class Caller:
    def __init__(self, words):
        self.proc = subprocess.Popen(words, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.text = b""
        self.mark = 0

    def send(self, data):
        self.proc.stdin.write(data)

    def fileno(self):
        return self.proc.stdout.fileno()

    def wait_for(self, data, timeout=20.0):
        deadline = time.monotonic() + timeout
        fd = self.fileno()
        while self.text.find(data, self.mark) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return False
                self.text += chunk
        return True

    def mark_here(self):
        self.mark = len(self.text)

    def close(self, timeout=20.0):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


class TelnetCaller(Caller):
    """A telnet caller on a plain socket: it answers no option (the host goes on without)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.text = b""
        self.mark = 0

    def send(self, data):
        self.sock.sendall(data)

    def fileno(self):
        return self.sock.fileno()

    def close(self, timeout=20.0):
        self.sock.close()
        return 0


def echo_times(caller, keys, erase_echo):
    micros = []
    for i in range(keys):
        caller.mark_here()
        erase = i % 2 == 1
        start = time.perf_counter()
        caller.send(b"\b" if erase else b"1")
        if not caller.wait_for(erase_echo if erase else b"1", 5.0):
            sys.exit("no echo")
        micros.append((time.perf_counter() - start) * 1e6)
    micros.sort()
    return micros[len(micros) // 2], micros[len(micros) * 99 // 100], len(micros)


def kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def smaps_kib(pid, field):
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        return sum(int(line.split()[1]) for line in rollup if line.split()[0] in field)


def print_node_memory(kind, listener_pid):
    """Each node's peak (VmHWM), resident, proportional (Pss) and private memory."""
    for pid in children(listener_pid):
        print("%s node process %d: peak %d KiB, resident %d KiB, Pss %d KiB, private %d KiB"
              % (kind, pid, kib(pid, "VmHWM"), kib(pid, "VmRSS"), smaps_kib(pid, ("Pss:",)),
                 smaps_kib(pid, ("Private_Clean:", "Private_Dirty:"))))


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as listing:
        return [int(word) for word in listing.read().split()]


def call_to_menu(port, user, password):
    """One call up to the first menu; the caller and the seconds it took."""
    start = time.perf_counter()
    caller = Caller(ssh_command(port, user, password))
    if not caller.wait_for(b"Change it"):
        return caller, None
    first = time.perf_counter() - start
    caller.send(b"n")
    if not caller.wait_for(b"Your choice: "):
        return caller, None
    return caller, first


def main():
    mode = sys.argv[1]
    if mode == "echo":
        port, keys, user, password = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
        caller, first = call_to_menu(port, user, password)
        if first is None:
            sys.exit("no menu: %r" % caller.text[-300:])
        print("ssh connect to first prompt: %.1f ms" % (first * 1000))
        # The bench board's E entry runs LOGVIEW BFWD, whose second question is a line prompt.
        caller.send(b"e")
        if not caller.wait_for(b"All logins"):
            sys.exit("no LOGVIEW")
        caller.send(b"\r")
        if not caller.wait_for(b"(0 for all) ?"):
            sys.exit("no line prompt")
        median, p99, count = echo_times(caller, keys, b"\b \b")
        print("bbshost over ssh echo: median %.1f us, p99 %.1f us over %d keys" % (median, p99, count))
        if len(sys.argv) > 6:
            print_node_memory("ssh", int(sys.argv[6]))
        caller.close(5)
    elif mode == "telnetmem":
        port, user, password, listener = int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
        caller = TelnetCaller(port)
        ok = caller.wait_for(b"Change it")
        caller.send(b"n")
        ok = ok and caller.wait_for(b"Your name: ")
        caller.send(user.encode() + b"\r")
        ok = ok and caller.wait_for(b"Password: ")
        caller.send(password.encode() + b"\r")
        if not (ok and caller.wait_for(b"Your choice: ")):
            sys.exit("no telnet menu: %r" % caller.text[-300:])
        print_node_memory("telnet", listener)
        caller.close()
    elif mode == "rawecho":
        port, keys, user, key = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
        caller = Caller(ssh_command(port, user, key=key))
        if not caller.wait_for(b"ready"):
            sys.exit("no relay: %r" % caller.text[-300:])
        median, p99, count = echo_times(caller, keys, b"\b")
        print("sshd to socat echo: median %.1f us, p99 %.1f us over %d keys" % (median, p99, count))
        caller.close(5)
    elif mode == "calls":
        port, calls, parallel = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
        users, password = sys.argv[5].split(","), sys.argv[6]
        failed = [0]
        firsts = []
        lock = threading.Lock()

        def worker(index):
            for _ in range(calls // parallel):
                caller, first = call_to_menu(port, users[index % len(users)], password)
                ok = first is not None
                if ok:
                    caller.send(b"g")
                    ok = caller.wait_for(b"Goodbye")
                code = caller.close()
                with lock:
                    if ok and code == 0:
                        firsts.append(first)
                    else:
                        failed[0] += 1

        start = time.perf_counter()
        threads = [threading.Thread(target=worker, args=(i,)) for i in range(parallel)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        took = time.perf_counter() - start
        firsts.sort()
        done = len(firsts)
        print("%d ssh calls on %d nodes: %.1f calls/s, connect to first prompt median %.1f ms, "
              "%d failed" % (done, parallel, done / took, firsts[done // 2] * 1000 if done else 0,
                             failed[0]))
        if failed[0]:
            sys.exit(1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
