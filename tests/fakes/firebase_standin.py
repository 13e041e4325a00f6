#!/usr/bin/env python3
"""In-memory stand-in for the Firebase REST services the application uses.

One origin serves all three services:
  POST /v1/accounts:signUp?key=K                      anonymous sign-up
  POST /v1/token?key=K                                ID token refresh (form or JSON body)
  GET  /v1/projects/P/databases/(default)/documents/<path>
  POST /v1/projects/P/databases/(default)/documents:commit
  POST /v1/projects/P/databases/(default)/documents[/<doc path>]:runQuery

Control endpoints (JSON in, JSON out) under /__control/:
  POST /__control/reset                       forget documents, users, rules, failures and logs
  PUT  /__control/documents/<path>            seed {"fields": <typed REST fields>} or {"data": <plain JSON>}
  GET  /__control/documents/<path>            {"exists": bool, "fields": <typed REST fields>}
  DELETE /__control/documents/<path>
  GET  /__control/requests                    every service request received, in order
  GET  /__control/writes                      every commit received: {"writes": [...], "outcome": ...}
  GET  /__control/users                       issued users: uid, disabled
  POST /__control/rules                       {"requireAuth": bool, "deny": [{"prefix": "a/", "ops": ["read","write"]}]}
  POST /__control/settings                    {"tokenLifetimeSeconds": n}
  POST /__control/tokens                      {"action": "expireIdTokens" | "revokeRefreshTokens"
                                                | "disableUser" | "deleteUser", "uid": optional}
  POST /__control/failures                    {"method": opt, "pathContains": opt, "count": n,
                                                "status": opt, "body": opt JSON, "delayMs": opt, "drop": opt,
                                                "hold": opt (waits for /__control/release, at most 60 s)}
  DELETE /__control/failures                  forget the failures not yet used up
  POST /__control/release                     lets every held request go on

Options: --api-key, --project, --port (default: a free one), --documents FILE (JSON {path: plain
data}, seeded at start). The port is printed as "PORT <n>" on the first line of stdout. The process
ends when stdin closes or on SIGTERM.
"""

import argparse
import base64
import datetime
import functools
import json
import math
import os
import re
import secrets
import threading
import time
import urllib.parse

from standin_base import StandinHandler, serve

INT64_MIN = -(2**63)
INT64_MAX = 2**63 - 1


class RestError(Exception):
    def __init__(self, http_status, status, message):
        super().__init__(message)
        self.http_status = http_status
        self.status = status
        self.message = message

    def body(self):
        return {"error": {"code": self.http_status, "message": self.message, "status": self.status}}


class DropConnection(Exception):
    pass


def now_rfc3339():
    t = time.time_ns()
    return format_timestamp(t // 1_000_000_000, t % 1_000_000_000)


def format_timestamp(seconds, nanos):
    dt = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    text = dt.strftime("%Y-%m-%dT%H:%M:%S")
    if nanos:
        text += "." + ("%09d" % nanos).rstrip("0")
    return text + "Z"


TIMESTAMP_RE = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$")


def parse_timestamp(text):
    """(seconds, nanos) of an RFC 3339 text; RestError when it is not one."""
    m = TIMESTAMP_RE.match(text) if isinstance(text, str) else None
    if not m:
        raise RestError(400, "INVALID_ARGUMENT", "Invalid timestamp value.")
    year, month, day, hour, minute, second = (int(m.group(i)) for i in range(1, 7))
    try:
        dt = datetime.datetime(year, month, day, hour, minute, second, tzinfo=datetime.timezone.utc)
    except ValueError:
        raise RestError(400, "INVALID_ARGUMENT", "Invalid timestamp value.")
    seconds = int((dt - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)).total_seconds())
    if m.group(9):
        offset = (int(m.group(10)) * 60 + int(m.group(11))) * 60
        seconds -= offset if m.group(9) == "+" else -offset
    nanos = int((m.group(7) or "").ljust(9, "0") or "0")
    return seconds, nanos


# ---- typed values ----------------------------------------------------------------------------------

VALUE_KINDS = {"nullValue", "booleanValue", "integerValue", "doubleValue", "timestampValue", "stringValue",
               "bytesValue", "referenceValue", "geoPointValue", "arrayValue", "mapValue"}


