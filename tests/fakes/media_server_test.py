#!/usr/bin/env python3
"""Checks the media server's answers to range requests, names and its failure rules.

Usage: media_server_test.py SAMPLES_FOLDER (made by sample_media.py)
"""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("SOLVANTINE_MEDIA_DIR", "")


class MediaServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.process = subprocess.Popen([sys.executable, os.path.join(HERE, "media_server.py"), "--media", FOLDER,
                                        "--any"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = cls.process.stdout.readline().decode()
        assert line.startswith("PORT "), line
        cls.port = int(line.split()[1])
        with open(os.path.join(FOLDER, "short.mp4"), "rb") as f:
            cls.short = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.process.stdin.close()
        cls.process.wait(10)
        cls.process.stdout.close()

    def tearDown(self):
        self.request("DELETE", "/__control/rules")

    def request(self, method, path, headers=None, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, path, body=json.dumps(body) if body is not None else None,
                               headers=headers or {})
            reply = connection.getresponse()
            try:
                data = reply.read()
            except http.client.IncompleteRead as cut:
                data = cut.partial
            return reply.status, reply, data
        finally:
            connection.close()

    def test_ranges(self):
        size = len(self.short)
        cases = [
            # (Range header, status, first byte, last byte)
            (None, 200, 0, size - 1),
            ("bytes=0-99", 206, 0, 99),
            ("bytes=100-", 206, 100, size - 1),
            ("bytes=-10", 206, size - 10, size - 1),
            ("bytes=5-999999999", 206, 5, size - 1),
            ("bytes=%d-" % size, 416, None, None),
            ("bytes=9-3", 416, None, None),
            ("bytes=0-1,5-6", 200, 0, size - 1),
        ]
        for header, status, first, last in cases:
            with self.subTest(range=header):
                got, reply, data = self.request("GET", "/media/short.mp4", {"Range": header} if header else {})
                self.assertEqual(got, status)
                if status == 416:
                    self.assertEqual(reply.getheader("Content-Range"), "bytes */%d" % size)
                    continue
                self.assertEqual(data, self.short[first:last + 1])
                if status == 206:
                    self.assertEqual(reply.getheader("Content-Range"), "bytes %d-%d/%d" % (first, last, size))

    def test_entity_tags(self):
        _, reply, _ = self.request("HEAD", "/media/short.mp4")
        tag = reply.getheader("ETag")
        self.assertRegex(tag, r'^"[0-9a-f]+-[0-9a-f]+"$')
        cases = [
            # (If-Range, status)
            (tag, 206),
            ('"another"', 200),
        ]
        for if_range, status in cases:
            with self.subTest(if_range=if_range):
                got, reply, data = self.request("GET", "/media/short.mp4", {"Range": "bytes=100-", "If-Range": if_range})
                self.assertEqual(got, status)
                self.assertEqual(reply.getheader("ETag"), tag)
                self.assertEqual(data, self.short[100 if status == 206 else 0:])
        self.request("POST", "/__control/alias", body={"name": "short.mp4", "to": "clip.mkv"})
        self.assertNotEqual(self.request("HEAD", "/media/short.mp4")[1].getheader("ETag"), tag)
        self.request("POST", "/__control/alias", body={"name": "short.mp4", "to": ""})

    def test_names(self):
        cases = [
            ("/media/short.mp4", "short.mp4"),
            ("/media/sample-004/s02e05-720p.mp4", "episode2.mp4"),
            ("/media/sample-004/S01E03-720p.mp4", "episode3.mp4"),
            ("/media/anything.mkv", "clip.mkv"),
            ("/media/solvantine_samples/7?mode=stream", "film.mp4"),
        ]
        for path, name in cases:
            with self.subTest(path=path):
                status, reply, _ = self.request("HEAD", path)
                self.assertEqual(status, 200)
                self.assertEqual(int(reply.getheader("Content-Length")), os.path.getsize(os.path.join(FOLDER, name)))
        self.assertEqual(self.request("GET", "/elsewhere")[0], 404)

    def test_catalogue_episodes_play_their_own_sample(self):
        catalogue = {"collections": {"media": [
            {"telegramUrl": "https://t.me/chan/10"},
            {"telegramUrl": "https://t.me/chan/20", "episodes": [
                {"seasonNumber": 1, "telegramUrl": "https://t.me/chan/21"},
                {"seasonNumber": 1, "telegramUrl": "https://t.me/chan/22"},
                {"seasonNumber": 2, "telegramUrl": "https://t.me/chan/23"},
                {"seasonNumber": 1, "telegramUrl": "https://t.me/chan/24"},
                {"seasonNumber": 1, "telegramUrl": "https://t.me/chan/25"},
            ]},
        ]}}
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "catalogue.json")
            with open(path, "w") as f:
                json.dump(catalogue, f)
            self.assertEqual(self.request("POST", "/__control/catalogue", body={"path": path})[0], 200)
        self.assertEqual(self.request("POST", "/__control/catalogue", body={"path": path})[0], 400)
        cases = [
            ("/media/chan/21?mode=stream", "episode1.mp4"),
            ("/media/chan/22?mode=download", "episode2.mp4"),
            # Numbered within its season; the fourth episode of a season starts the three samples again.
            ("/media/chan/23", "episode1.mp4"),
            ("/media/chan/24", "episode3.mp4"),
            ("/media/chan/25", "episode1.mp4"),
            # The films and the series' own post keep the film.
            ("/media/chan/10", "film.mp4"),
            ("/media/chan/20", "film.mp4"),
        ]
        for path, name in cases:
            with self.subTest(path=path):
                status, reply, _ = self.request("HEAD", path)
                self.assertEqual(status, 200)
                self.assertEqual(int(reply.getheader("Content-Length")), os.path.getsize(os.path.join(FOLDER, name)))

    def test_rules_and_alias(self):
        self.request("POST", "/__control/rules", body={"pathContains": "short", "status": 503, "count": 1})
        self.assertEqual(self.request("GET", "/media/short.mp4")[0], 503)
        self.assertEqual(self.request("GET", "/media/short.mp4")[0], 200)
        self.request("POST", "/__control/rules", body={"pathContains": "short", "dropAfterBytes": 1000})
        status, _, data = self.request("GET", "/media/short.mp4")
        self.assertEqual((status, len(data)), (200, 1000))
        self.request("POST", "/__control/alias", body={"name": "short.mp4", "to": "clip.mkv"})
        self.assertEqual(len(self.request("GET", "/media/short.mp4")[2]), os.path.getsize(os.path.join(FOLDER, "clip.mkv")))
        self.request("POST", "/__control/alias", body={"name": "short.mp4", "to": ""})
        self.assertEqual(self.request("GET", "/media/short.mp4")[2], self.short)
        requests = json.loads(self.request("GET", "/__control/requests")[2])
        self.assertEqual(requests[-1]["path"], "/media/short.mp4")


if __name__ == "__main__":
    unittest.main()
