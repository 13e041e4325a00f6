#!/usr/bin/env python3
"""A video source with HTTP ranges for the download tests, on a free loopback port.

Prints "PORT <n>" (see standin_base). Sources are registered and steered through the control
endpoint; each serves deterministic bytes that depend on its version, so a changed source really
has other bytes.

  POST /__control/source   {"path": "/v/a.mp4", "size": n, ...}: registers or updates a source.
      etag        "strong" (default), "weak" or "none"
      version     changes the bytes and the entity tag (default 1)
      contentType the Content-Type (default "video/mp4")
      chunked     no Content-Length, chunked transfer
      ignoreRange answers every request with 200 and the whole body
      ignoreIfRange serves the range whatever "If-Range" names
      contentRange  a Content-Range to send instead of the true one on 206 answers
      fail        statuses to answer the next requests with, in order (then served normally)
      dropAfter   the next body is cut after that many bytes and the connection closed
      cutIn       with chunked and dropAfter: "sizeline" ends the cut body inside a chunk-size line
      afterDrop   members applied to the source once that body was cut (a source that changes)
      holdAfter   every body stops after that many bytes until "/__control/release"
  POST /__control/release  {"path": ...}: bodies held at holdAfter go on (holding is switched off)
  GET  /__control/requests the GET requests seen: [{"path", "range", "ifRange", "acceptEncoding",
                           "sent": body bytes written, once the answer is over}]
  GET  /__control/sha256?path=...  the SHA-256 of the source's current bytes
"""

import hashlib
import json
import sys
import threading
from urllib.parse import parse_qs, urlsplit

from standin_base import StandinHandler, serve


def source_bytes(size, version):
    block = bytes((i * 7 + version * 31 + i // 251) % 256 for i in range(251 * 64))
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


class Source:
    def __init__(self):
        self.size = 0
        self.version = 1
        self.etag = "strong"
        self.content_type = "video/mp4"
        self.chunked = False
        self.ignore_range = False
        self.ignore_if_range = False
        self.content_range = None
        self.fail = []
        self.drop_after = None
        self.after_drop = None
        self.cut_in = None
        self.hold_after = None
        self.released = threading.Event()
        self.data = b""

    def update(self, spec):
        self.size = spec.get("size", self.size)
        self.version = spec.get("version", self.version)
        self.etag = spec.get("etag", self.etag)
        self.content_type = spec.get("contentType", self.content_type)
        self.chunked = spec.get("chunked", self.chunked)
        self.ignore_range = spec.get("ignoreRange", self.ignore_range)
        self.ignore_if_range = spec.get("ignoreIfRange", self.ignore_if_range)
        self.content_range = spec.get("contentRange", self.content_range)
        self.fail = list(spec.get("fail", self.fail))
        self.drop_after = spec.get("dropAfter", self.drop_after)
        self.after_drop = spec.get("afterDrop", self.after_drop)
        self.cut_in = spec.get("cutIn", self.cut_in)
        if "holdAfter" in spec:
            self.hold_after = spec["holdAfter"]
            self.released = threading.Event()
        self.data = source_bytes(self.size, self.version)

    def tag(self):
        if self.etag == "strong":
            return '"v%d-%d"' % (self.version, self.size)
        if self.etag == "weak":
            return 'W/"v%d"' % self.version
        return None


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.sources = {}
        self.requests = []


class Handler(StandinHandler):

    def dispatch(self, method):
        state = self.server.state
        url = urlsplit(self.path)
        if url.path.startswith("/__control/"):
            return self.control(state, method, url)
        with state.lock:
            source = state.sources.get(url.path)
            self.record = {
                "path": url.path,
                "range": self.headers.get("Range"),
                "ifRange": self.headers.get("If-Range"),
                "acceptEncoding": self.headers.get("Accept-Encoding"),
            }
            state.requests.append(self.record)
            failure = source.fail.pop(0) if source and source.fail else None
            drop = source.drop_after if source else None
            if source:
                source.drop_after = None
        if source is None:
            return self.send_json(404, {"detail": "no such source"})
        if failure is not None:
            return self.send_raw(failure, b'{"detail": "failure"}')
        self.serve_source(source, drop)

    def serve_source(self, source, drop):
        data, size, tag = source.data, source.size, source.tag()
        start = 0
        status = 200
        requested = self.headers.get("Range")
        if requested and not source.ignore_range and requested.startswith("bytes="):
            if_range = self.headers.get("If-Range")
            if if_range is None or source.ignore_if_range or (tag is not None and not tag.startswith("W/") and if_range == tag):
                start = int(requested[len("bytes="):].split("-")[0])
                status = 206
        if status == 206 and start >= size:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = data[start:]
        self.send_response(status)
        self.send_header("Content-Type", source.content_type)
        if tag is not None:
            self.send_header("ETag", tag)
        if status == 206:
            self.send_header("Content-Range", source.content_range or "bytes %d-%d/%d" % (start, size - 1, size))
        if source.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.write_body(source, body, drop)

    def write_body(self, source, body, drop):
        limit = len(body) if drop is None else min(drop, len(body))
        hold = source.hold_after
        sent = 0
        try:
            while True:
                # Held before a cut too, so a test can let the client take every byte first.
                if hold is not None and sent >= hold and not source.released.is_set():
                    self.wfile.flush()
                    source.released.wait()
                if sent >= limit:
                    break
                end = min(limit, sent + 65536)
                if hold is not None and sent < hold:
                    end = min(end, hold)
                self.put(source, body[sent:end])
                sent = end
            if source.chunked and drop is None:
                self.wfile.write(b"0\r\n\r\n")
            if source.chunked and drop is not None and source.cut_in == "sizeline":
                self.wfile.write(b"1")
            self.wfile.flush()
        except OSError:
            pass
        with self.server.state.lock:
            self.record["sent"] = sent
        if drop is not None:
            self.close_connection = True
            with self.server.state.lock:
                if source.after_drop:
                    change, source.after_drop = source.after_drop, None
                    source.update(change)

    def put(self, source, chunk):
        if source.chunked:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        else:
            self.wfile.write(chunk)

    def control(self, state, method, url):
        query = {k: v[-1] for k, v in parse_qs(url.query).items()}
        body = json.loads(self.read_body() or b"{}")
        name = url.path[len("/__control/"):]
        with state.lock:
            if name == "source":
                source = state.sources.setdefault(body["path"], Source())
                source.update(body)
                return self.send_json(200, {})
            if name == "release":
                source = state.sources[body["path"]]
                source.hold_after = None
                source.released.set()
                return self.send_json(200, {})
            if name == "requests":
                return self.send_json(200, state.requests)
            if name == "sha256":
                return self.send_json(200, hashlib.sha256(state.sources[query["path"]].data).hexdigest())
        self.send_json(404, {"detail": "unknown control"})


if __name__ == "__main__":
    serve(Handler, State())
