"""Stand-in for the Telegram helper: an ASGI app with a fake Telegram behind it.

Started exactly as the application starts the real helper: `python3 -m uvicorn main:app --host
127.0.0.1 --port <PORT> --no-access-log` in this folder, configured only by the environment the
application sets (TELEGRAM_API_ID, TELEGRAM_API_HASH, TELEGRAM_SESSION_STRING, PUBLIC_BASE_URL,
PORT and the rest). Every route lies under the token path of PUBLIC_BASE_URL; anything else is 404.
Nothing here prints a token, a session string or the base URL.

Sample accounts (phone, login code, two-step password, name):
  +15550001111  12345  -          Mya Thandar
  +15550002222  22222  hunter22   Hla Myint
  +15550003333  33333  -          (no name; user name "kyaw")
  +15550009999  refuses to send a code: 400 {"detail": "PhoneNumberBannedError: ..."}
Any other phone answers 400 {"detail": "PhoneNumberInvalidError: ..."}. Code "00000", or any code
before send_code for that phone, is expired (400 "PhoneCodeExpiredError: The confirmation code has
expired"); another wrong code is invalid (400 "PhoneCodeInvalidError: The code entered was invalid").
A wrong password answers 400 "PasswordHashInvalidError: The password (and thus its hash value) you
entered is invalid". Every login issues a new session string; a session string names its account,
so a restarted helper given it in TELEGRAM_SESSION_STRING is signed in.

QR login: /auth/qr/start gives a "tg://login?token=..." url that expires after 30 s and is replaced
on the next poll once expired. It is approved by /__control/qr/approve, or by itself after
`qrAutoApproveSeconds` (8 by default; 0 turns it off) as the first sample account. Approval as an
account with a two-step password makes the poll answer "passwordNeeded" until /auth/qr/password.

Service routes (after the token path): GET /health; GET /auth/status; POST /auth/send_code,
/auth/sign_in, /auth/password, /auth/qr/start, /auth/qr/password, /auth/qr/cancel; GET
/auth/qr/poll; POST /resolve {"url": "https://t.me/<channel>/<post>"} giving a stream and a
download URL under /media/ (a small placeholder body, with ranges; under $SOLVANTINE_SAMPLE_MEDIA_BASE
instead when that is set), 401 without a signed-in session,
400 {"detail": "Bad Request"} for a link that is not a post, 404 {"detail": ...} for an unknown one.

Control routes (after the token path, JSON in and out):
  POST /__control/failures   a rule for the next `count` matching requests (-1: all of them):
                             {"method", "path" (exact, e.g. "/health"), "pathContains", "count",
                             "delayMs", "hang" (silent until the client leaves), "drop" (the
                             connection closes mid-reply), "status", "body", "rawBody" (text sent
                             as it is), "crash" (the process exits instead of answering)}
  DELETE /__control/failures forget every rule
  POST /__control/qr         {"autoApproveSeconds": n}
  POST /__control/qr/approve {"phone": "..."} (default: the first sample account)
  POST /__control/crash      the process exits at once after answering
  GET  /__control/requests   every service request: {"method", "path", "body"}
  GET  /__control/state      {"environment": {...}, "session": "<current session or ''>", "pid"}
A file "standin_control.json" in the working folder, when present, is read at start:
{"failures": [rules], "qrAutoApproveSeconds": n, "exitAtStart": code, "once": true (the
file is removed as the process exits, so the next start runs)}.
"""

import asyncio
import base64
import json
import os
import secrets
import time
from urllib.parse import urlsplit

ACCOUNTS = {
    "+15550001111": {"code": "12345", "password": None, "id": 1001, "firstName": "Mya",
                     "lastName": "Thandar", "username": "mya"},
    "+15550002222": {"code": "22222", "password": "hunter22", "id": 1002, "firstName": "Hla",
                     "lastName": "Myint", "username": "hla"},
    "+15550003333": {"code": "33333", "password": None, "id": 1003, "firstName": "",
                     "lastName": "", "username": "kyaw"},
}
BANNED_PHONE = "+15550009999"
EXPIRED_CODE = "00000"
QR_LIFETIME_MS = 30000
# The test posts, and the posts the sample catalogue links to (its channel numbers them from 1001).
CHANNEL_POSTS = {("solvantine_samples", n) for n in range(1, 51)} | {("solvantine_sample", n) for n in range(1001, 3001)}
PLACEHOLDER = b"\x00\x00\x00\x18ftypisom" + b"\x00" * 4072

