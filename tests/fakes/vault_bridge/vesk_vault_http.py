"""The bridge stand-in's loopback HTTP API. Every route lies under the secret token, the first path
segment of the base URL. JSON endpoints take POST bodies; appends take raw bytes; play leases are
GET (and HEAD) with byte ranges so a player can seek.

Control, for tests, under the token as well:
  POST __control/fail   {"status": 500, "endpoint": "/play", "contentType": ..., "body": ..., "times": 1}
  POST __control/stall  {"endpoint": "/seal", "seconds": 30}  (the reply waits; the client may give up)
  POST __control/exit   {"code": 0}  (ends the process right after the reply)
  GET  __control/requests  -> {"requests": ["/play", ...]}   DELETE clears it
"""

import json
import os
import re
import secrets
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

import vesk_stream
import vesk_vault

MAX_CHUNK = 1024 * 1024
MAX_JSON = 1024 * 1024
_RANGE = re.compile(r"^bytes=(\d*)-(\d*)$")


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class BridgeState:
    def __init__(self, device_key, token):
        self.device_key = device_key
        self.token = token
        self.guard = threading.Lock()
        self.leases = {}
        self.requests = []
        self.faults = []  # dicts: kind, endpoint, status, contentType, body, seconds, times
        self.port = 0

    def take_fault(self, endpoint):
        with self.guard:
            for fault in self.faults:
                if fault.get("endpoint") in (None, "", endpoint):
                    fault["times"] -= 1
                    if fault["times"] <= 0:
                        self.faults.remove(fault)
                    return fault
        return None


def _absolute(value, what):
    if not isinstance(value, str) or not value or "\0" in value or not os.path.isabs(value):
        raise BadRequest(400, "%s must be an absolute path" % what)
    return value


def _text(body, name):
    value = body.get(name)
    if not isinstance(value, str):
        raise BadRequest(400, "%s must be text" % name)
    return value


def _integer(body, name):
    value = body.get(name)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise BadRequest(400, "%s must be a number" % name)
    return int(value)


