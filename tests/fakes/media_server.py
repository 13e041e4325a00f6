"""Loopback media server: serves the sample videos (sample_media.py) with HTTP ranges.

GET and HEAD /media/<name> answer 200 with the whole file, 206 with Content-Range for one
satisfiable "bytes=" range, 416 with "Content-Range: bytes */<size>" for an unsatisfiable one, and
404 for an unknown name. Each file has a strong ETag (from its size and modification time, so an
alias to another file changes it); a range under an If-Range that names another tag is ignored. With --any, an unknown name still plays: a name holding "sNNeMM" gives
episode ((MM - 1) % 3) + 1, a ".mkv" name the Matroska clip, anything else the film (the sample
catalogue's and the Telegram helper stand-in's links). Given a sample catalogue (--catalogue, or the
control route below), the Telegram post "<channel>/<post>" of an episode plays that episode's sample
by the same rule, so that one episode is told apart from the next.

Control routes (JSON):
  POST   /__control/rules     a rule for the next `count` media requests whose path contains
                              "pathContains" (-1: all of them): {"status": 503} answers that status;
                              {"dropAfterBytes": n} closes the connection after n bytes of the body;
                              {"stallAfterBytes": n} goes silent after n bytes until released or the
                              client leaves
  DELETE /__control/rules     forgets every rule and releases stalled replies
  POST   /__control/release   releases stalled replies (they send the rest)
  POST   /__control/alias     {"name": "film.mp4", "to": "short.mp4"}: the name serves another
                              file from now on (the file changed on the server); "to": "" undoes it
  POST   /__control/catalogue {"path": "catalogue.json"}: its episodes' posts play their episodes
  GET    /__control/requests  every media request: {"method", "path", "range", "headers"}

Usage: media_server.py --media FOLDER [--port N] [--any] [--catalogue FILE]
"""

import argparse
import json
import os
import re
import socket
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sample_catalogue  # noqa: E402
import sample_media  # noqa: E402
from standin_base import StandinHandler, serve  # noqa: E402

CHUNK = 64 * 1024


class State:
    def __init__(self, folder, any_name):
        self.folder = folder
        self.any_name = any_name
        self.lock = threading.Lock()
        self.rules = []
        self.aliases = {}
        self.requests = []
        self.released = threading.Event()
        self.episode_posts = {}

    def load_catalogue(self, path):
        with open(path, encoding="utf-8") as f:
            posts = sample_catalogue.episode_posts(json.load(f))
        with self.lock:
            self.episode_posts = posts

    def take_rule(self, path):
        with self.lock:
            for rule in self.rules:
                if rule.get("pathContains", "") in path and rule.get("count", 1) != 0:
                    if rule.get("count", 1) > 0:
                        rule["count"] = rule.get("count", 1) - 1
                    return dict(rule)
        return None

    def file_for(self, name):
        with self.lock:
            name = self.aliases.get(name, name)
        if "/" not in name and not name.startswith("."):
            path = os.path.join(self.folder, name)
            if os.path.isfile(path):
                return path
        if not self.any_name:
            return None
        with self.lock:
            number = self.episode_posts.get(name)
        episode = re.search(r"s\d+e(\d+)", name, re.IGNORECASE)
        if episode:
            number = int(episode.group(1))
        if number is not None:
            return os.path.join(self.folder, "episode%d.mp4" % ((max(number, 1) - 1) % 3 + 1))
        if name.lower().endswith(".mkv"):
            return os.path.join(self.folder, "clip.mkv")
        return os.path.join(self.folder, "film.mp4")


def parse_range(header, size):
    """(start, end) inclusive, None for the whole file, or "bad" for an unsatisfiable range."""
    if not header:
        return None
    match = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", header)
    if not match or (not match.group(1) and not match.group(2)):
        # Several ranges or another unit: the whole file is a valid answer.
        return None if "," in header or not header.strip().startswith("bytes") else "bad"
    first, last = match.group(1), match.group(2)
    if not first:
        length = int(last)
        if length == 0:
            return "bad"
        return max(size - length, 0), size - 1
    start = int(first)
    end = min(int(last), size - 1) if last else size - 1
    if start >= size or (last and int(last) < start):
        return "bad"
    return start, end