ENVIRONMENT_NAMES = ("TELEGRAM_API_ID", "TELEGRAM_API_HASH", "TELEGRAM_SESSION_STRING",
                     "LOCAL_SESSION_ONLY", "PUBLIC_BASE_URL", "MEDIA_PROXY_BASE_URL",
                     "ENABLE_BOT_DOWNLOADS", "BOT_PROXY_BASE_URL", "BOT_TOKEN",
                     "TELEGRAM_BOT_TOKEN", "PORT")


def now_ms():
    return int(time.time() * 1000)


def make_session(phone):
    """A new text on every login, from which the account can be read back."""
    payload = json.dumps({"phone": phone, "nonce": secrets.token_hex(8)}).encode()
    return "fake1:" + base64.urlsafe_b64encode(payload).decode().rstrip("=")


def account_of_session(session):
    if not session.startswith("fake1:"):
        return None
    data = session[len("fake1:"):]
    try:
        payload = json.loads(base64.urlsafe_b64decode(data + "=" * (-len(data) % 4)))
        phone = payload["phone"]
    except (ValueError, KeyError, TypeError):
        return None
    return phone if phone in ACCOUNTS else None


def user_reply(phone, session):
    account = ACCOUNTS[phone]
    return {"authorized": True, "id": account["id"], "firstName": account["firstName"],
            "lastName": account["lastName"], "username": account["username"], "phone": phone,
            "sessionString": session}


def load_startup_control():
    try:
        with open("standin_control.json", encoding="utf-8") as handle:
            return json.load(handle)
    except FileNotFoundError:
        return {}


class State:
    def __init__(self):
        startup = load_startup_control()
        if "exitAtStart" in startup:
            if startup.get("once"):
                os.remove("standin_control.json")
            os._exit(int(startup["exitAtStart"]))
        base = os.environ.get("PUBLIC_BASE_URL", "")
        self.prefix = urlsplit(base).path.rstrip("/")
        # The local run points resolved links at the media server's sample videos.
        self.media_base = (os.environ.get("SOLVANTINE_SAMPLE_MEDIA_BASE") or base.rstrip("/") + "/media").rstrip("/")
        self.session = os.environ.get("TELEGRAM_SESSION_STRING", "").strip()
        self.failures = list(startup.get("failures", []))
        self.auto_approve_s = startup.get("qrAutoApproveSeconds", 8)
        self.requests = []
        self.pending_codes = set()  # phones that were sent a code
        self.password_phone = None  # waiting for this account's two-step password
        self.qr = None  # {"token", "expiresAt", "startedAt", "approved": phone, "passwordNeeded", "complete"}

    def signed_in_phone(self):
        return account_of_session(self.session) if self.session else None


STATE = State()


def take_failure(method, path):
    for rule in STATE.failures:
        if rule.get("method") and rule["method"].upper() != method:
            continue
        if "path" in rule and rule["path"] != path:
            continue
        if rule.get("pathContains") and rule["pathContains"] not in path:
            continue
        count = rule.get("count", 1)
        if count == 0:
            continue
        if count > 0:
            rule["count"] = count - 1
        return rule
    return None


async def read_body(receive):
    chunks = []
    while True:
        message = await receive()
        if message["type"] == "http.disconnect":
            return None
        chunks.append(message.get("body", b""))
        if not message.get("more_body"):
            return b"".join(chunks)


async def send_json(send, status, obj):
    await send_raw(send, status, json.dumps(obj).encode(), b"application/json")


async def send_raw(send, status, data, content_type, extra_headers=()):
    headers = [(b"content-type", content_type), (b"content-length", str(len(data)).encode())]
    headers.extend(extra_headers)
    await send({"type": "http.response.start", "status": status, "headers": headers})
    await send({"type": "http.response.body", "body": data})


async def wait_for_disconnect(receive):
    while (await receive())["type"] != "http.disconnect":
        pass


def telegram_error(detail):
    return 400, {"detail": detail}


# ---- fake Telegram ----

def send_code(body):
    phone = str(body.get("phone", "")).strip()
    if phone == BANNED_PHONE:
        return telegram_error("PhoneNumberBannedError: The used phone number has been banned from Telegram")
    if phone not in ACCOUNTS:
        return telegram_error("PhoneNumberInvalidError: The phone number is invalid")
    STATE.pending_codes.add(phone)
    STATE.password_phone = None
    return 200, {"sent": True}