def _part(body):
    path = _absolute(body.get("path"), "path")
    if not path.endswith(".part"):
        raise BadRequest(400, "a part path ends in .part")
    return path, _text(body, "sourceId")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A reply's head and body are two writes: with Nagle the body waited for the client's delayed
    # acknowledgement, tens of milliseconds an append.
    disable_nagle_algorithm = True
    # Buffered, so that a reply's head and body leave in one write (flushed after each request):
    # every write wakes the client once.
    wbufsize = 64 * 1024

    def log_message(self, fmt, *args):
        pass

    @property
    def bridge(self):
        return self.server.bridge

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, BrokenPipeError):
            self.close_connection = True

    def send_json(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self, limit):
        length = int(self.headers.get("Content-Length") or 0)
        if length > limit:
            self.close_connection = True
            raise BadRequest(413, "body too large")
        return self.rfile.read(length) if length else b""

    def route(self):
        """The endpoint below the token, or None for a foreign path."""
        path = urlsplit(self.path).path
        prefix = "/" + self.bridge.token
        if not path.startswith(prefix + "/") or not secrets.compare_digest(path[:len(prefix)], prefix):
            return None
        return path[len(prefix):]

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def dispatch(self, method):
        endpoint = self.route()
        if endpoint is None:
            self.read_body(MAX_JSON)
            self.send_json(404, {"detail": "not found"})
            return
        try:
            if endpoint.startswith("/__control/"):
                self.control(method, endpoint[len("/__control/"):])
                return
            if endpoint.startswith("/media/") and method in ("GET", "HEAD"):
                self.serve_lease(endpoint[len("/media/"):], method == "HEAD")
                return
            with self.bridge.guard:
                self.bridge.requests.append(endpoint)
            if method != "POST":
                raise BadRequest(405, "POST only")
            fault = self.bridge.take_fault(endpoint)
            if fault and self.apply_fault(fault, endpoint):
                return
            if endpoint in ("/stream/append", "/part/append"):
                self.send_json(200, self.append(endpoint == "/stream/append"))
                return
            handler = JSON_ENDPOINTS.get(endpoint)
            if handler is None:
                raise BadRequest(404, "no such endpoint")
            try:
                body = json.loads(self.read_body(MAX_JSON) or b"{}")
            except ValueError:
                raise BadRequest(400, "body is not JSON")
            if not isinstance(body, dict):
                raise BadRequest(400, "body is not an object")
            self.send_json(200, handler(self.bridge, body))
        except BadRequest as error:
            self.send_json(error.status, {"detail": str(error)})
        except vesk_vault.VaultError as error:
            self.send_json(422, {"detail": str(error)})
        except OSError as error:
            self.send_json(500, {"detail": error.strerror or "file system failure"})

    def apply_fault(self, fault, endpoint):
        """True when the fault answered the request."""
        if fault["kind"] == "stall":
            # Holds the request, then serves it; a client that gives up meanwhile just goes away.
            time.sleep(float(fault.get("seconds", 30)))
            return False
        self.read_body(MAX_CHUNK)
        data = fault.get("body", json.dumps({"detail": "injected failure"})).encode()
        self.send_response(int(fault.get("status", 500)))
        self.send_header("Content-Type", fault.get("contentType", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        return True

    def control(self, method, name):
        bridge = self.bridge
        if name == "requests":
            with bridge.guard:
                if method == "DELETE":
                    bridge.requests.clear()
                self.send_json(200, {"requests": list(bridge.requests)})
            return
        body = json.loads(self.read_body(MAX_JSON) or b"{}")
        if name in ("fail", "stall"):
            fault = dict(body, kind=name, times=int(body.get("times", 1)))
            with bridge.guard:
                bridge.faults.append(fault)
            self.send_json(200, {})
        elif name == "exit":
            self.send_json(200, {})
            self.wfile.flush()
            os._exit(int(body.get("code", 0)))
        else:
            raise BadRequest(404, "no such control")

    def append(self, stream_mode):
        query = parse_qs(urlsplit(self.path).query)
        path = (query.get("path") or [""])[0]
        source_id = (query.get("sourceId") or [None])[0]
        data = self.read_body(MAX_CHUNK)
        part_path, source_id = _part({"path": path, "sourceId": source_id})
        mode = "stream" if stream_mode else "part"
        with vesk_stream.lock_for(part_path):
            pending = vesk_stream.Pending.load(part_path, self.bridge.device_key)
            if pending is None or not pending.matches(mode, source_id):
                if stream_mode:
                    raise BadRequest(409, "no open stream for this part and source")
                pending = vesk_stream.Pending.create(part_path, self.bridge.device_key, "part", source_id)
            return {"size": pending.append(data)}

    def serve_lease(self, lease_id, head_only):
        with self.bridge.guard:
            path = self.bridge.leases.get(lease_id)
        if path is None:
            raise BadRequest(404, "no such lease")
        reader = vesk_vault.Reader(path, self.bridge.device_key)
        try:
            start, end, status = 0, reader.size, 200
            requested = self.headers.get("Range")
            if requested:
                match = _RANGE.match(requested.strip())
                first, last = (match.group(1), match.group(2)) if match else ("", "")
                if match and first:
                    start = int(first)
                    end = min(int(last) + 1, reader.size) if last else reader.size
                elif match and last:
                    start = max(0, reader.size - int(last))
                if not match or (not first and not last) or start >= reader.size or end <= start:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % reader.size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status = 206
            self.send_response(status)
            self.send_header("Content-Type", reader.mime_type)
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Length", str(end - start))
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, reader.size))
            self.end_headers()
            if head_only:
                return
            try:
                for piece in reader.read(start, end):
                    self.wfile.write(piece)
            except vesk_vault.VaultError:
                # The headers are out: a damaged chunk can only end the connection.
                self.close_connection = True
        finally:
            reader.close()


def stream_info(bridge, body):
    part_path, source_id = _part(body)
    with vesk_stream.lock_for(part_path):
        pending = vesk_stream.Pending.load(part_path, bridge.device_key)
        if pending is None or not pending.matches("stream", source_id):
            return {"stream": None}
        state = pending.state
        return {"stream": {"size": state["size"], "expectedSize": state["expectedSize"],
                           "validator": state["validator"]}}


def part_info(bridge, body):
    part_path, source_id = _part(body)
    with vesk_stream.lock_for(part_path):
        pending = vesk_stream.Pending.load(part_path, bridge.device_key)
        if pending is None:
            return {"size": 0}
        if not pending.matches("part", source_id):
            # Bytes of another source must never be continued.
            vesk_stream.discard(part_path)
            return {"size": 0}
        return {"size": pending.size}


