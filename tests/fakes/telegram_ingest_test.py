#!/usr/bin/env python3
"""Checks the fake Telegram of the helper stand-in (telegram_ingest/main.py) through its ASGI app,
without a server: the token path, the session that survives a restart, QR expiry and approval,
and media ranges."""

import asyncio
import importlib
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN = "t" * 43


def load(session=""):
    """A fresh stand-in module, as a new helper process would start."""
    os.environ["PUBLIC_BASE_URL"] = "http://127.0.0.1:9/" + TOKEN
    os.environ["TELEGRAM_SESSION_STRING"] = session
    sys.path.insert(0, os.path.join(HERE, "telegram_ingest"))
    try:
        sys.modules.pop("main", None)
        return importlib.import_module("main")
    finally:
        sys.path.pop(0)


def call(module, method, path, body=None, headers=()):
    """(status, headers, body bytes) of one request to the ASGI app."""
    messages = [{"type": "http.request", "body": json.dumps(body).encode() if body is not None else b""}]
    sent = []

    async def receive():
        return messages.pop(0) if messages else {"type": "http.disconnect"}

    async def send(message):
        sent.append(message)

    scope = {"type": "http", "method": method, "path": path, "headers": list(headers)}
    asyncio.run(module.app(scope, receive, send))
    start = sent[0]
    data = b"".join(m.get("body", b"") for m in sent[1:])
    return start["status"], dict(start["headers"]), data


def service(module, method, path, body=None, headers=()):
    status, headers_out, data = call(module, method, "/" + TOKEN + path, body, headers)
    return status, (json.loads(data) if headers_out[b"content-type"] == b"application/json" and data else data)


class TelegramIngestTest(unittest.TestCase):
    def test_only_the_token_path_answers(self):
        module = load()
        self.assertEqual(call(module, "GET", "/health")[0], 404)
        self.assertEqual(call(module, "GET", "/" + "u" * 43 + "/health")[0], 404)
        self.assertEqual(service(module, "GET", "/health")[0], 200)

    def test_session_survives_a_restart(self):
        module = load()
        service(module, "POST", "/auth/send_code", {"phone": "+15550001111"})
        status, reply = service(module, "POST", "/auth/sign_in", {"phone": "+15550001111", "code": "12345"})
        self.assertEqual(status, 200)
        session = reply["sessionString"]
        restarted = load(session)
        status, reply = service(restarted, "GET", "/auth/status")
        self.assertTrue(reply["authorized"])
        self.assertEqual(reply["firstName"], "Mya")
        self.assertEqual(service(load("fake1:garbage"), "GET", "/auth/status")[1], {"authorized": False})

    def test_qr_expiry_refreshes_and_approval_completes(self):
        module = load()
        module.STATE.auto_approve_s = 0
        first = service(module, "POST", "/auth/qr/start")[1]
        self.assertTrue(first["url"].startswith("tg://login?token="))
        module.STATE.qr["expiresAt"] = module.now_ms() - 1
        refreshed = service(module, "GET", "/auth/qr/poll")[1]
        self.assertNotEqual(refreshed["url"], first["url"])
        self.assertGreater(refreshed["expiresAt"], module.now_ms())
        module.STATE.auto_approve_s = 1
        module.STATE.qr["startedAt"] -= 5
        done = service(module, "GET", "/auth/qr/poll")[1]
        self.assertTrue(done["complete"])
        self.assertEqual(done["phone"], "+15550001111")
        self.assertEqual(service(module, "GET", "/auth/qr/poll")[1]["complete"], False)

    def test_media_ranges(self):
        module = load()
        status, data = service(module, "GET", "/media/solvantine_samples/1", headers=[(b"range", b"bytes=4-7")])
        self.assertEqual(status, 206)
        self.assertEqual(data, b"ftyp")
        self.assertEqual(service(module, "GET", "/media/x/1", headers=[(b"range", b"bytes=9999-")])[0], 416)

    def test_resolve_points_at_the_media_base(self):
        session = load().make_session("+15550001111")
        for base, expected in (("", "http://127.0.0.1:9/" + TOKEN + "/media/solvantine_samples/3"),
                               ("http://127.0.0.1:47833/media/", "http://127.0.0.1:47833/media/solvantine_samples/3")):
            with self.subTest(base=base):
                os.environ["SOLVANTINE_SAMPLE_MEDIA_BASE"] = base
                try:
                    module = load(session)
                finally:
                    os.environ.pop("SOLVANTINE_SAMPLE_MEDIA_BASE")
                status, reply = service(module, "POST", "/resolve", {"url": "https://t.me/solvantine_samples/3"})
                self.assertEqual(status, 200)
                self.assertEqual(reply["streamUrl"], expected + "?mode=stream")


if __name__ == "__main__":
    unittest.main()
