#!/usr/bin/env python3
"""Checks the sample catalogue of the local run and its serving by studio_standin.py."""

import base64
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "sample_catalogue.py")
STANDIN = os.path.join(HERE, "studio_standin.py")
BASE = "http://127.0.0.1:47831"


def png_size(data):
    """(width, height) of an 8-bit RGB PNG whose pixel data is complete; fails otherwise."""
    assert data.startswith(b"\x89PNG\r\n\x1a\n"), "not a PNG"
    pos, idat, size = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        assert struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0] == zlib.crc32(kind + body)
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
            assert body[8:10] == b"\x08\x02", "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height = size
    assert len(zlib.decompress(idat)) == height * (3 * width + 1)
    return size


def has_myanmar(text):
    return any("\u1000" <= c <= "\u109f" for c in text)


def generate(out, base=BASE, keep=False, media_base=None):
    args = [sys.executable, GENERATOR, "--out", out, "--media-cache-base", base] + (["--keep"] if keep else [])
    if media_base:
        args += ["--media-base", media_base]
    subprocess.run(args, check=True, capture_output=True, timeout=120)
    with open(os.path.join(out, "catalogue.json"), encoding="utf-8") as f:
        return json.load(f)


def own_url(poster_url):
    """The poster's own URL inside a URL already routed through the media cache."""
    prefix = BASE + "/image?"
    assert poster_url.startswith(prefix), poster_url
    return urllib.parse.parse_qs(poster_url[len(prefix):])["url"][0]


