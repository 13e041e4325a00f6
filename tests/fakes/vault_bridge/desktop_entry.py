"""Stand-in of the protected-storage bridge, started by the application as
`<python> desktop_entry.py --vault` in this folder.

It reads one JSON line {"key": "<device key, base64>"} from stdin, serves the vault API on a free
loopback port and prints {"baseUrl": "http://127.0.0.1:<port>/<token>"} as its only output line.
It ends when its stdin closes or on SIGTERM. Nothing it prints or logs carries the key or the token.

For tests, VESK_STANDIN_URL_FORM makes it announce a base URL the application must refuse
("localhost", "https", "noport", "short", "notjson"), or with "silent" announce nothing at all, and
then wait for SIGTERM, ignoring stdin;
VESK_STANDIN_PID_FILE names a file that receives its process id; VESK_STANDIN_BASE_URL_FILE names a
file (created readable by its owner only) that receives the announced base URL, so that a test can
reach the bridge the application started.
"""

import ctypes
import json
import os
import secrets
import signal
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import telegram_crypto  # noqa: E402
import vesk_vault_http  # noqa: E402


def refused_announcement(form):
    token = secrets.token_urlsafe(32)
    return {
        "localhost": json.dumps({"baseUrl": "http://localhost:8080/" + token}),
        "https": json.dumps({"baseUrl": "https://127.0.0.1:8080/" + token}),
        "noport": json.dumps({"baseUrl": "http://127.0.0.1/" + token}),
        "short": json.dumps({"baseUrl": "http://127.0.0.1:8080/" + "t" * 30}),
        "notjson": "listening",
    }[form]


def write_private(path, text):
    """Replaces `path` at once with `text`, readable by the owner only: the URL carries the token."""
    temporary = "%s.%d.tmp" % (path, os.getpid())
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(handle, "w", encoding="ascii") as out:
        out.write(text)
    os.replace(temporary, path)


def keep_freed_memory():
    """Each append handles a few MiB in fresh buffers; glibc hands such buffers back to the kernel
    when freed, so every append paid a page fault per 4 KiB (most of its time). Kept, they are reused."""
    if not sys.platform.startswith("linux"):
        return
    try:
        libc = ctypes.CDLL(None)
        m_trim_threshold, m_mmap_threshold = -1, -3
        libc.mallopt(m_mmap_threshold, 32 * 1024 * 1024)
        libc.mallopt(m_trim_threshold, 256 * 1024 * 1024)
    except (OSError, AttributeError):
        pass


def main():
    if sys.argv[1:] != ["--vault"]:
        print("desktop_entry.py: only --vault is served here", file=sys.stderr)
        return 2
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    keep_freed_memory()
    pid_file = os.environ.get("VESK_STANDIN_PID_FILE")
    if pid_file:
        with open(pid_file, "w", encoding="ascii") as handle:
            handle.write(str(os.getpid()))

    line = sys.stdin.buffer.readline()
    try:
        device_key = telegram_crypto.decode_device_key(json.loads(line)["key"])
    except (ValueError, KeyError, TypeError):
        print("desktop_entry.py: no usable device key on stdin", file=sys.stderr)
        return 2

    form = os.environ.get("VESK_STANDIN_URL_FORM", "")
    if form:
        if form != "silent":
            print(refused_announcement(form), flush=True)
        while True:
            time.sleep(3600)

    server = vesk_vault_http.make_server(device_key)
    bridge = server.bridge

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    base_url = "http://127.0.0.1:%d/%s" % (bridge.port, bridge.token)
    url_file = os.environ.get("VESK_STANDIN_BASE_URL_FILE")
    if url_file:
        write_private(url_file, base_url)
    print(json.dumps({"baseUrl": base_url}), flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