def stream_open(bridge, body):
    part_path, source_id = _part(body)
    expected = _integer(body, "expectedSize")
    validator = _text(body, "validator")
    file_name, mime_type = _text(body, "filename"), _text(body, "mimeType")
    with vesk_stream.lock_for(part_path):
        pending = vesk_stream.Pending.load(part_path, bridge.device_key)
        if pending is not None and pending.matches("stream", source_id) and \
                pending.state["validator"] == validator and pending.state["expectedSize"] == expected:
            return {"size": pending.size}
        pending = vesk_stream.Pending.create(part_path, bridge.device_key, "stream", source_id, expected, validator,
                                             file_name, mime_type)
        return {"size": pending.size}


def stream_finish(bridge, body):
    part_path, source_id = _part(body)
    with vesk_stream.lock_for(part_path):
        pending = vesk_stream.Pending.load(part_path, bridge.device_key)
        if pending is None or not pending.matches("stream", source_id):
            raise BadRequest(404, "no open stream for this part and source")
        expected = pending.state["expectedSize"]
        if expected > 0 and pending.size != expected:
            raise BadRequest(409, "the stream is not complete")
        return {"size": pending.finish_into(part_path[:-len(".part")], pending.state["mimeType"])}


def stream_remove(bridge, body):
    part_path, _ = _part(body)
    with vesk_stream.lock_for(part_path):
        vesk_stream.discard(part_path)
    return {}


def seal(bridge, body):
    paths = body.get("paths")
    if not isinstance(paths, list) or not paths:
        raise BadRequest(400, "paths must be a list of part paths")
    parts = [_absolute(path, "paths") for path in paths]
    target = _absolute(body.get("path"), "path")
    if not target.lower().endswith(".vesk"):
        raise BadRequest(400, "a vault path ends in .vesk")
    mime_type = _text(body, "mimeType")
    expected = _integer(body, "expectedSize")
    pendings = []
    for part in parts:
        pending = vesk_stream.Pending.load(part, bridge.device_key)
        if pending is None:
            raise BadRequest(404, "a part is missing")
        pendings.append(pending)
    total = sum(pending.size for pending in pendings)
    if expected > 0 and total != expected:
        raise BadRequest(409, "the parts do not hold the expected size")
    if len(pendings) == 1:
        with vesk_stream.lock_for(parts[0]):
            return {"size": pendings[0].finish_into(target, mime_type)}
    temporary = target + ".assembling"
    writer = vesk_vault.Writer(temporary, bridge.device_key, mime_type)
    try:
        for pending in pendings:
            for block in pending.plain_blocks():
                writer.write(block)
        writer.close()
    except BaseException:
        writer.abandon()
        raise
    os.replace(temporary, target)
    vesk_vault.fsync_folder(target)
    for part in parts:
        vesk_stream.discard(part)
    return {"size": writer.size}


def cancel(bridge, body):
    _absolute(body.get("path"), "path")
    return {}


def play(bridge, body):
    path = _absolute(body.get("path"), "path")
    if not os.path.isfile(path):
        raise BadRequest(404, "no such vault file")
    vesk_vault.Reader(path, bridge.device_key).close()
    lease_id = secrets.token_urlsafe(24)
    with bridge.guard:
        bridge.leases[lease_id] = path
    return {"leaseId": lease_id,
            "url": "http://127.0.0.1:%d/%s/media/%s" % (bridge.port, bridge.token, lease_id)}


def close(bridge, body):
    lease_id = _text(body, "leaseId")
    with bridge.guard:
        bridge.leases.pop(lease_id, None)
    return {}


def migrate(bridge, body):
    plain = _absolute(body.get("path"), "path")
    target = os.path.splitext(plain)[0] + ".vesk"
    if not os.path.isfile(plain):
        # Converted before, and the plain file already gone.
        if os.path.isfile(target):
            vesk_vault.Reader(target, bridge.device_key).close()
            return {"path": target}
        raise BadRequest(404, "no such file")
    mime = {".mkv": "video/x-matroska", ".webm": "video/webm", ".ts": "video/mp2t"}.get(
        os.path.splitext(plain)[1].lower(), "video/mp4")
    vesk_vault.seal_file(plain, target, bridge.device_key, mime)
    os.unlink(plain)
    return {"path": target}


JSON_ENDPOINTS = {
    "/stream/info": stream_info,
    "/part/info": part_info,
    "/stream/open": stream_open,
    "/stream/finish": stream_finish,
    "/stream/remove": stream_remove,
    "/seal": seal,
    "/cancel": cancel,
    "/play": play,
    "/close": close,
    "/migrate": migrate,
}


def make_server(device_key):
    """A server on a free loopback port; serve_forever() runs it."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.bridge = BridgeState(device_key, secrets.token_urlsafe(32))
    server.bridge.port = server.server_address[1]
    return server