class Standin:
    def __init__(self, *args):
        self.process = subprocess.Popen([sys.executable, STANDIN, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.first_line = self.process.stdout.readline().decode().strip()

    def get(self, path):
        port = int(self.first_line.split()[1])
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=30) as reply:
                return reply.status, reply.headers.get("Content-Type"), reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get("Content-Type"), error.read()

    def close(self):
        self.process.stdin.close()
        stderr = self.process.stderr.read().decode()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode, stderr


class SampleCatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.tmp.name, "sample")
        cls.data = generate(cls.out)
        cls.media = cls.data["collections"]["media"]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_titles_are_a_full_catalogue(self):
        self.assertGreaterEqual(len(self.media), 55)
        self.assertLessEqual(len(self.media), 65)
        self.assertEqual(len({m["id"] for m in self.media}), len(self.media))
        series = [m for m in self.media if m["type"].lower() == "series"]
        films = [m for m in self.media if m["type"].lower() != "series"]
        self.assertGreaterEqual(len(series), 10)
        self.assertGreaterEqual(len(films), 10)
        for item in series:
            self.assertTrue(item["episodes"], item["id"])
            for episode in item["episodes"]:
                self.assertGreaterEqual(episode["seasonNumber"], 1)
                self.assertTrue(episode["telegramUrl"].startswith("https://t.me/"))
                self.assertTrue(episode["watchLinks"] and episode["downloadLinks"])
        for item in films:
            self.assertNotIn("episodes", item)
            self.assertTrue(item.get("watchLinks") or item.get("streamUrl"), item["id"])
        self.assertTrue(all(m["telegramUrl"].startswith("https://t.me/") for m in self.media))
        self.assertGreaterEqual(sum(has_myanmar(m["title"]) for m in self.media), 5)
        self.assertGreaterEqual(sum(has_myanmar(m["description"]) for m in self.media), 5)
        self.assertGreaterEqual(sum(not has_myanmar(m["title"]) for m in self.media), 30)

        sections = self.data["collections"]["genre_sections"]
        self.assertEqual([s["title"] for s in sections if s["visible"] is False], ["Horror"])
        genres = {g for m in self.media for g in m.get("genres", [])}
        for section in sections:
            self.assertIn(section["title"], genres)
        banners = self.data["collections"]["ads"]
        self.assertGreaterEqual(sum(bool(b["actionUrl"]) for b in banners), 2)
        self.assertEqual(self.data["documents"]["app_settings/telegram"], {"mediaCacheBaseUrl": BASE})

    def test_every_poster_is_a_picture(self):
        names = set(os.listdir(os.path.join(self.out, "posters")))
        routed = [m for m in self.media if m.get("posterUrl")]
        self.assertGreaterEqual(len(routed), 50)
        for item in routed:
            own = own_url(item["posterUrl"])
            self.assertEqual(urllib.parse.urlsplit(own).hostname, "posters.sample.invalid")
            name = own.rsplit("/", 1)[1]
            self.assertIn(name, names)
            with open(os.path.join(self.out, "posters", name), "rb") as f:
                self.assertEqual(png_size(f.read()), (240, 360))
        inline = [m for m in self.media if m.get("posterBase64")]
        self.assertTrue(inline)
        for item in inline:
            self.assertEqual(png_size(base64.b64decode(item["posterBase64"].rsplit(",", 1)[1])), (120, 180))
        self.assertEqual(len(names), len(routed))

    def test_kept_unless_made_for_another_base(self):
        target = os.path.join(self.out, "catalogue.json")
        with open(target, "w", encoding="utf-8") as f:
            json.dump({"sample": {"mediaCacheBase": BASE}, "marker": True}, f)
        self.assertTrue(generate(self.out, keep=True).get("marker"))
        other = generate(self.out, base="http://127.0.0.1:9", keep=True)
        self.assertNotIn("marker", other)
        self.assertTrue(other["collections"]["media"][0]["posterUrl"].startswith("http://127.0.0.1:9/image?url="))
        # Back to the class's data for the other cases.
        self.assertEqual(generate(self.out), self.data)

    def test_web_sources_play_from_the_media_base(self):
        with tempfile.TemporaryDirectory() as folder:
            data = generate(folder, media_base="http://127.0.0.1:9/media")
            # Kept for the same base however it is spelled; made again for another one.
            target = os.path.join(folder, "catalogue.json")
            with open(target, "w", encoding="utf-8") as f:
                json.dump(dict(data, marker=True), f)
            self.assertTrue(generate(folder, keep=True, media_base="http://127.0.0.1:9/media/").get("marker"))
            self.assertNotIn("marker", generate(folder, keep=True))
            urls = []
            for item in data["collections"]["media"]:
                links = item.get("watchLinks", []) + item.get("downloadLinks", [])
                for episode in item.get("episodes", []):
                    links += episode.get("watchLinks", []) + episode.get("downloadLinks", [])
                urls += [link["url"] for link in links] + ([item["streamUrl"]] if "streamUrl" in item else [])
            web = [url for url in urls if not url.startswith("https://t.me/")]
            self.assertTrue(web)
            for url in web:
                self.assertTrue(url.startswith("http://127.0.0.1:9/media/sample-"), url)

    def test_standin_serves_the_sample(self):
        standin = Standin("--data", os.path.join(self.out, "catalogue.json"),
                          "--images", os.path.join(self.out, "posters"))
        try:
            self.assertTrue(standin.first_line.startswith("PORT "))
            status, _, body = standin.get("/api/studio/catalog/media?kind=series&limit=200&compact=true")
            page = json.loads(body)
            self.assertEqual(status, 200)
            self.assertEqual(len(page["items"]), sum(m["type"].lower() == "series" for m in self.media))
            self.assertFalse(any("episodes" in i for i in page["items"]))
            status, _, body = standin.get("/api/studio/catalog/media/" + page["items"][0]["id"])
            self.assertTrue(json.loads(body)["episodes"])

            item = next(m for m in self.media if m.get("posterUrl"))
            status, kind, body = standin.get(item["posterUrl"][len(BASE):])
            self.assertEqual((status, kind), (200, "image/png"))
            with open(os.path.join(self.out, "posters", item["id"] + ".png"), "rb") as f:
                self.assertEqual(body, f.read())

            def image(url):
                return standin.get("/image?url=" + urllib.parse.quote(url, safe=""))[0]

            cases = [
                ("https://elsewhere.example/a/" + item["id"] + ".png", 200),
                ("http://posters.sample.invalid/unknown.png", 404),
                ("http://posters.sample.invalid/../catalogue.json", 404),
                ("http://posters.sample.invalid/%2E%2E%2Fcatalogue.json", 404),
                ("http://posters.sample.invalid/", 404),
                ("ftp://posters.sample.invalid/" + item["id"] + ".png", 404),
                ("", 400),
            ]
            for url, expected in cases:
                with self.subTest(url=url):
                    self.assertEqual(image(url), expected)
            self.assertEqual(standin.get("/image")[0], 400)
        finally:
            self.assertEqual(standin.close()[0], 0)

    def test_fixed_port(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        try:
            port = taken.getsockname()[1]
            busy = Standin("--port", str(port))
            code, stderr = busy.close()
            self.assertEqual(busy.first_line, "")
            self.assertNotEqual(code, 0)
            self.assertIn("cannot listen on 127.0.0.1:%d" % port, stderr)
        finally:
            taken.close()
        free = Standin("--port", str(port))
        try:
            self.assertEqual(free.first_line, "PORT %d" % port)
            self.assertEqual(free.get("/api/studio/catalog/ads")[0], 200)
        finally:
            free.close()


if __name__ == "__main__":
    unittest.main()