def normalize_value(v):
    """Validates one typed value strictly, as the real service does, and returns its stored form."""
    if not isinstance(v, dict) or len(v) != 1 or next(iter(v)) not in VALUE_KINDS:
        raise RestError(400, "INVALID_ARGUMENT", "Invalid value: exactly one value kind is expected.")
    kind, x = next(iter(v.items()))
    if kind == "nullValue":
        if x not in (None, "NULL_VALUE"):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid null value.")
        return {"nullValue": None}
    if kind == "booleanValue":
        if not isinstance(x, bool):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid boolean value.")
        return v
    if kind == "integerValue":
        if isinstance(x, bool) or not isinstance(x, (str, int)) or not re.fullmatch(r"-?\d+", str(x)):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid integer value.")
        n = int(x)
        if n < INT64_MIN or n > INT64_MAX:
            raise RestError(400, "INVALID_ARGUMENT", "Integer value out of range.")
        return {"integerValue": str(n)}
    if kind == "doubleValue":
        if isinstance(x, str) and x in ("NaN", "Infinity", "-Infinity"):
            return v
        if isinstance(x, bool) or not isinstance(x, (int, float)):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid double value.")
        return {"doubleValue": float(x)}
    if kind == "timestampValue":
        s, n = parse_timestamp(x)
        if s < -62135596800 or s > 253402300799:
            raise RestError(400, "INVALID_ARGUMENT", "Timestamp out of range.")
        return {"timestampValue": format_timestamp(s, n)}
    if kind == "stringValue":
        if not isinstance(x, str):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid string value.")
        return v
    if kind == "bytesValue":
        try:
            raw = base64.b64decode(x, validate=True)
        except Exception:
            raise RestError(400, "INVALID_ARGUMENT", "Invalid bytes value.")
        return {"bytesValue": base64.b64encode(raw).decode()}
    if kind == "referenceValue":
        if not isinstance(x, str) or not re.match(r"^projects/[^/]+/databases/[^/]+/documents/.+", x):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid reference value.")
        return v
    if kind == "geoPointValue":
        return v
    if kind == "arrayValue":
        if not isinstance(x, dict):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid array value.")
        return {"arrayValue": {"values": [normalize_value(e) for e in x.get("values", [])]}}
    if not isinstance(x, dict):
        raise RestError(400, "INVALID_ARGUMENT", "Invalid map value.")
    return {"mapValue": {"fields": normalize_fields(x.get("fields", {}))}}


def normalize_fields(fields):
    if not isinstance(fields, dict):
        raise RestError(400, "INVALID_ARGUMENT", "Invalid fields.")
    return {k: normalize_value(v) for k, v in fields.items()}


def typed_from_plain(x, project):
    """Typed form of plain JSON, for seeding: ints become integers, strings strings, and so on."""
    if x is None:
        return {"nullValue": None}
    if isinstance(x, bool):
        return {"booleanValue": x}
    if isinstance(x, int):
        return {"integerValue": str(x)}
    if isinstance(x, float):
        return {"doubleValue": x}
    if isinstance(x, str):
        return {"stringValue": x}
    if isinstance(x, list):
        return {"arrayValue": {"values": [typed_from_plain(e, project) for e in x]}}
    return {"mapValue": {"fields": {k: typed_from_plain(v, project) for k, v in x.items()}}}


TYPE_ORDER = {"nullValue": 0, "booleanValue": 1, "integerValue": 2, "doubleValue": 2, "timestampValue": 3,
              "stringValue": 4, "bytesValue": 5, "referenceValue": 6, "geoPointValue": 7, "arrayValue": 8,
              "mapValue": 9}


def number_of(v):
    if "integerValue" in v:
        return int(v["integerValue"])
    d = v["doubleValue"]
    return float(d) if isinstance(d, str) else d