def sign_in(body):
    phone = str(body.get("phone", "")).strip()
    code = str(body.get("code", "")).strip()
    if phone not in ACCOUNTS:
        return telegram_error("PhoneNumberInvalidError: The phone number is invalid")
    if phone not in STATE.pending_codes or code == EXPIRED_CODE:
        return telegram_error("PhoneCodeExpiredError: The confirmation code has expired")
    if code != ACCOUNTS[phone]["code"]:
        return telegram_error("PhoneCodeInvalidError: The code entered was invalid")
    STATE.pending_codes.discard(phone)
    if ACCOUNTS[phone]["password"]:
        STATE.password_phone = phone
        return 200, {"passwordNeeded": True, "authorized": False}
    STATE.session = make_session(phone)
    return 200, user_reply(phone, STATE.session)


def check_password(phone, password):
    if password != ACCOUNTS[phone]["password"]:
        return telegram_error("PasswordHashInvalidError: The password (and thus its hash value) you entered is invalid")
    STATE.session = make_session(phone)
    return None


def submit_password(body):
    phone = STATE.password_phone
    if phone is None:
        return telegram_error("No login is waiting for a password.")
    refused = check_password(phone, body.get("password", ""))
    if refused:
        return refused
    STATE.password_phone = None
    return 200, user_reply(phone, STATE.session)


def new_qr_token():
    return {"token": base64.urlsafe_b64encode(secrets.token_bytes(24)).decode().rstrip("="),
            "expiresAt": now_ms() + QR_LIFETIME_MS}


def qr_reply(extra=None):
    qr = STATE.qr
    reply = {"url": "tg://login?token=" + qr["token"], "expiresAt": qr["expiresAt"],
             "complete": qr.get("complete", False), "passwordNeeded": qr.get("passwordNeeded", False),
             "cancelled": False, "authorized": False}
    reply.update(extra or {})
    return reply


def completed_qr_reply(phone):
    return dict(user_reply(phone, STATE.session), url="", expiresAt=0, complete=True, passwordNeeded=False)


def approve_qr(phone):
    qr = STATE.qr
    if qr is None or qr.get("complete") or qr.get("approved"):
        return False
    qr["approved"] = phone
    if ACCOUNTS[phone]["password"]:
        qr["passwordNeeded"] = True
    else:
        qr["complete"] = True
        STATE.session = make_session(phone)
    return True


def qr_start(_body):
    STATE.qr = dict(new_qr_token(), startedAt=time.monotonic())
    return 200, qr_reply()


def qr_poll(_body):
    qr = STATE.qr
    if qr is None:
        return 200, {"error": "No QR login is running.", "complete": False}
    if not qr.get("approved") and STATE.auto_approve_s and time.monotonic() - qr["startedAt"] >= STATE.auto_approve_s:
        approve_qr(next(iter(ACCOUNTS)))
    if qr.get("complete"):
        phone = qr["approved"]
        STATE.qr = None
        return 200, completed_qr_reply(phone)
    if not qr.get("approved") and now_ms() >= qr["expiresAt"]:
        qr.update(new_qr_token())
    return 200, qr_reply()


def qr_password(body):
    qr = STATE.qr
    if qr is None or not qr.get("passwordNeeded"):
        return telegram_error("No QR login is waiting for a password.")
    phone = qr["approved"]
    refused = check_password(phone, body.get("password", ""))
    if refused:
        return refused
    STATE.qr = None
    return 200, completed_qr_reply(phone)


def qr_cancel(_body):
    STATE.qr = None
    return 200, {"cancelled": True}


def auth_status(_body):
    phone = STATE.signed_in_phone()
    if phone is None:
        return 200, {"authorized": False}
    return 200, user_reply(phone, STATE.session)


def resolve(body):
    if STATE.signed_in_phone() is None:
        return 401, {"detail": "Telegram session is not authorized."}
    link = str(body.get("telegram_url") or body.get("url") or "").strip()
    parts = urlsplit(link)
    segments = [s for s in parts.path.split("/") if s]
    if parts.scheme not in ("http", "https") or len(segments) != 2 or not segments[1].isdigit():
        return 400, {"detail": "Bad Request"}
    channel, post = segments[0], int(segments[1])
    if (channel, post) not in CHANNEL_POSTS:
        return 404, {"detail": "This Telegram post was not found."}
    media = "%s/%s/%d" % (STATE.media_base, channel, post)
    return 200, {"streamUrl": media + "?mode=stream", "downloadUrl": media + "?mode=download"}


