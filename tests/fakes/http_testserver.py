#!/usr/bin/env python3
"""Loopback HTTP server for the HTTP client and image cache tests.

Prints one JSON line on start: {"port": <HTTP port>, "blackhole": <port whose accept queue is
full, so connecting to it never completes>}. Serves until killed or until its stdin closes.
With `--tls <certificate file> <key file>` it serves the same routes over TLS on another port too,
reported as "tlsPort".

Routes (any method; a leading "/tok-<anything>" segment is ignored for routing):
  /status/<code>[?detail=<text>|?body=<text>]  that status; body {"detail": text} or the raw text
  /json                                        a JSON object
  /text?body=<text>                            200 with that body as text/plain
  /hang                                        reads the request, never answers
  /noread                                      never reads the request body, never answers
  /stall?size=<n>&first=<m>                    headers for n bytes, m of them, then silence
  /short                                       Content-Length 100 and only 50 bytes, then close
  /big?size=<n>                                n bytes, byte i = i % 251
  /chunked?size=<n>                            the same bytes in chunks, without Content-Length
  /chunkcut?size=<n>&cut=<where>               those chunks, then the connection closed: "sizeline" in
                                               a chunk-size line, "data" inside a chunk, "final"
                                               after the last chunk's "0" line without its end
  /framed?size=<n>&te=<codings>[&length=<m>]  those bytes under "Transfer-Encoding: <codings>" (and a
                                               Content-Length of m): in chunks when chunked is the
                                               last coding, else as they are and then closed
  /trickle?every=<ms>                          headers for a megabyte, then one byte every ms
  /redirect?to=<url>&code=<3xx>                a redirect
  /loop                                        a redirect to itself
  /peer[?close=1]                              {"port": the client's port, "length": body bytes}; with
                                               close=1 the answer asks for the connection's close
  /dup                                         repeated ETag and X-Repeat, plus list and date fields
  /img/<name>[?delay=<ms>&status=<code>]        image-like bytes for <name>
  /_hits                                       JSON map: path (without query) -> requests seen
  /_peak                                       {"img": most /img/ requests answered at once}, then
                                               starts counting afresh
  anything else                                echo: {"method", "target", "headers", "body"}
"""

import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import ThreadingHTTPServer

from standin_base import StandinHandler
from urllib.parse import parse_qs, urlsplit

hits = {}
hits_lock = threading.Lock()
images_now = 0
images_peak = 0


def pattern(size):
    block = bytes(i % 251 for i in range(251 * 256))
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


class Handler(StandinHandler):

    def reply(self, status, body, content_type="application/json", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_any(self):
        global images_now, images_peak
        url = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        with hits_lock:
            hits[url.path] = hits.get(url.path, 0) + 1
        # A leading "/tok-..." segment stands for a secret in the URL and is routed past.
        path = url.path
        if path.startswith("/tok-"):
            path = "/" + path.split("/", 2)[2] if path.count("/") > 1 else "/"

        if path == "/noread":
            # Reading nothing lets the client's upload fill the socket buffers and stall.
            time.sleep(600)
            self.close_connection = True
            return
        body = self.read_body()

        if path.startswith("/status/"):
            code = int(path.split("/")[2])
            if "body" in query:
                self.reply(code, query["body"].encode(), "text/plain")
            elif "detail" in query:
                self.reply(code, json.dumps({"detail": query["detail"]}).encode())
            else:
                self.reply(code, b"{}")
        elif path == "/json":
            self.reply(200, json.dumps({"a": 1, "list": [1, 2], "text": "\u00e9"}).encode())
        elif path == "/text":
            self.reply(200, query.get("body", "").encode(), "text/plain")
        elif path == "/hang":
            self.wait_for_close()
        elif path == "/stall":
            size = int(query.get("size", "100000"))
            first = int(query.get("first", "1000"))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern(first))
            self.wfile.flush()
            self.wait_for_close()
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 50)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/big":
            size = int(query.get("size", "0"))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            data = pattern(size)
            for start in range(0, size, 65536):
                self.wfile.write(data[start:start + 65536])
        elif path == "/chunked":
            self.send_chunked(pattern(int(query.get("size", "0"))))
        elif path == "/chunkcut":
            data = pattern(int(query.get("size", "0")))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(data), 65536):
                piece = data[start:start + 65536]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write({"sizeline": b"10", "data": b"100\r\nabc", "final": b"0\r\n"}[query.get("cut")])
            self.wfile.flush()
            self.close_connection = True
        elif path == "/framed":
            data = pattern(int(query.get("size", "0")))
            codings = query.get("te", "")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", codings)
            if "length" in query:
                self.send_header("Content-Length", query["length"])
            self.end_headers()
            if codings.replace(" ", "").lower().endswith(",chunked") or codings.lower() == "chunked":
                for start in range(0, len(data), 65536):
                    piece = data[start:start + 65536]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(data)
                self.wfile.flush()
                self.close_connection = True
        elif path == "/trickle":
            self.trickle(int(query.get("every", "1000")) / 1000.0)
        elif path == "/redirect":
            self.reply(int(query.get("code", "302")), b"", "text/plain", [("Location", query.get("to", "/"))])
        elif path == "/loop":
            self.reply(302, b"", "text/plain", [("Location", "/loop")])
        elif path == "/peer":
            close = query.get("close") == "1"
            self.reply(200, json.dumps({"port": self.client_address[1], "length": len(body)}).encode(),
                       extra=[("Connection", "close")] if close else ())
            if close:
                self.close_connection = True
        elif path == "/dup":
            self.reply(200, b"ok", "text/plain", [
                ("ETag", '"one"'), ("ETag", '"two"'),
                ("X-Repeat", "a"), ("X-Repeat", "b"),
                ("X-Single", '"quoted, comma"'),
                ("Cache-Control", "no-cache, no-store"),
                ("Content-Range", "bytes 0-1/2"),
            ])
        elif path.startswith("/img/"):
            with hits_lock:
                images_now += 1
                images_peak = max(images_peak, images_now)
            delay = int(query.get("delay", "0"))
            if delay:
                time.sleep(delay / 1000)
            with hits_lock:
                images_now -= 1
            status = int(query.get("status", "200"))
            name = path[len("/img/"):]
            self.reply(status, ("IMG:" + name + ":").encode() * 64, "image/png")
        elif path == "/_peak":
            with hits_lock:
                peak, images_peak = images_peak, 0
            self.reply(200, json.dumps({"img": peak}).encode())
        elif path == "/_hits":
            with hits_lock:
                self.reply(200, json.dumps(hits).encode())
        else:
            self.reply(200, json.dumps({
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }).encode())

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_any


def blackhole():
    # An accept queue of length zero, filled by connections nobody accepts: further connection
    # attempts get no answer at all.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(3):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers


class TlsServer(ThreadingHTTPServer):
    def __init__(self, certificate, key):
        super().__init__(("127.0.0.1", 0), Handler)
        self.daemon_threads = True
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake runs in the request's own thread (on its first read), not in the acceptor.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a client that gives up on the handshake is no news


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    hole = blackhole()
    ports = {"port": server.server_address[1], "blackhole": hole[0].getsockname()[1]}
    if sys.argv[1:2] == ["--tls"]:
        secure = TlsServer(sys.argv[2], sys.argv[3])
        ports["tlsPort"] = secure.server_address[1]
        threading.Thread(target=secure.serve_forever, daemon=True).start()
    print(json.dumps(ports), flush=True)
    # The test holds our stdin open; when it goes away, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return hole


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