def compare_values(a, b):
    ka, kb = next(iter(a)), next(iter(b))
    ta, tb = TYPE_ORDER[ka], TYPE_ORDER[kb]
    if ta != tb:
        return -1 if ta < tb else 1
    if ta == 0:
        return 0
    if ta == 1:
        return (a[ka] > b[kb]) - (a[ka] < b[kb])
    if ta == 2:
        x, y = number_of(a), number_of(b)
        xn, yn = isinstance(x, float) and math.isnan(x), isinstance(y, float) and math.isnan(y)
        if xn or yn:
            return 0 if xn and yn else (-1 if xn else 1)
        return (x > y) - (x < y)
    if ta == 3:
        x, y = parse_timestamp(a[ka]), parse_timestamp(b[kb])
        return (x > y) - (x < y)
    if ta == 4:
        x, y = a[ka].encode("utf-8"), b[kb].encode("utf-8")
        return (x > y) - (x < y)
    if ta == 5:
        x, y = base64.b64decode(a[ka]), base64.b64decode(b[kb])
        return (x > y) - (x < y)
    if ta == 6:
        x, y = a[ka].split("/"), b[kb].split("/")
        return (x > y) - (x < y)
    if ta == 7:
        x = (a[ka].get("latitude", 0), a[ka].get("longitude", 0))
        y = (b[kb].get("latitude", 0), b[kb].get("longitude", 0))
        return (x > y) - (x < y)
    if ta == 8:
        xs, ys = a[ka].get("values", []), b[kb].get("values", [])
        for x, y in zip(xs, ys):
            c = compare_values(x, y)
            if c:
                return c
        return (len(xs) > len(ys)) - (len(xs) < len(ys))
    xs = sorted(a[ka].get("fields", {}).items())
    ys = sorted(b[kb].get("fields", {}).items())
    for (xk, xv), (yk, yv) in zip(xs, ys):
        if xk != yk:
            return -1 if xk < yk else 1
        c = compare_values(xv, yv)
        if c:
            return c
    return (len(xs) > len(ys)) - (len(xs) < len(ys))


# ---- field paths -----------------------------------------------------------------------------------

def parse_field_path(text):
    """Segments of a field path: dot-separated, segments optionally quoted with backticks."""
    segments, i = [], 0
    if not isinstance(text, str) or not text:
        raise RestError(400, "INVALID_ARGUMENT", "Invalid field path.")
    while i <= len(text):
        if i < len(text) and text[i] == "`":
            i += 1
            seg = []
            while i < len(text) and text[i] != "`":
                if text[i] == "\\" and i + 1 < len(text):
                    i += 1
                seg.append(text[i])
                i += 1
            if i >= len(text):
                raise RestError(400, "INVALID_ARGUMENT", "Invalid field path: unterminated quote.")
            i += 1
            segments.append("".join(seg))
        else:
            j = i
            while j < len(text) and text[j] != ".":
                j += 1
            seg = text[i:j]
            if not re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", seg):
                raise RestError(400, "INVALID_ARGUMENT", "Invalid field path: %s" % text)
            segments.append(seg)
            i = j
        if i == len(text):
            break
        if text[i] != ".":
            raise RestError(400, "INVALID_ARGUMENT", "Invalid field path: %s" % text)
        i += 1
    return segments


def get_path(fields, segments):
    cur = fields
    for n, seg in enumerate(segments):
        if seg not in cur:
            return None
        v = cur[seg]
        if n == len(segments) - 1:
            return v
        if "mapValue" not in v:
            return None
        cur = v["mapValue"].setdefault("fields", {})
    return None


def set_path(fields, segments, value):
    cur = fields
    for seg in segments[:-1]:
        v = cur.get(seg)
        if v is None or "mapValue" not in v:
            v = {"mapValue": {"fields": {}}}
            cur[seg] = v
        cur = v["mapValue"].setdefault("fields", {})
    cur[segments[-1]] = value


def delete_path(fields, segments):
    cur = fields
    for seg in segments[:-1]:
        v = cur.get(seg)
        if v is None or "mapValue" not in v:
            return
        cur = v["mapValue"].setdefault("fields", {})
    cur.pop(segments[-1], None)


# ---- the service -----------------------------------------------------------------------------------

