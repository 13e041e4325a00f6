"""A child process for the process tests; the first argument picks what it does."""
import json
import os
import signal
import sys
import time


def out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "describe":
        # Arguments, folder and one environment variable as a JSON line, then wait for stdin to close.
        names = args[0].split(",")
        out(json.dumps({"args": args[1:], "cwd": os.getcwd(),
                        "env": {n: os.environ.get(n) for n in names}}) + "\n")
        sys.stdin.read()
    elif mode == "line":
        # Waits, writes a text with the named ending (HUGE: 2 MB without a line feed), waits.
        time.sleep(int(args[0]) / 1000)
        text = "y" * (2 << 20) if args[1] == "HUGE" else args[1]
        out(text + {"LF": "\n", "CRLF": "\r\n", "NONE": ""}[args[2]])
        time.sleep(int(args[3]) / 1000)
    elif mode == "flood":
        # A first line, then megabytes on both streams; ends only if the parent keeps reading.
        out("first\n")
        chunk = "x" * 65536 + "\n"
        for _ in range(int(args[0]) * 16):
            sys.stdout.write(chunk)
            sys.stderr.write(chunk)
        sys.stdout.flush()
        sys.stderr.flush()
    elif mode == "echo":
        # Echoes the first stdin line, then waits for end of input and exits with the given code.
        line = sys.stdin.readline()
        out("echo:" + line)
        rest = sys.stdin.read()
        sys.exit(int(args[0]) if rest == "" else 99)
    elif mode == "exit":
        sys.exit(int(args[0]))
    elif mode == "sigterm":
        # "ignore": SIGTERM does nothing; "handle": SIGTERM ends the child with exit code 5.
        if args[0] == "ignore":
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
        else:
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(5))
        out("ready\n")
        while True:
            time.sleep(1)
    else:
        sys.exit(64)


main()
