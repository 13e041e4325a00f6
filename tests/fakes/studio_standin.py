#!/usr/bin/env python3
"""In-memory stand-in for the studio API: the catalogue endpoints and the document mirror.

Service routes (everything under /api/studio):
  GET /api/studio/catalog/<collection>?limit=&offset=&kind=&genre=&q=&compact=
        {"items": [...], "next_offset": n | null, "has_more": bool}, or a bare list when the
        collection's form is "bare" (see /__control/forms). kind matches "type", genre matches
        "genres" (or "genre") without regard to case, q is a case-blind substring of "title";
        compact=true leaves out "episodes".
  GET /api/studio/catalog/media/<id>          the whole title (with its episodes), 404 when unknown
  GET /api/studio/v1/documents/<path>         {"exists": true, "fields": {...}} or {"exists": false}
  PUT /api/studio/v1/documents/<path>         body {"fields": {...}, "merge": bool}; {"ok": true}
The document routes need "Authorization: Bearer <non-empty token>" (401 otherwise); the received
header is kept in the request log so tests can check which token was sent.

Media cache route:
  GET /image?url=<poster URL>                 the image proxy: answers from the --images folder the
                                              file named by the last segment of the poster URL's path
                                              (any host, http or https), without any network; 404
                                              for anything else, 400 without a "url".

Sample release page:
  GET /releases/<version>                     a small HTML page naming the version

Control endpoints (JSON in, JSON out) under /__control/:
  POST   /__control/reset                     back to the initial data; logs, failures, forms cleared
  POST   /__control/data                      replace everything: {"collections": {...}, "documents": {...}}
  PUT    /__control/collections/<name>        replace one collection with the JSON list in the body
  PUT    /__control/documents/<path>          {"fields": {...}}
  GET    /__control/documents/<path>          {"exists": bool, "fields": {...}}
  DELETE /__control/documents/<path>
  GET    /__control/requests                  every service request: method, path (as sent, still
                                              percent-encoded), query (raw text), params (decoded
                                              pairs in order), authorization, body
  DELETE /__control/requests                  forget the request log
  GET    /__control/writes                    every accepted PUT: {"path", "body"}
  POST   /__control/forms                     {"<collection>": "bare" | "object"}
  POST   /__control/failures                  a rule used by the next `count` (default 1) matching
                                              requests: {"method", "pathContains", "queryContains",
                                              "count", "delayMs", "drop", "hang", "status", "body",
                                              "patch": {...} merged into the normal object reply,
                                              "wrapInString": true (the reply as a JSON string
                                              holding its JSON, with a leading U+FEFF),
                                              "hugeBytes": n (a 200 JSON object of n bytes; with
                                              "chunked": true sent without Content-Length),
                                              "trickleMs": n (a megabyte announced, one byte of it
                                              every n ms until the client leaves),
                                              "generated": n (n made-up items from the asked offset,
                                              whatever the limit, "has_more": true and the offset
                                              after them as "next_offset"; with
                                              "generatedText": k each carries a title and a
                                              subtitle of k letters),
                                              "hold": true (waits for /__control/release, at most
                                              60 s, then goes on as usual)}
  POST   /__control/release                   lets every held request go on

Usage: studio_standin.py [--data FILE] [--images DIR] [--port N]
FILE holds the initial {"collections", "documents"}; DIR the images of the media cache route; N the
port (default 0: a free one). The port is printed as "PORT <n>" on the first line of stdout. The
process ends when stdin closes or on SIGTERM.
"""

import argparse
import copy
import html
import json
import mimetypes
import os
import re
import socket
import threading
import time
import urllib.parse

from standin_base import StandinHandler, serve

PREFIX = "/api/studio/"
IMAGE_PATH = "/image"
# The download page of the sample release that ./scripts/run can publish.
RELEASES_PATH = "/releases/"
# Only plain file names: a poster URL never names anything outside the images folder.
IMAGE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")


class DropConnection(Exception):
    pass


class State:
    def __init__(self, initial, images=None):
        self.lock = threading.RLock()
        self.initial = initial
        self.images = images
        self.reset()

    def reset(self):
        with self.lock:
            self.load(self.initial)
            self.requests = []
            self.writes = []
            self.failures = []
            self.forms = {}
            if hasattr(self, "released"):
                self.released.set()  # nothing stays held across a reset
            self.released = threading.Event()

    def load(self, data):
        data = copy.deepcopy(data or {})
        self.collections = data.get("collections") or {}
        self.documents = data.get("documents") or {}

    def take_failure(self, method, path, query):
        for rule in self.failures:
            if rule["count"] <= 0:
                continue
            if rule.get("method") and rule["method"].upper() != method:
                continue
            if rule.get("pathContains") and rule["pathContains"] not in path:
                continue
            if rule.get("queryContains") and rule["queryContains"] not in query:
                continue
            rule["count"] -= 1
            return rule
        return None