class State:
    def __init__(self, api_key, project):
        self.api_key = api_key
        self.project = project
        self.lock = threading.RLock()
        self.released = threading.Event()
        self.reset()

    def reset(self):
        with self.lock:
            self.documents = {}  # path -> {"fields", "createTime", "updateTime"}
            self.users = {}  # uid -> {"disabled": bool, "deleted": bool}
            self.id_tokens = {}  # token -> {"uid", "expires"}
            self.refresh_tokens = {}  # token -> uid
            self.requests = []
            self.writes = []
            self.failures = []
            self.require_auth = False
            self.deny = []
            self.token_lifetime = 3600

    def root(self):
        return "projects/%s/databases/(default)/documents" % self.project

    # Users, their refresh tokens and the documents outlive a run when a state file is given, so a
    # restarted application finds its signed-in user again.
    state_file = None

    def load(self, path):
        self.state_file = path
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            saved = json.load(f)
        with self.lock:
            self.documents = saved.get("documents", {})
            self.users = saved.get("users", {})
            self.refresh_tokens = saved.get("refreshTokens", {})

    def save(self):
        if not self.state_file:
            return
        with self.lock:
            saved = {"documents": self.documents, "users": self.users, "refreshTokens": self.refresh_tokens}
            partial = self.state_file + ".part"
            with open(partial, "w", encoding="utf-8") as f:
                json.dump(saved, f)
            os.replace(partial, self.state_file)

    def issue_tokens(self, uid, refresh=None):
        id_token = "idt." + secrets.token_urlsafe(24)
        refresh = refresh or ("rft." + secrets.token_urlsafe(24))
        self.id_tokens[id_token] = {"uid": uid, "expires": time.time() + self.token_lifetime}
        self.refresh_tokens[refresh] = uid
        return id_token, refresh

    def uid_of(self, id_token):
        entry = self.id_tokens.get(id_token)
        if not entry or entry["expires"] <= time.time():
            return None
        user = self.users.get(entry["uid"])
        if not user or user["deleted"]:
            return None
        return entry["uid"]

    def denied(self, path, op, uid):
        if self.require_auth and uid is None:
            return True
        for rule in self.deny:
            if (path + "/").startswith(rule.get("prefix", "")) and op in rule.get("ops", ["read", "write"]):
                return True
        return False