class Handler(StandinHandler):
    server_version = "MediaServer/1"

    def do_HEAD(self):
        self.dispatch("HEAD")

    def dispatch(self, method):
        state = self.server.state
        path = urllib.parse.urlsplit(self.path).path
        body = self.read_body()
        if path.startswith("/__control/"):
            return self.control(method, path[len("/__control/"):], body)
        if not path.startswith("/media/") or method not in ("GET", "HEAD"):
            return self.send_json(404, {"error": "not found"})
        name = urllib.parse.unquote(path[len("/media/"):])
        with state.lock:
            state.requests.append({"method": method, "path": path, "range": self.headers.get("Range"),
                                   "headers": {k: v for k, v in self.headers.items()}})
        rule = state.take_rule(path)
        if rule and rule.get("status"):
            return self.send_raw(int(rule["status"]), b"", "text/plain")
        file = state.file_for(name)
        if file is None:
            return self.send_raw(404, b"", "text/plain")
        self.send_file(method, file, rule or {})

    def send_file(self, method, file, rule):
        status = os.stat(file)
        size = status.st_size
        etag = '"%x-%x"' % (status.st_mtime_ns, size)
        if_range = self.headers.get("If-Range")
        wanted = parse_range(self.headers.get("Range"), size) if if_range in (None, etag) else None
        if wanted == "bad":
            self.send_response(416)
            self.send_header("ETag", etag)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = wanted if wanted else (0, size - 1)
        self.send_response(206 if wanted else 200)
        self.send_header("Content-Type", "video/x-matroska" if file.endswith(".mkv") else "video/mp4")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", etag)
        self.send_header("Content-Length", str(end - start + 1))
        if wanted:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if method == "HEAD":
            return
        drop_after = rule.get("dropAfterBytes")
        stall_after = rule.get("stallAfterBytes")
        sent = 0
        try:
            with open(file, "rb") as source:
                source.seek(start)
                remaining = end - start + 1
                while remaining > 0:
                    limit = CHUNK
                    for mark in (drop_after, stall_after):
                        if mark is not None and sent < mark:
                            limit = min(limit, mark - sent)
                    data = source.read(min(limit, remaining))
                    if not data:
                        break
                    self.wfile.write(data)
                    sent += len(data)
                    remaining -= len(data)
                    if drop_after is not None and sent >= drop_after:
                        self.wfile.flush()
                        self.close_connection = True
                        return
                    if stall_after is not None and sent >= stall_after:
                        stall_after = None
                        self.wfile.flush()
                        self.stall()
        except OSError:
            self.close_connection = True

    def stall(self):
        """Silent until released (then the reply goes on) or until the client leaves."""
        state = self.server.state
        while not state.released.wait(0.2):
            try:
                if self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                    raise ConnectionResetError()
            except BlockingIOError:
                continue

    def control(self, method, path, body):
        state = self.server.state
        try:
            data = json.loads(body) if body else {}
        except ValueError:
            return self.send_json(400, {"error": "not JSON"})
        if method == "POST" and path == "rules":
            with state.lock:
                state.released.clear()
                state.rules.append(data)
            return self.send_json(200, {"ok": True})
        if method == "DELETE" and path == "rules":
            with state.lock:
                state.rules.clear()
            state.released.set()
            return self.send_json(200, {"ok": True})
        if method == "POST" and path == "release":
            state.released.set()
            return self.send_json(200, {"ok": True})
        if method == "POST" and path == "alias":
            with state.lock:
                if data.get("to"):
                    state.aliases[data["name"]] = data["to"]
                else:
                    state.aliases.pop(data.get("name"), None)
            return self.send_json(200, {"ok": True})
        if method == "POST" and path == "catalogue":
            try:
                state.load_catalogue(data["path"])
            except (OSError, ValueError, KeyError, TypeError) as error:
                return self.send_json(400, {"error": "no usable catalogue: %s" % type(error).__name__})
            return self.send_json(200, {"episodes": len(state.episode_posts)})
        if method == "GET" and path == "requests":
            with state.lock:
                return self.send_json(200, list(state.requests))
        return self.send_json(404, {"error": "unknown control route"})


def main():
    parser = argparse.ArgumentParser(description="Serves the sample videos with HTTP ranges.")
    parser.add_argument("--media", required=True, help="folder of the sample videos (made when missing)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--any", action="store_true", help="an unknown name plays a sample too")
    parser.add_argument("--catalogue", help="sample catalogue whose episodes' posts play their own episode")
    options = parser.parse_args()
    sample_media.ensure(options.media)
    state = State(os.path.abspath(options.media), options.any)
    if options.catalogue:
        state.load_catalogue(options.catalogue)
    serve(Handler, state, options.port)


if __name__ == "__main__":
    main()
