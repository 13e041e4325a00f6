"""Plumbing shared by the stand-ins of remote peers.

A stand-in serves HTTP/1.1 on 127.0.0.1 at a free port (or at a given one), prints "PORT <n>" as its
first line of stdout, and ends when its stdin closes (the test holding it went away) or on SIGTERM.
"""

import json
import os
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class StandinHandler(BaseHTTPRequestHandler):
    """Routes every method to dispatch(method) and offers small reply helpers."""

    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, BrokenPipeError):
            self.close_connection = True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send_raw(self, status, data, content_type="application/json; charset=UTF-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_json(self, status, obj):
        self.send_raw(status, json.dumps(obj).encode())

    def send_chunked(self, data, content_type="application/octet-stream"):
        """The body in chunks of 64 KiB, so that the client learns its size only by reading."""
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            for start in range(0, len(data), 65536):
                chunk = data[start:start + 65536]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True

    def trickle(self, every, content_type="application/json"):
        """Announces a megabyte and sends one byte of it every `every` seconds until the client
        goes away (a slow-loris peer: never silent for long, never done)."""
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(1024 * 1024))
        self.end_headers()
        try:
            for _ in range(1024 * 1024):
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(every)
        except OSError:
            pass
        self.close_connection = True

    def wait_for_close(self):
        """Stays silent until the client goes away (a peer that hangs)."""
        conn = self.connection
        conn.settimeout(0.2)
        while True:
            try:
                if conn.recv(65536) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        self.close_connection = True

    def dispatch(self, method):
        raise NotImplementedError

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_PATCH(self):
        self.dispatch("PATCH")


def serve(handler_class, state, port=0):
    """Runs the stand-in until its stdin closes. Port 0 takes a free one."""
    try:
        server = ThreadingHTTPServer(("127.0.0.1", port), handler_class)
    except OSError as error:
        print("cannot listen on 127.0.0.1:%d: %s" % (port, error.strerror or error), file=sys.stderr, flush=True)
        sys.exit(3)
    server.daemon_threads = True
    server.state = state

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