def api_key_error():
    e = RestError(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.")
    return e


class Handler(StandinHandler):
    server_version = "FirebaseStandin/1"

    def dispatch(self, method):
        state = self.server.state
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        body = self.read_body()
        try:
            if path.startswith("/__control/"):
                self.control(method, path[len("/__control/"):], body)
                return
            bearer = None
            auth = self.headers.get("Authorization", "")
            if auth.startswith("Bearer "):
                bearer = auth[len("Bearer "):]
            with state.lock:
                uid = state.uid_of(bearer) if bearer else None
                state.requests.append({
                    "method": method, "path": urllib.parse.unquote(path),
                    "hasKey": "key" in query, "auth": "none" if bearer is None else ("valid" if uid else "invalid"),
                    "uid": uid})
                failure = self.take_failure(method, urllib.parse.unquote(path))
            if failure is not None:
                if failure.get("hold"):
                    state.released.wait(60)
                if failure.get("delayMs"):
                    time.sleep(failure["delayMs"] / 1000.0)
                if failure.get("drop"):
                    raise DropConnection()
                if failure.get("status"):
                    payload = failure.get("body")
                    if payload is None:
                        data = b""
                    elif isinstance(payload, str):
                        data = payload.encode()
                    else:
                        data = json.dumps(payload).encode()
                    self.send_raw(int(failure["status"]), data)
                    return
            self.service(method, path, query, body, bearer, uid)
        except RestError as e:
            self.send_json(e.http_status, e.body())
        except (ValueError, KeyError, TypeError, AttributeError) as e:
            # Malformed requests (bodies that are not JSON, wrong shapes) get the service's own answer.
            self.send_json(400, RestError(400, "INVALID_ARGUMENT", "Malformed request: %s" % type(e).__name__).body())
        except DropConnection:
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass

    def take_failure(self, method, path):
        state = self.server.state
        for f in state.failures:
            if f["count"] <= 0:
                continue
            if f.get("method") and f["method"].upper() != method:
                continue
            if f.get("pathContains") and f["pathContains"] not in path:
                continue
            f["count"] -= 1
            return f
        return None

    # -- control --

    def control(self, method, what, body):
        state = self.server.state
        args = json.loads(body) if body else {}
        with state.lock:
            if what == "reset" and method == "POST":
                state.reset()
                return self.send_json(200, {})
            if what.startswith("documents/"):
                doc_path = urllib.parse.unquote(what[len("documents/"):])
                if method == "PUT":
                    if "fields" in args:
                        fields = normalize_fields(args["fields"])
                    else:
                        fields = normalize_fields(typed_from_plain(args.get("data", {}), state.project)
                                                  ["mapValue"]["fields"])
                    t = now_rfc3339()
                    state.documents[doc_path] = {"fields": fields, "createTime": t, "updateTime": t}
                    return self.send_json(200, {})
                if method == "GET":
                    doc = state.documents.get(doc_path)
                    return self.send_json(200, {"exists": doc is not None,
                                                "fields": doc["fields"] if doc else {}})
                if method == "DELETE":
                    state.documents.pop(doc_path, None)
                    return self.send_json(200, {})
            if what == "requests" and method == "GET":
                return self.send_json(200, state.requests)
            if what == "writes" and method == "GET":
                return self.send_json(200, state.writes)
            if what == "users" and method == "GET":
                return self.send_json(200, [{"uid": u, **v} for u, v in state.users.items()])
            if what == "rules" and method == "POST":
                state.require_auth = bool(args.get("requireAuth", False))
                state.deny = list(args.get("deny", []))
                return self.send_json(200, {})
            if what == "settings" and method == "POST":
                if "tokenLifetimeSeconds" in args:
                    state.token_lifetime = int(args["tokenLifetimeSeconds"])
                return self.send_json(200, {})
            if what == "tokens" and method == "POST":
                action, uid = args.get("action"), args.get("uid")
                if action == "expireIdTokens":
                    for entry in state.id_tokens.values():
                        if uid is None or entry["uid"] == uid:
                            entry["expires"] = 0
                elif action == "revokeRefreshTokens":
                    for token in [t for t, u in state.refresh_tokens.items() if uid is None or u == uid]:
                        state.refresh_tokens[token] = None
                elif action in ("disableUser", "deleteUser"):
                    for u, user in state.users.items():
                        if uid is None or u == uid:
                            user["disabled" if action == "disableUser" else "deleted"] = True
                else:
                    return self.send_json(400, {"error": "unknown action"})
                return self.send_json(200, {})
            if what == "failures" and method == "DELETE":
                state.failures = []
                return self.send_json(200, {})
            if what == "failures" and method == "POST":
                f = dict(args)
                f["count"] = int(f.get("count", 1))
                if f.get("hold"):
                    state.released.clear()
                state.failures.append(f)
                return self.send_json(200, {})
            if what == "release" and method == "POST":
                state.released.set()
                return self.send_json(200, {})
        self.send_json(404, {"error": "unknown control endpoint"})

    # -- services --

    def service(self, method, path, query, body, bearer, uid):
        try:
            return self.serve_request(method, path, query, body, bearer, uid)
        finally:
            if method == "POST":
                self.server.state.save()

    def serve_request(self, method, path, query, body, bearer, uid):
        state = self.server.state
        if path == "/v1/accounts:signUp" and method == "POST":
            return self.sign_up(query, body)
        if path == "/v1/token" and method == "POST":
            return self.refresh(query, body)
        m = re.match(r"^/v1/projects/([^/]+)/databases/([^/]+)/documents(.*)$", path)
        if not m:
            raise RestError(404, "NOT_FOUND", "Unknown endpoint.")
        project, database = urllib.parse.unquote(m.group(1)), urllib.parse.unquote(m.group(2))
        if project != state.project or database != "(default)":
            raise RestError(403, "PERMISSION_DENIED", "Permission denied on the project.")
        if bearer is not None and uid is None:
            raise RestError(401, "UNAUTHENTICATED",
                            "Request had invalid authentication credentials. Expected OAuth 2 access token.")
        rest = m.group(3)
        action = None
        tail = rest.rsplit("/", 1)[-1]
        if ":" in tail:
            rest, action = rest.rsplit(":", 1)
        segments = [urllib.parse.unquote(s) for s in rest.split("/") if s]
        doc_path = "/".join(segments)
        if action == "commit" and not segments and method == "POST":
            return self.commit(json.loads(body or b"{}"), uid)
        if action == "runQuery" and method == "POST" and len(segments) % 2 == 0:
            return self.run_query(doc_path, json.loads(body or b"{}"), uid)
        if action is None and method == "GET" and len(segments) % 2 == 0 and segments:
            return self.get_document(doc_path, uid)
        raise RestError(400, "INVALID_ARGUMENT", "Unsupported request.")

    def check_key(self, query):
        if query.get("key", [None])[0] != self.server.state.api_key:
            raise api_key_error()

    def sign_up(self, query, body):
        state = self.server.state
        self.check_key(query)
        args = json.loads(body or b"{}")
        with state.lock:
            uid = "u" + secrets.token_hex(10)
            state.users[uid] = {"disabled": False, "deleted": False}
            id_token, refresh = state.issue_tokens(uid)
            lifetime = state.token_lifetime
        reply = {"kind": "identitytoolkit#SignupNewUserResponse", "localId": uid}
        if args.get("returnSecureToken"):
            reply.update({"idToken": id_token, "refreshToken": refresh, "expiresIn": str(lifetime)})
        self.send_json(200, reply)

    def refresh(self, query, body):
        state = self.server.state
        self.check_key(query)
        ctype = self.headers.get("Content-Type", "")
        if "json" in ctype:
            args = json.loads(body or b"{}")
        else:
            args = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode()).items()}
        if args.get("grant_type") != "refresh_token":
            raise RestError(400, "INVALID_ARGUMENT", "INVALID_GRANT_TYPE")
        token = args.get("refresh_token")
        if not token:
            raise RestError(400, "INVALID_ARGUMENT", "MISSING_REFRESH_TOKEN")
        with state.lock:
            if token not in state.refresh_tokens:
                raise RestError(400, "INVALID_ARGUMENT", "INVALID_REFRESH_TOKEN")
            uid = state.refresh_tokens[token]
            if uid is None:
                raise RestError(400, "INVALID_ARGUMENT", "TOKEN_EXPIRED")
            user = state.users.get(uid)
            if user is None or user["deleted"]:
                raise RestError(400, "INVALID_ARGUMENT", "USER_NOT_FOUND")
            if user["disabled"]:
                raise RestError(400, "INVALID_ARGUMENT", "USER_DISABLED")
            id_token, refresh = state.issue_tokens(uid, token)
            lifetime = state.token_lifetime
        self.send_json(200, {"access_token": id_token, "expires_in": str(lifetime), "token_type": "Bearer",
                             "refresh_token": refresh, "id_token": id_token, "user_id": uid,
                             "project_id": "0"})

    def document_json(self, path, doc):
        return {"name": "%s/%s" % (self.server.state.root(), path), "fields": doc["fields"],
                "createTime": doc["createTime"], "updateTime": doc["updateTime"]}

    def get_document(self, path, uid):
        state = self.server.state
        with state.lock:
            if state.denied(path, "read", uid):
                raise RestError(403, "PERMISSION_DENIED", "Missing or insufficient permissions.")
            doc = state.documents.get(path)
            if doc is None:
                raise RestError(404, "NOT_FOUND", "Document \"%s/%s\" not found." % (state.root(), path))
            self.send_json(200, self.document_json(path, doc))

    def relative_name(self, name):
        prefix = self.server.state.root() + "/"
        if not isinstance(name, str) or not name.startswith(prefix):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid document name.")
        path = name[len(prefix):]
        if len([s for s in path.split("/") if s]) % 2 != 0 or "//" in path:
            raise RestError(400, "INVALID_ARGUMENT", "Invalid document name.")
        return path

    def commit(self, args, uid):
        state = self.server.state
        writes = args.get("writes", [])
        with state.lock:
            record = {"writes": writes, "outcome": "committed", "uid": uid}
            state.writes.append(record)
            try:
                planned = []
                for w in writes:
                    if "update" not in w:
                        raise RestError(400, "INVALID_ARGUMENT", "Only update writes are served.")
                    path = self.relative_name(w["update"].get("name"))
                    fields = normalize_fields(w["update"].get("fields", {}))
                    mask = None
                    if "updateMask" in w:
                        mask = [parse_field_path(p) for p in w["updateMask"].get("fieldPaths", [])]
                    if state.denied(path, "write", uid):
                        raise RestError(403, "PERMISSION_DENIED", "Missing or insufficient permissions.")
                    current = w.get("currentDocument", {})
                    exists = path in state.documents
                    if current.get("exists") is True and not exists:
                        raise RestError(404, "NOT_FOUND", "No document to update: %s/%s" % (state.root(), path))
                    if current.get("exists") is False and exists:
                        raise RestError(409, "ALREADY_EXISTS", "Document already exists: %s" % path)
                    planned.append((path, fields, mask))
            except RestError as e:
                record["outcome"] = e.status
                raise
            t = now_rfc3339()
            for path, fields, mask in planned:
                doc = state.documents.get(path)
                if mask is None:
                    new_fields = fields
                else:
                    new_fields = json.loads(json.dumps(doc["fields"])) if doc else {}
                    for segments in mask:
                        v = get_path(fields, segments)
                        if v is None:
                            delete_path(new_fields, segments)
                        else:
                            set_path(new_fields, segments, v)
                state.documents[path] = {"fields": new_fields, "createTime": doc["createTime"] if doc else t,
                                         "updateTime": t}
            self.send_json(200, {"writeResults": [{"updateTime": t} for _ in planned], "commitTime": t})

    def run_query(self, parent, args, uid):
        state = self.server.state
        q = args.get("structuredQuery")
        if not isinstance(q, dict) or len(q.get("from", [])) != 1:
            raise RestError(400, "INVALID_ARGUMENT", "A structured query over one collection is expected.")
        selector = q["from"][0]
        collection_id = selector.get("collectionId")
        if not collection_id or selector.get("allDescendants"):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid collection selector.")
        collection = (parent + "/" if parent else "") + collection_id
        orders = []
        for o in q.get("orderBy", []):
            direction = o.get("direction", "ASCENDING")
            if direction not in ("ASCENDING", "DESCENDING"):
                raise RestError(400, "INVALID_ARGUMENT", "Invalid direction.")
            orders.append((parse_field_path(o["field"]["fieldPath"]), direction == "DESCENDING"))
        limit = q.get("limit")
        if isinstance(limit, dict):
            limit = limit.get("value")
        if limit is not None and (not isinstance(limit, int) or limit < 0):
            raise RestError(400, "INVALID_ARGUMENT", "Invalid limit.")
        with state.lock:
            if state.denied(collection, "read", uid):
                raise RestError(403, "PERMISSION_DENIED", "Missing or insufficient permissions.")
            rows = []
            for path, doc in state.documents.items():
                head, _, _ = path.rpartition("/")
                if head != collection:
                    continue
                keys = [get_path(doc["fields"], segments) for segments, _ in orders]
                if any(k is None for k in keys):
                    continue
                rows.append((path, doc, keys))

            def order(a, b):
                for n, (_, desc) in enumerate(orders):
                    c = compare_values(a[2][n], b[2][n])
                    if c:
                        return -c if desc else c
                last_desc = orders[-1][1] if orders else False
                c = (a[0].split("/") > b[0].split("/")) - (a[0].split("/") < b[0].split("/"))
                return -c if last_desc else c

            rows.sort(key=functools.cmp_to_key(order))
            if limit is not None:
                rows = rows[:limit]
            t = now_rfc3339()
            reply = [{"document": self.document_json(path, doc), "readTime": t} for path, doc, _ in rows]
            if not reply:
                reply = [{"readTime": t}]
            self.send_json(200, reply)


def seed_documents(state, path):
    """Seeds the documents of a JSON file {"<document path>": <plain JSON data>, ...}."""
    with open(path, encoding="utf-8") as f:
        documents = json.load(f)
    t = now_rfc3339()
    for doc_path, data in documents.items():
        fields = normalize_fields(typed_from_plain(data, state.project)["mapValue"]["fields"])
        state.documents[doc_path] = {"fields": fields, "createTime": t, "updateTime": t}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--api-key", default="test-api-key")
    parser.add_argument("--project", default="test-project")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--documents", help="JSON file of documents to start with: {path: plain data}")
    parser.add_argument("--state", help="JSON file that keeps users and documents from run to run")
    options = parser.parse_args()

    state = State(options.api_key, options.project)
    if options.state:
        state.load(options.state)
    if options.documents:
        seed_documents(state, options.documents)
    serve(Handler, state, options.port)


if __name__ == "__main__":
    main()