ROUTES = {
    ("GET", "/health"): lambda _body: (200, {"ok": True}),
    ("GET", "/auth/status"): auth_status,
    ("POST", "/auth/send_code"): send_code,
    ("POST", "/auth/sign_in"): sign_in,
    ("POST", "/auth/password"): submit_password,
    ("POST", "/auth/qr/start"): qr_start,
    ("GET", "/auth/qr/poll"): qr_poll,
    ("POST", "/auth/qr/password"): qr_password,
    ("POST", "/auth/qr/cancel"): qr_cancel,
    ("POST", "/resolve"): resolve,
}


# ---- control ----

async def control(method, path, body, send):
    loop = asyncio.get_running_loop()
    if method == "POST" and path == "/failures":
        STATE.failures.append(body)
        return await send_json(send, 200, {"ok": True})
    if method == "DELETE" and path == "/failures":
        STATE.failures.clear()
        return await send_json(send, 200, {"ok": True})
    if method == "POST" and path == "/qr":
        STATE.auto_approve_s = body.get("autoApproveSeconds", 0)
        return await send_json(send, 200, {"ok": True})
    if method == "POST" and path == "/qr/approve":
        phone = body.get("phone") or next(iter(ACCOUNTS))
        if phone not in ACCOUNTS:
            return await send_json(send, 400, {"detail": "unknown account"})
        return await send_json(send, 200, {"approved": approve_qr(phone)})
    if method == "POST" and path == "/crash":
        await send_json(send, 200, {"ok": True})
        loop.call_later(0.05, os._exit, 70)
        return None
    if method == "GET" and path == "/requests":
        return await send_json(send, 200, STATE.requests)
    if method == "GET" and path == "/state":
        environment = {name: os.environ[name] for name in ENVIRONMENT_NAMES if name in os.environ}
        return await send_json(send, 200, {"environment": environment, "session": STATE.session,
                                           "pid": os.getpid()})
    return await send_json(send, 404, {"detail": "Not Found"})


async def serve_media(scope, send):
    size = len(PLACEHOLDER)
    start, end = 0, size - 1
    status = 200
    for name, value in scope["headers"]:
        if name == b"range" and value.startswith(b"bytes="):
            first, _, last = value[6:].decode().partition("-")
            start = int(first or 0)
            end = min(int(last), size - 1) if last else size - 1
            if start > end:
                return await send_raw(send, 416, b"", b"text/plain", [(b"content-range", b"bytes */%d" % size)])
            status = 206
    extra = [(b"accept-ranges", b"bytes")]
    if status == 206:
        extra.append((b"content-range", b"bytes %d-%d/%d" % (start, end, size)))
    await send_raw(send, status, PLACEHOLDER[start:end + 1], b"video/mp4", extra)


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        while True:
            message = await receive()
            await send({"type": message["type"] + ".complete"})
            if message["type"] == "lifespan.shutdown":
                return
    if scope["type"] != "http":
        return
    method, raw_path = scope["method"], scope["path"]
    body_bytes = await read_body(receive)
    if body_bytes is None:
        return
    if not STATE.prefix or not raw_path.startswith(STATE.prefix + "/"):
        return await send_json(send, 404, {"detail": "Not Found"})
    path = raw_path[len(STATE.prefix):]
    try:
        body = json.loads(body_bytes) if body_bytes else {}
    except ValueError:
        return await send_json(send, 422, {"detail": "The body is not JSON."})
    if not isinstance(body, dict):
        body = {}
    if path.startswith("/__control/"):
        return await control(method, path[len("/__control"):], body, send)

    STATE.requests.append({"method": method, "path": path, "body": body})
    rule = take_failure(method, path)
    if rule:
        if rule.get("delayMs"):
            await asyncio.sleep(rule["delayMs"] / 1000)
        if rule.get("crash"):
            os._exit(71)
        if rule.get("hang"):
            return await wait_for_disconnect(receive)
        if rule.get("drop"):
            await send({"type": "http.response.start", "status": 200,
                        "headers": [(b"content-type", b"application/json"), (b"content-length", b"1000")]})
            await send({"type": "http.response.body", "body": b"{\"auth", "more_body": True})
            raise ConnectionAbortedError("dropped on purpose")
        if "status" in rule:
            if "rawBody" in rule:
                return await send_raw(send, rule["status"], rule["rawBody"].encode(), b"application/json")
            if "body" in rule:
                return await send_json(send, rule["status"], rule["body"])
            return await send_raw(send, rule["status"], b"", b"application/json")
    if path.startswith("/media/") and method == "GET":
        return await serve_media(scope, send)
    handler = ROUTES.get((method, path))
    if handler is None:
        return await send_json(send, 404, {"detail": "Not Found"})
    status, reply = handler(body)
    await send_json(send, status, reply)
