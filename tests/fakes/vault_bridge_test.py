#!/usr/bin/env python3
"""Checks the bridge stand-in (vault_bridge/) as a process, the way the application starts it:
streams and parts kept on disk and resumed by a new process, sealing, leases with byte ranges,
conversion of plain files, and vault files refused under another key or when damaged."""

import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRY = os.path.join(HERE, "vault_bridge", "desktop_entry.py")
KEY = base64.b64encode(bytes(range(32))).decode()
OTHER_KEY = base64.b64encode(bytes(32)).decode()
VIDEO = os.urandom(700 * 1024 + 123)  # several chunks and a short last one


class Bridge:
    def __init__(self, key=KEY, env=None):
        self.process = subprocess.Popen([sys.executable, ENTRY, "--vault"], cwd=os.path.dirname(ENTRY),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=dict(os.environ, **(env or {})))
        self.process.stdin.write((json.dumps({"key": key}) + "\n").encode())
        self.process.stdin.flush()
        self.base = json.loads(self.process.stdout.readline())["baseUrl"]

    def close(self):
        self.process.stdin.close()
        self.process.stdout.close()
        self.process.wait(10)

    def request(self, endpoint, body=None, data=None, query=None, method="POST", headers=None):
        url = self.base + endpoint + ("?" + urllib.parse.urlencode(query) if query else "")
        payload = data if data is not None else (json.dumps(body).encode() if body is not None else None)
        request = urllib.request.Request(url, data=payload, method=method, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, dict(reply.headers), reply.read()
        except urllib.error.HTTPError as error:
            return error.code, dict(error.headers), error.read()

    def json(self, endpoint, body):
        status, _, data = self.request(endpoint, body)
        return status, json.loads(data)

    def append(self, part, source, data, stream=True):
        status, _, reply = self.request("/stream/append" if stream else "/part/append", data=data,
                                        query={"path": part, "sourceId": source})
        assert status == 200, reply
        return json.loads(reply)["size"]

    def play(self, path, headers=None):
        status, lease = self.json("/play", {"path": path})
        assert status == 200, lease
        reply = self.request(lease["url"][len(self.base):], method="GET", headers=headers)
        self.json("/close", {"leaseId": lease["leaseId"]})
        return reply


class VaultBridgeStandinTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.target = os.path.join(self.folder.name, "Film_abc.vesk")
        self.part = self.target + ".part"
        self.bridge = Bridge()

    def tearDown(self):
        self.bridge.close()
        self.folder.cleanup()

    def open_stream(self, bridge, expected=len(VIDEO), validator='"v1"'):
        return bridge.json("/stream/open", {"path": self.part, "sourceId": "http://src/a.mp4",
                                            "expectedSize": expected, "filename": "a.mp4",
                                            "mimeType": "video/mp4", "validator": validator})

    def test_stream_resumes_in_a_new_process_and_plays_with_ranges(self):
        self.assertEqual(self.open_stream(self.bridge), (200, {"size": 0}))
        self.bridge.append(self.part, "http://src/a.mp4", VIDEO[:300000])
        self.bridge.close()

        self.bridge = Bridge()
        status, info = self.bridge.json("/stream/info", {"path": self.part, "sourceId": "http://src/a.mp4"})
        self.assertEqual(info["stream"], {"size": 300000, "expectedSize": len(VIDEO), "validator": '"v1"'})
        self.assertEqual(self.open_stream(self.bridge), (200, {"size": 300000}))
        self.assertEqual(self.bridge.append(self.part, "http://src/a.mp4", VIDEO[300000:]), len(VIDEO))
        self.assertEqual(self.bridge.json("/stream/finish", {"path": self.part, "sourceId": "http://src/a.mp4"}),
                         (200, {"size": len(VIDEO)}))
        self.assertFalse(os.path.exists(self.part))
        with open(self.target, "rb") as handle:
            self.assertEqual(handle.read(8), b"VESK\x01\x02\x00\x01")
            self.assertNotIn(VIDEO[1000:1064], handle.read())

        status, headers, data = self.bridge.play(self.target)
        self.assertEqual((status, data), (200, VIDEO))
        for asked, expected in [("bytes=262140-262150", VIDEO[262140:262151]), ("bytes=-5", VIDEO[-5:]),
                                ("bytes=600000-", VIDEO[600000:])]:
            status, headers, data = self.bridge.play(self.target, {"Range": asked})
            self.assertEqual((status, data), (206, expected), asked)
        status, headers, _ = self.bridge.play(self.target, {"Range": "bytes=%d-" % len(VIDEO)})
        self.assertEqual((status, headers["Content-Range"]), (416, "bytes */%d" % len(VIDEO)))

    def test_appends_of_whole_chunks_resume_and_only_the_last_chunk_is_final(self):
        chunk = 256 * 1024
        # (video, where the appends end): whole chunks short of the end leave no tail; a video of
        # whole chunks still ends in a final chunk; a restart comes after the first append.
        for video, cuts in [(VIDEO, [chunk, 2 * chunk]), (VIDEO[:2 * chunk], [chunk]), (VIDEO[:chunk], [chunk])]:
            with self.subTest(size=len(video), cuts=cuts):
                self.assertEqual(self.open_stream(self.bridge, expected=len(video)), (200, {"size": 0}))
                self.bridge.append(self.part, "http://src/a.mp4", video[:cuts[0]])
                self.bridge.close()
                self.bridge = Bridge()
                self.assertEqual(self.open_stream(self.bridge, expected=len(video)), (200, {"size": cuts[0]}))
                for start, end in zip(cuts, cuts[1:] + [len(video)]):
                    if end > start:
                        self.assertEqual(self.bridge.append(self.part, "http://src/a.mp4", video[start:end]), end)
                self.assertEqual(self.bridge.json("/stream/finish", {"path": self.part, "sourceId": "http://src/a.mp4"}),
                                 (200, {"size": len(video)}))
                self.assertEqual(self.bridge.play(self.target)[2], video)
                # Its last chunk dropped and the size in the header made to match, the file fails at
                # its new end: only the true last chunk was sealed as final.
                if len(video) > chunk:
                    kept = (len(video) - 1) // chunk * chunk
                    with open(self.target, "r+b") as handle:
                        handle.truncate(os.path.getsize(self.target) - (len(video) - kept) - 16)
                        handle.seek(28)
                        handle.write(kept.to_bytes(8, "big"))
                    self.assertEqual(self.bridge.json("/play", {"path": self.target})[0], 422)
                os.unlink(self.target)

    def test_an_append_cut_off_while_committing_resumes_from_the_one_before(self):
        self.open_stream(self.bridge)
        self.bridge.append(self.part, "http://src/a.mp4", VIDEO[:300000])
        self.bridge.append(self.part, "http://src/a.mp4", VIDEO[300000:400000])
        self.bridge.close()
        # The second append's state slot torn, as a kill in the middle of its write leaves it.
        with open(self.part + ".state", "r+b") as handle:
            handle.seek(4096 + 20)
            handle.write(b"\0" * 16)

        self.bridge = Bridge()
        status, info = self.bridge.json("/stream/info", {"path": self.part, "sourceId": "http://src/a.mp4"})
        self.assertEqual(info["stream"]["size"], 300000)
        self.assertEqual(self.bridge.append(self.part, "http://src/a.mp4", VIDEO[300000:]), len(VIDEO))
        self.assertEqual(self.bridge.json("/stream/finish", {"path": self.part, "sourceId": "http://src/a.mp4"}),
                         (200, {"size": len(VIDEO)}))
        self.assertEqual(self.bridge.play(self.target)[2], VIDEO)

    def test_unfinished_or_foreign_data_is_never_continued(self):
        self.open_stream(self.bridge)
        self.bridge.append(self.part, "http://src/a.mp4", VIDEO[:1000])
        # Another source for the same part path sees no stream, and its part starts from nothing.
        status, info = self.bridge.json("/stream/info", {"path": self.part, "sourceId": "http://src/b.mp4"})
        self.assertIsNone(info["stream"])
        self.assertEqual(self.bridge.json("/part/info", {"path": self.part, "sourceId": "http://src/b.mp4"}),
                         (200, {"size": 0}))
        # A part file deleted by the application leaves no state behind.
        self.bridge.append(self.part, "http://src/b.mp4", VIDEO[:5000], stream=False)
        os.unlink(self.part)
        self.assertEqual(self.bridge.json("/part/info", {"path": self.part, "sourceId": "http://src/b.mp4"}),
                         (200, {"size": 0}))
        # A finish short of the expected size is refused.
        self.open_stream(self.bridge)
        self.bridge.append(self.part, "http://src/a.mp4", VIDEO[:1000])
        status, _ = self.bridge.json("/stream/finish", {"path": self.part, "sourceId": "http://src/a.mp4"})
        self.assertEqual(status, 409)

    def test_parts_seal_into_one_vault_file(self):
        parts = [self.target + ".part1", self.target + ".part2"]
        parts = [p + ".part" for p in parts]
        self.bridge.append(parts[0], "s", VIDEO[:400000], stream=False)
        self.bridge.append(parts[1], "s", VIDEO[400000:], stream=False)
        status, reply = self.bridge.json("/seal", {"paths": parts, "path": self.target, "filename": "a.mkv",
                                                   "mimeType": "video/x-matroska", "expectedSize": len(VIDEO)})
        self.assertEqual((status, reply), (200, {"size": len(VIDEO)}))
        status, headers, data = self.bridge.play(self.target)
        self.assertEqual((status, headers["Content-Type"], data), (200, "video/x-matroska", VIDEO))

    def test_migrate_converts_and_other_keys_or_damage_are_refused(self):
        plain = os.path.join(self.folder.name, "old.mp4")
        with open(plain, "wb") as handle:
            handle.write(VIDEO)
        status, reply = self.bridge.json("/migrate", {"path": plain})
        vault = os.path.join(self.folder.name, "old.vesk")
        self.assertEqual((status, reply), (200, {"path": vault}))
        self.assertFalse(os.path.exists(plain))
        self.assertEqual(self.bridge.play(vault)[2], VIDEO)
        self.assertEqual(self.bridge.json("/migrate", {"path": plain}), (200, {"path": vault}))

        other = Bridge(OTHER_KEY)
        try:
            self.assertEqual(other.json("/play", {"path": vault})[0], 422)
        finally:
            other.close()
        with open(vault, "r+b") as handle:
            handle.truncate(os.path.getsize(vault) - 1)
        self.assertEqual(self.bridge.json("/play", {"path": vault})[0], 422)

    def test_control_fails_the_next_request_and_the_token_guards_every_route(self):
        self.bridge.json("/__control/fail", {"status": 503, "endpoint": "/play"})
        self.assertEqual(self.bridge.json("/play", {"path": self.target})[0], 503)
        self.assertEqual(self.bridge.json("/play", {"path": self.target})[0], 404)
        origin = self.bridge.base.rsplit("/", 1)[0]
        request = urllib.request.Request(origin + "/play", data=b"{}", method="POST")
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(request, timeout=30)
        self.assertEqual(caught.exception.code, 404)

    def test_base_url_file_holds_the_announced_url_for_its_owner_only(self):
        url_file = os.path.join(self.folder.name, "bridge-url")
        with open(url_file, "w") as stale:
            stale.write("http://127.0.0.1:1/old")
        other = Bridge(env={"VESK_STANDIN_BASE_URL_FILE": url_file})
        try:
            with open(url_file) as handle:
                self.assertEqual(handle.read(), other.base)
            self.assertEqual(os.stat(url_file).st_mode & 0o777, 0o600)
            self.assertEqual(os.listdir(self.folder.name), ["bridge-url"])
        finally:
            other.close()


if __name__ == "__main__":
    unittest.main()