def matches_genre(item, genre):
    wanted = genre.strip().lower()
    genres = item.get("genres")
    names = []
    if isinstance(genres, list):
        names = [str(g) for g in genres]
    elif isinstance(item.get("genre"), str):
        names = item["genre"].split(",")
    return any(n.strip().lower() == wanted for n in names)


def huge_object(size):
    """A well-formed JSON object of exactly `size` bytes (at least 16)."""
    head, tail = b'{"items":[],"x":"', b'"}'
    return head + b"x" * max(0, size - len(head) - len(tail)) + tail


def compact_item(item):
    return {k: v for k, v in item.items() if k != "episodes"}


class Handler(StandinHandler):
    server_version = "StudioStandin/1"

    def dispatch(self, method):
        state = self.server.state
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        try:
            if url.path.startswith("/__control/"):
                self.control(method, url.path[len("/__control/"):], body)
                return
            with state.lock:
                state.requests.append({
                    "method": method,
                    "path": url.path,
                    "query": url.query,
                    "params": urllib.parse.parse_qsl(url.query, keep_blank_values=True),
                    "authorization": self.headers.get("Authorization"),
                    "accept": self.headers.get("Accept"),
                    "body": body.decode("utf-8", "replace"),
                })
                rule = state.take_failure(method, url.path, url.query)
                rule = copy.deepcopy(rule) if rule else None
            if rule:
                if rule.get("hold"):
                    state.released.wait(60)
                if rule.get("delayMs"):
                    time.sleep(rule["delayMs"] / 1000.0)
                if rule.get("hang"):
                    self.wait_for_close()
                    return
                if rule.get("drop"):
                    raise DropConnection()
                if rule.get("trickleMs"):
                    self.trickle(rule["trickleMs"] / 1000.0)
                    return
                if rule.get("hugeBytes"):
                    data = huge_object(int(rule["hugeBytes"]))
                    if rule.get("chunked"):
                        self.send_chunked(data, "application/json; charset=UTF-8")
                    else:
                        self.send_raw(200, data)
                    return
                if rule.get("status"):
                    payload = rule.get("body")
                    if payload is None:
                        data = b""
                    elif isinstance(payload, str):
                        data = payload.encode()
                    else:
                        data = json.dumps(payload).encode()
                    self.send_raw(int(rule["status"]), data)
                    return
                if "body" in rule:
                    self.send_json(200, rule["body"])
                    return
                if rule.get("generated"):
                    query = urllib.parse.parse_qs(url.query)
                    offset = int((query.get("offset") or ["0"])[-1])
                    count = int(rule["generated"])
                    text = int(rule.get("generatedText", 0))
                    if text:
                        items = [{"id": "g%d" % n, "title": "t" * text, "subtitle": "s" * text}
                                 for n in range(offset, offset + count)]
                    else:
                        items = [{"id": "g%d" % n, "title": "item %d" % n} for n in range(offset, offset + count)]
                    self.send_json(200, {"items": items, "next_offset": offset + count, "has_more": True})
                    return
            if url.path == IMAGE_PATH:
                self.image(method, url)
                return
            if url.path.startswith(RELEASES_PATH):
                self.release_page(method, url)
                return
            status, reply = self.service(method, url, body)
            if rule and rule.get("patch") and isinstance(reply, dict):
                reply.update(rule["patch"])
            if rule and rule.get("wrapInString"):
                data = ("\ufeff" + json.dumps(json.dumps(reply))).encode()
                self.send_raw(status, data)
                return
            self.send_json(status, reply)
        except DropConnection:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # -- media cache --

    def image(self, method, url):
        if method != "GET":
            return self.send_json(405, {"detail": "Method not allowed"})
        wanted = urllib.parse.parse_qs(url.query).get("url")
        if not wanted or not wanted[-1].strip():
            return self.send_json(400, {"detail": "url is required"})
        poster = urllib.parse.urlsplit(wanted[-1].strip())
        name = urllib.parse.unquote(poster.path.rsplit("/", 1)[-1])
        folder = self.server.state.images
        if poster.scheme.lower() not in ("http", "https") or not folder or not IMAGE_NAME.match(name):
            return self.send_json(404, {"detail": "Not found"})
        try:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
        except OSError:
            return self.send_json(404, {"detail": "Not found"})
        kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
        self.send_raw(200, data, kind)

    # -- the sample release page --

    def release_page(self, method, url):
        if method != "GET":
            return self.send_json(405, {"detail": "Method not allowed"})
        version = html.escape(urllib.parse.unquote(url.path[len(RELEASES_PATH):]))
        page = ("<!doctype html><title>Solvantine %s</title><h1>Solvantine %s</h1>"
                "<p>The sample release page of the local run: nothing to download.</p>" % (version, version))
        self.send_raw(200, page.encode(), "text/html; charset=UTF-8")

    # -- service --

    def service(self, method, url, body):
        state = self.server.state
        if not url.path.startswith(PREFIX):
            return 404, {"detail": "Not found"}
        rest = url.path[len(PREFIX):]
        segments = [urllib.parse.unquote(s) for s in rest.split("/")]
        if segments[:2] == ["v1", "documents"] and len(segments) > 2:
            return self.document(method, "/".join(segments[2:]), body)
        if segments[0] == "catalog" and method == "GET":
            if len(segments) == 3 and segments[1] == "media":
                with state.lock:
                    for item in state.collections.get("media", []):
                        if isinstance(item, dict) and str(item.get("id")) == segments[2]:
                            return 200, copy.deepcopy(item)
                return 404, {"detail": "Not found"}
            if len(segments) == 2:
                return 200, self.listing(segments[1], urllib.parse.parse_qs(url.query))
        return 404, {"detail": "Not found"}

    def listing(self, collection, query):
        state = self.server.state

        def arg(name, default=None):
            values = query.get(name)
            return values[-1] if values else default

        limit = int(arg("limit", "200"))
        offset = int(arg("offset", "0"))
        kind, genre, text = arg("kind"), arg("genre"), (arg("q") or "").strip().lower()
        compact = arg("compact") == "true"
        with state.lock:
            items = copy.deepcopy(state.collections.get(collection, []))
            form = state.forms.get(collection, "object")
        if kind:
            items = [i for i in items if str(i.get("type", "movie")).lower() == kind.lower()]
        if genre:
            items = [i for i in items if matches_genre(i, genre)]
        if text:
            items = [i for i in items if text in str(i.get("title", "")).lower()]
        page = items[offset:offset + limit]
        if compact:
            page = [compact_item(i) if isinstance(i, dict) else i for i in page]
        if form == "bare":
            return page
        more = offset + len(page) < len(items)
        return {"items": page, "next_offset": offset + len(page) if more else None, "has_more": more}

    def document(self, method, path, body):
        state = self.server.state
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or not auth[len("Bearer "):].strip():
            return 401, {"detail": "Missing bearer token"}
        with state.lock:
            if method == "GET":
                fields = state.documents.get(path)
                if fields is None:
                    return 200, {"exists": False}
                return 200, {"exists": True, "fields": copy.deepcopy(fields)}
            if method == "PUT":
                try:
                    args = json.loads(body)
                except ValueError:
                    return 400, {"detail": "Body is not JSON"}
                fields = args.get("fields") if isinstance(args, dict) else None
                if not isinstance(fields, dict):
                    return 400, {"detail": "fields must be an object"}
                if args.get("merge") is True and isinstance(state.documents.get(path), dict):
                    state.documents[path].update(fields)
                else:
                    state.documents[path] = fields
                state.writes.append({"path": path, "body": args})
                return 200, {"ok": True}
        return 405, {"detail": "Method not allowed"}

    # -- control --

    def control(self, method, what, body):
        state = self.server.state
        args = json.loads(body) if body else None
        with state.lock:
            if what == "reset" and method == "POST":
                state.reset()
                return self.send_json(200, {})
            if what == "data" and method == "POST":
                state.load(args)
                return self.send_json(200, {})
            if what.startswith("collections/") and method == "PUT":
                state.collections[urllib.parse.unquote(what[len("collections/"):])] = args or []
                return self.send_json(200, {})
            if what.startswith("documents/"):
                path = urllib.parse.unquote(what[len("documents/"):])
                if method == "PUT":
                    state.documents[path] = (args or {}).get("fields") or {}
                    return self.send_json(200, {})
                if method == "DELETE":
                    state.documents.pop(path, None)
                    return self.send_json(200, {})
                fields = state.documents.get(path)
                return self.send_json(200, {"exists": fields is not None, "fields": fields or {}})
            if what == "requests":
                if method == "DELETE":
                    state.requests = []
                    return self.send_json(200, {})
                return self.send_json(200, state.requests)
            if what == "writes":
                return self.send_json(200, state.writes)
            if what == "forms" and method == "POST":
                state.forms.update(args or {})
                return self.send_json(200, {})
            if what == "release" and method == "POST":
                state.released.set()
                return self.send_json(200, {})
            if what == "failures" and method == "POST":
                rule = dict(args or {})
                if rule.get("hold"):
                    state.released.clear()
                rule["count"] = int(rule.get("count", 1))
                state.failures.append(rule)
                return self.send_json(200, {})
        self.send_json(404, {"detail": "Unknown control request"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", help="JSON file with the initial collections and documents")
    parser.add_argument("--images", help="folder the media cache route answers from")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    options = parser.parse_args()

    initial = {}
    if options.data:
        with open(options.data, encoding="utf-8") as f:
            initial = json.load(f)

    serve(Handler, State(initial, options.images), options.port)


if __name__ == "__main__":
    main()
