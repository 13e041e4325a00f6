#!/usr/bin/env python3
"""Writes the catalogue of home_bench: as many titles as asked (half films, half series), each with
a poster served through the media cache's image route of the studio stand-in.

Output, under --out DIR:
  DIR/catalogue.json   {"collections": {"media", "ads", "genre_sections"}, "documents": {}}
  DIR/posters/<id>.png one poster per title

Posters and the rest come from tests/fakes/sample_catalogue.py, with fixed seeds.

Usage: home_catalogue.py --out DIR --media-cache-base URL [--titles N]
"""

import argparse
import datetime
import json
import os
import sys

sys.dont_write_bytecode = True  # leaves no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fakes"))
import sample_catalogue as sample  # noqa: E402

GENRES = ["Drama", "Action", "Comedy", "Sci-Fi", "Family", "Thriller", "Romance", "Horror"]


def build(titles, base, posters_dir):
    newest = datetime.datetime(2025, 6, 1, 12, 0, tzinfo=datetime.timezone.utc)
    media = []
    for index in range(titles):
        series = index % 2 == 1
        item_id = "home-%04d" % (index + 1)
        name = item_id + ".png"
        with open(os.path.join(posters_dir, name), "wb") as f:
            f.write(sample.poster_png(index, series))
        genres = [GENRES[index % len(GENRES)]]
        if index % 3 == 0:
            genres.append(GENRES[(index // 3 + 2) % len(GENRES)])
        media.append({
            "id": item_id,
            "title": ("Series %d" if series else "Film %d") % (index + 1),
            "type": "series" if series else "movie",
            "quality": sample.QUALITIES[index % len(sample.QUALITIES)],
            "description": "Title %d of the home bench's catalogue." % (index + 1),
            "genres": sorted(set(genres), key=genres.index),
            "createdAt": (newest - datetime.timedelta(hours=index)).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "posterUrl": sample.poster_url(sample.POSTER_HOST + name, base),
            "telegramUrl": "https://t.me/%s/%d" % (sample.TELEGRAM_CHANNEL, 1001 + index),
        })
    sections = [s for s in sample.SECTIONS if s["title"] in GENRES]
    return {"collections": {"media": media, "ads": sample.BANNERS, "genre_sections": sections}, "documents": {}}


def main():
    parser = argparse.ArgumentParser(description="Writes the catalogue of home_bench.")
    parser.add_argument("--out", required=True)
    parser.add_argument("--media-cache-base", required=True)
    parser.add_argument("--titles", type=int, default=400)
    options = parser.parse_args()
    posters_dir = os.path.join(options.out, "posters")
    os.makedirs(posters_dir, exist_ok=True)
    data = build(options.titles, options.media_cache_base.strip().rstrip("/"), posters_dir)
    with open(os.path.join(options.out, "catalogue.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
