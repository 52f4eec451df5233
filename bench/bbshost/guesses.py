#!/usr/bin/env python3
"""Password guesses a second against bbshost --listen on loopback, for a bounded time.

Builds a board from the sample sources with BBSHOST-MKBOARD, starts BBSHOST --listen 0 on it
(BOARD.INI additions from --settings), and runs --parallel guessers from one loopback address
against the sysop's account for --seconds. Each guesser answers the telnet negotiation at once,
types the name and wrong passwords, and calls again whenever the line closes. Prints the
guesses answered a second, and the peak memory (VmHWM) of the node processes seen.
"""
import argparse, os, re, signal, socket, subprocess, sys, tempfile, threading, time

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251


def strip_telnet(sock, data):
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == IAC and i + 2 < len(data) and data[i + 1] in (DO, DONT, WILL, WONT):
            verb, opt = data[i + 1], data[i + 2]
            if verb == DO:
                sock.sendall(bytes([IAC, WONT, opt]))
            elif verb == WILL:
                sock.sendall(bytes([IAC, DONT, opt]))
            i += 3
        elif b == IAC and i + 1 < len(data):
            i += 2
        else:
            out.append(b)
            i += 1
    return bytes(out)


def guesser(port, source, until, counter, lock):
    while time.time() < until:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
        except OSError:
            time.sleep(0.05)
            continue
        s.settimeout(2)
        text = b""
        seen_name = False
        try:
            while time.time() < until:
                data = s.recv(4096)
                if not data:
                    break
                text += strip_telnet(s, data)
                # An answer to a guess: "Wrong password." or the end of the call's tries.
                # (A guess that earned a ban is answered with the ban; a call refused at once
                # for a ban answers no guess and is not counted.)
                banned_now = b"Password:" not in text and b"Your name:" not in text
                for answer in (b"Wrong password.", b"Three wrong passwords", b"Three failed logins",
                               b"failed logins from your address"):
                    if answer == b"failed logins from your address" and banned_now and not seen_name:
                        continue
                    if answer in text:
                        with lock:
                            counter[0] += 1
                        text = text.replace(answer, b"")
                if b"Change it" in text:
                    text = b""
                    s.sendall(b"n")
                elif b"Your name:" in text:
                    seen_name = True
                    text = b""
                    s.sendall(b"Sam Sysop\r")
                elif b"Password:" in text:
                    text = b""
                    s.sendall(b"wrong-guess\r")
        except (OSError, socket.timeout):
            pass
        s.close()


def node_peak_kib(listener_pid, peaks):
    """VmHWM of the listener's children, sampled while they live."""
    try:
        children = open(f"/proc/{listener_pid}/task/{listener_pid}/children").read().split()
    except OSError:
        return
    for child in children:
        try:
            for line in open(f"/proc/{child}/status"):
                if line.startswith("VmHWM:"):
                    peaks[child] = max(peaks.get(child, 0), int(line.split()[1]))
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bbshost", required=True)
    ap.add_argument("--mkboard", required=True)
    ap.add_argument("--sample", required=True)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--parallel", type=int, default=1)
    ap.add_argument("--source", default="127.0.0.2")
    ap.add_argument("--settings", default="")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        board = os.path.join(tmp, "board")
        subprocess.run([args.mkboard, args.sample, board], check=True, capture_output=True)
        if args.settings:
            with open(os.path.join(board, "BOARD.INI"), "a") as ini:
                ini.write("\n[Board]\n" + args.settings.replace(";", "\n") + "\n")
        err = open(os.path.join(tmp, "err"), "w+")
        proc = subprocess.Popen([args.bbshost, "--board", board, "--listen", "0"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        port = None
        for _ in range(200):
            err.seek(0)
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", err.read())
            if m:
                port = int(m.group(1))
                break
            time.sleep(0.05)
        if port is None:
            proc.kill()
            sys.exit("the listener did not start")
        counter, lock = [0], threading.Lock()
        start = time.time()
        until = start + args.seconds
        threads = [threading.Thread(target=guesser, args=(port, args.source, until, counter, lock))
                   for _ in range(args.parallel)]
        for t in threads:
            t.start()
        peaks = {}
        while any(t.is_alive() for t in threads):
            node_peak_kib(proc.pid, peaks)
            time.sleep(0.02)
        elapsed = time.time() - start
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
        peak = max(peaks.values()) if peaks else 0
        print(f"{counter[0]} guesses in {elapsed:.1f} s: {counter[0] / elapsed:.2f} a second "
              f"({args.parallel} at once from {args.source}); node peak VmHWM {peak} KiB")


if __name__ == "__main__":
    main()
