#!/usr/bin/env python3
"""Writes the sample catalogue that the local run serves through studio_standin.py.

Output, under --out DIR:
  DIR/catalogue.json   {"collections": {"media", "ads", "genre_sections"}, "documents": {...},
                        "sample": {"mediaCacheBase", "titles"}} for studio_standin.py --data
  DIR/posters/<id>.png one poster per title that has a poster URL, for studio_standin.py --images

Poster URLs name the host "posters.sample.invalid", which only the media cache's image route answers.
With --media-cache-base the data holds them already routed through that base
("<base>/image?url=<poster URL>"): without a signed-in user the application has no settings document
naming the media cache and loads posters from their own URLs, and a URL that starts with the base is
never routed twice. The settings document "app_settings/telegram" names the base as well, and
the Telegram API id and hash of --telegram-api-id and --telegram-api-hash when given.

Everything is derived from fixed seeds, so two runs give the same files. catalogue.json is written
last (through a temporary file), so its presence means the posters are complete; --keep leaves an
existing catalogue alone when it was made for the same settings.

Usage: sample_catalogue.py --out DIR [--media-cache-base URL] [--telegram-api-id N]
                           [--telegram-api-hash TEXT] [--media-base URL] [--keep]
"""

import argparse
import base64
import colorsys
import datetime
import json
import os
import random
import struct
import sys
import urllib.parse
import zlib

POSTER_HOST = "http://posters.sample.invalid/"
MEDIA_HOST = "http://media.sample.invalid/"
TELEGRAM_CHANNEL = "solvantine_sample"
POSTER_SIZE = (240, 360)
INLINE_POSTER_SIZE = (120, 180)
BURMESE_DIGITS = "၀၁၂၃၄၅၆၇၈၉"

# (title, genres, description); genres as a list, or as comma-separated text for the lenient form.
LATIN_FILMS = [
    ("The Glass Orchard", ["Drama", "Family"], "Three sisters keep their late father's orchard alive through one dry summer."),
    ("Midnight Ferry", ["Thriller"], "The last crossing of the night carries one passenger too many."),
    ("Paper Lanterns", ["Romance", "Drama"], "Two lantern makers compete for the festival prize and fall for each other."),
    ("Iron Monsoon", "Action, Thriller", "A dock worker stands between smugglers and the storm-bound harbour."),
    ("Salt and Cedar", ["Drama"], "A carpenter returns to the coast to rebuild the boat he lost."),
    ("The Last Tram Home", ["Comedy"], "A night conductor and a lost tourist cross the city before dawn."),
    ("Copper Valley", ["Action"], "A mining town's mechanic races to stop a runaway ore train."),
    ("North of the River", ["Drama", "Romance"], "Letters between two banks of a river, one season at a time."),
    ("Velvet Static", ["Sci-Fi"], "A radio engineer hears tomorrow's news on an abandoned frequency."),
    ("A Quiet Harbour", ["Family"], "A grandfather teaches his grandson to read the tides."),
    ("Orbit of Ash", ["Sci-Fi", "Action"], "The crew of a mining station must land it before the reactor fails."),
    ("The Cartographer", ["Drama"], "An old mapmaker draws the city as she remembers it."),
    ("Low Tide", ["Thriller"], "A diver finds something in the shallows that was meant to stay hidden."),
    ("Ember Street", ["Action"], "Firefighters of one small station face the longest night of the year."),
    ("The Long Rain", ["Drama"], "A village waits out forty days of rain in the monastery hall."),
    ("Kites in August", ["Family", "Comedy"], "Neighbourhood children build the biggest kite the town has seen."),
    ("Blue Hour", ["Romance"], "Two photographers meet every evening at the same bridge."),
    ("The Lighthouse Keeper's Son", ["Drama", "Family"], "A boy keeps the light burning while his father is away."),
    ("Parallel Lines", ["Sci-Fi"], "A surveyor finds a railway that appears on no map."),
    ("Stone Garden", ["Documentary"], "A year in a garden of stones tended by one gardener."),
    ("Night Market", ["Comedy", "Romance"], "A noodle seller and a fruit seller share the same corner."),
    ("The Tin Violin", ["Animation", "Family"], "A toy violin that plays only when someone is sad."),
    ("Second Sunrise", ["Sci-Fi"], "On a world with two suns, a pilot is late for the second dawn."),
    ("Wild Mint", ["Documentary"], "Farmers of the hills and the herbs they grow."),
    ("Under the Tamarind Tree", ["Drama"], "A teacher holds school in the shade of the village tree."),
    ("Signal Lost", ["Horror", "Thriller"], "A night guard hears voices on the radio of an empty building."),
    ("The Silver Bicycle", ["Comedy", "Family"], "A postman's bicycle is stolen on the day of the big race."),
    ("Red Lacquer", ["Drama"], "A lacquerware workshop passes from mother to daughter."),
    ("Echo Canyon", ["Horror"], "Hikers find that the canyon answers in voices not their own."),
]

LATIN_SERIES = [
    ("Harbour Lights", ["Drama"], "The families of a fishing harbour, their boats and their secrets."),
    ("The Tea House", ["Comedy", "Drama"], "Regulars of a corner tea house and the owner who knows them all."),
    ("Platform Nine", ["Thriller"], "Railway police follow a case that starts on the night train."),
    ("Monsoon Diaries", ["Romance"], "Two students write to each other through the rainy season."),
    ("The Quiet Detectives", ["Thriller", "Comedy"], "Two retired teachers solve the town's small mysteries."),
    ("Neon District", ["Sci-Fi", "Action"], "Couriers of a future city deliver what nobody else will."),
    ("Rivers of Gold", ["Documentary"], "The great rivers and the people who live along them."),
    ("Family Recipes", ["Family", "Comedy"], "Every episode, one family and the dish that holds it together."),
    ("Deep Orbit", ["Sci-Fi"], "A research ship and its crew, far from home."),
    ("The Night Shift", ["Drama"], "Nurses of a city hospital between dusk and dawn."),
    ("Teak and Thunder", ["Action"], "Loggers and rangers on the edge of the forest."),
    ("Little Engineers", ["Animation", "Family"], "Children who build a machine for every problem."),
    ("Northbound", ["Drama", "Romance"], "Strangers on a long bus journey north."),
    ("Open Water", ["Thriller"], "A yacht crew loses contact with the shore."),
    ("The Archive", ["Horror"], "A librarian catalogues books that write themselves."),
    ("City of Bridges", ["Documentary"], "How one city's bridges were built and who crosses them."),
    ("Second Chances", ["Drama", "Family"], "A small-town court where every case gets one more try."),
    ("Moth and Flame", ["Romance", "Drama"], "A singer and a stage-lights technician on tour."),
    ("Zero Gravity Kitchen", ["Comedy", "Sci-Fi"], "The cook of a space station and the crew who eat there."),
]

MYANMAR_FILMS = [
    ("ရွှေမြစ်", ["ဒရမ်မာ", "Family"], "မြစ်တစ်စင်းနှင့်အတူ ကြီးပြင်းလာသော ကလေးများ၏ ဇာတ်လမ်း။"),
    ("ညမြို့", ["Thriller"], "ညဘက် မြို့ကြီးထဲမှာ ဖြစ်ပျက်သော ဇာတ်လမ်း။"),
    ("အိမ်ပြန်လမ်း", ["ဒရမ်မာ"], "သူငယ်ချင်းနှစ်ယောက်၏ အိမ်ပြန်ခရီး။"),
    ("မိုးရာသီ", ["ဒရမ်မာ", "Romance"], "မိုးရာသီမှာ ပြန်ဆုံကြသော မိသားစုတစ်စု။"),
    ("လမင်းနှင့် ကြယ်များ", ["Animation", "Family"], "ကလေးများအတွက် ကာတွန်း ရုပ်ရှင်။"),
    ("ရင်ခုန်သံ", ["Romance"], "ချစ်ခြင်းအကြောင်း ရုပ်ရှင်။"),
    ("တောင်ပေါ်က အိမ်လေး", ["ဟာသ", "Family"], "တောင်ပေါ်ရွာလေးတစ်ရွာ၏ ဘဝ။"),
]

MYANMAR_SERIES = [
    ("ပင်လယ်ကမ်းစပ်", ["ဒရမ်မာ"], "ပင်လယ်ကမ်းစပ်ရှိ ရွာလေးတစ်ရွာ၏ ဇာတ်လမ်းတွဲ။"),
    ("မိသားစု", ["ဒရမ်မာ", "Family"], "ချစ်ခြင်းနှင့် မိသားစုအကြောင်း ဇာတ်လမ်းတွဲ။"),
    ("နွေဦး", ["Romance"], "ကျောင်းသားများ၏ နွေရာသီ ဇာတ်လမ်းတွဲ။"),
    ("ရယ်စရာ အိမ်နီးချင်းများ", ["ဟာသ"], "ရယ်စရာကောင်းသော ဟာသ ဇာတ်လမ်းတွဲ။"),
    ("ရွှေရောင် ညနေ", ["ဟာသ", "Comedy"], "ညနေခင်းတိုင်း ဆုံကြသော သူငယ်ချင်းများ။"),
]

# Latin titles whose description carries a Myanmar line too.
BILINGUAL = {
    "The Tea House": "လက်ဖက်ရည်ဆိုင်လေးမှာ ဆုံကြသော သူငယ်ချင်းများ။",
    "A Quiet Harbour": "ပင်လယ်ကမ်းစပ်ရှိ အဘိုးနှင့် မြေး။",
    "Family Recipes": "မိသားစုတိုင်း၏ အရသာ။",
}

QUALITIES = ["4K", "1080p", "1080p", "HD", "720p"]

SECTIONS = [
    {"id": "sec-drama", "title": "Drama", "order": 1, "visible": True, "kind": "genre"},
    {"id": "sec-action", "title": "Action", "order": 2, "visible": True, "kind": "genre"},
    {"id": "sec-myanmar-comedy", "title": "ဟာသ", "order": 3, "visible": True, "kind": "genre"},
    {"id": "sec-scifi", "title": "Sci-Fi", "order": 4, "visible": True, "kind": "genre"},
    {"id": "sec-family", "title": "Family", "order": 5, "visible": True, "kind": "genre"},
    {"id": "sec-horror", "title": "Horror", "order": 6, "visible": False, "kind": "genre"},
]

BANNERS = [
    {"id": "promo-welcome", "title": "Welcome to Solvantine",
     "subtitle": "A sample catalogue served from this machine",
     "actionUrl": "https://t.me/" + TELEGRAM_CHANNEL},
    {"id": "promo-myanmar", "title": "မင်္ဂလာပါ", "subtitle": "ရုပ်ရှင်နှင့် ဇာတ်လမ်းတွဲများ",
     "actionUrl": "https://t.me/" + TELEGRAM_CHANNEL + "/1"},
    {"id": "promo-series", "title": "New series every week", "subtitle": "Follow the channel for new episodes",
     "actionUrl": "https://t.me/" + TELEGRAM_CHANNEL + "/2"},
    {"id": "promo-quiet", "title": "Downloads for the road", "subtitle": "Save a title and watch it offline",
     "actionUrl": ""},
]


# -- PNG --

def png_bytes(width, height, rows):
    """An 8-bit RGB PNG from `height` rows of 3 * width bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgb(h, s, v):
    return bytes(int(round(c * 255)) for c in colorsys.hsv_to_rgb(h % 1.0, s, v))


def poster_png(seed, series, size=POSTER_SIZE):
    """A diagonal gradient sky with a sun or moon over a range of hills; series get a band on top."""
    width, height = size
    rng = random.Random(seed)
    hue = rng.random()
    top = rgb(hue, 0.55 + 0.3 * rng.random(), 0.35 + 0.25 * rng.random())
    bottom = rgb(hue + 0.08 + 0.2 * rng.random(), 0.7, 0.9)
    # Along a diagonal every row is a slice of one colour ramp, shifted by the row's offset.
    span = width + height
    ramp = bytearray()
    for i in range(span):
        t = i / (span - 1)
        ramp += bytes(int(a + (b - a) * t) for a, b in zip(top, bottom))
    rows = [bytearray(ramp[3 * y:3 * (y + width)]) for y in range(height)]

    def paint_span(y, x0, x1, colour):
        x0, x1 = max(0, x0), min(width, x1)
        if 0 <= y < height and x0 < x1:
            rows[y][3 * x0:3 * x1] = colour * (x1 - x0)

    radius = int(width * (0.12 + 0.12 * rng.random()))
    cx = int(width * (0.25 + 0.5 * rng.random()))
    cy = int(height * (0.2 + 0.25 * rng.random()))
    sun = rgb(hue + 0.5, 0.25, 1.0)
    for dy in range(-radius, radius + 1):
        dx = int((radius * radius - dy * dy) ** 0.5)
        paint_span(cy + dy, cx - dx, cx + dx + 1, sun)

    horizon = int(height * (0.58 + 0.12 * rng.random()))
    for shade in range(3):
        colour = rgb(hue + 0.6, 0.5, 0.18 + 0.12 * shade)
        apex_x = int(width * rng.random())
        apex_y = horizon - int(height * (0.1 + 0.2 * rng.random())) + shade * int(height * 0.06)
        slope = 0.8 + 1.2 * rng.random()
        for y in range(max(apex_y, 0), height):
            half = int((y - apex_y) * slope)
            paint_span(y, apex_x - half, apex_x + half + 1, colour)
    ground = rgb(hue + 0.6, 0.45, 0.12)
    for y in range(horizon + int(height * 0.18), height):
        paint_span(y, 0, width, ground)

    if series:
        band = rgb(hue + 0.5, 0.8, 0.95)
        for y in range(int(height * 0.035), int(height * 0.055)):
            paint_span(y, 0, width, band)
    return png_bytes(width, height, rows)


# -- catalogue --

def burmese_number(n):
    return "".join(BURMESE_DIGITS[int(d)] for d in str(n))


class Links:
    """Telegram post numbers handed out in order, so every link of the sample is distinct."""

    def __init__(self):
        self.next_message = 1001

    def telegram(self):
        message = self.next_message
        self.next_message += 1
        return message, "https://t.me/%s/%d" % (TELEGRAM_CHANNEL, message)


def episodes_for(rng, links, item_id, myanmar, labelled, media_base):
    result = []
    for season in range(1, rng.randint(1, 3) + 1):
        for number in range(1, rng.randint(3, 8) + 1):
            _, telegram = links.telegram()
            episode = {
                "seasonNumber": season,
                "telegramUrl": telegram,
                "watchLinks": [{"label": "Telegram", "url": telegram}],
                "downloadLinks": [
                    {"label": "720p", "url": "%s%s/s%02de%02d-720p.mp4" % (media_base, item_id, season, number)},
                ],
            }
            if labelled:
                episode["label"] = ("အပိုင်း " + burmese_number(number)) if myanmar else "Episode %d" % number
            result.append(episode)
    return result


def episode_posts(data):
    """{"<channel>/<post>": number of the episode in its season} for every episode's Telegram post of a
    catalogue, so that the media server can give each episode its own sample video."""
    posts = {}
    for item in data["collections"]["media"]:
        numbers = {}
        for episode in item.get("episodes", []):
            season = episode.get("seasonNumber", 1)
            numbers[season] = numbers.get(season, 0) + 1
            path = urllib.parse.urlsplit(episode.get("telegramUrl", "")).path.strip("/")
            if path:
                posts[path] = numbers[season]
    return posts


def build_catalogue(media_cache_base, telegram_settings=None, media_base=MEDIA_HOST):
    media_base = media_base.rstrip("/") + "/"
    rng = random.Random(20250601)
    links = Links()
    entries = ([(t, "movie", False) for t in LATIN_FILMS] + [(t, "series", False) for t in LATIN_SERIES]
               + [(t, "movie", True) for t in MYANMAR_FILMS] + [(t, "series", True) for t in MYANMAR_SERIES])
    # Interleave kinds and scripts so that the newest titles are a mix.
    rng.shuffle(entries)

    newest = datetime.datetime(2025, 6, 1, 12, 0, tzinfo=datetime.timezone.utc)
    media, posters = [], {}
    for index, ((title, genres, description), kind, myanmar) in enumerate(entries):
        item_id = "sample-%03d" % (index + 1)
        message, telegram = links.telegram()
        if title in BILINGUAL:
            description = description + "\n" + BILINGUAL[title]
        item = {
            "id": item_id,
            "title": title,
            "type": kind,
            "quality": QUALITIES[index % len(QUALITIES)],
            "description": description,
            "telegramUrl": telegram,
            "telegramChat": "@" + TELEGRAM_CHANNEL,
            "telegramMessageId": message,
            "ingestBaseUrl": "",
        }
        if isinstance(genres, str):
            item["genre"] = genres
        else:
            item["genres"] = list(genres)
        # The two oldest-looking titles carry no date, so they sort after every dated one.
        if index not in (17, 41):
            item["createdAt"] = (newest - datetime.timedelta(days=index, hours=index % 5)).strftime(
                "%Y-%m-%dT%H:%M:%SZ")

        if index in (8, 30):
            pass  # no poster: the placeholder of the title's kind shows
        elif index in (5, 23):
            png = poster_png(index, kind == "series", INLINE_POSTER_SIZE)
            item["posterBase64"] = "data:image/png;base64," + base64.b64encode(png).decode("ascii")
        else:
            name = item_id + ".png"
            posters[name] = poster_png(index, kind == "series")
            item["posterUrl"] = poster_url(POSTER_HOST + name, media_cache_base)

        stream = "%s%s/720p.mp4" % (media_base, item_id)
        if kind == "series":
            item["type"] = "Series" if index % 9 == 4 else "series"
            item["episodes"] = episodes_for(rng, links, item_id, myanmar, labelled=index % 7 != 3,
                                            media_base=media_base)
        elif index % 6 == 2:
            # The short form: one stream URL that serves for watching and downloading.
            item["streamUrl"] = stream
        else:
            item["watchLinks"] = [{"label": "Telegram", "url": telegram}, {"label": "Server 2", "url": stream}]
            item["downloadLinks"] = [
                {"label": "1080p", "url": "%s%s/1080p.mp4" % (media_base, item_id)},
                {"label": "720p", "url": stream},
            ]
        media.append(item)

    settings = dict(telegram_settings or {})
    if media_cache_base:
        settings["mediaCacheBaseUrl"] = media_cache_base
    documents = {"app_settings/telegram": settings} if settings else {}
    data = {
        "collections": {"media": media, "ads": BANNERS, "genre_sections": SECTIONS},
        "documents": documents,
        "sample": {"mediaCacheBase": media_cache_base, "telegram": dict(telegram_settings or {}),
                   "mediaBase": media_base, "titles": len(media)},
    }
    return data, posters


def poster_url(own_url, media_cache_base):
    if not media_cache_base:
        return own_url
    return media_cache_base + "/image?url=" + urllib.parse.quote(own_url, safe="")


def existing_settings(path):
    """(media cache base, Telegram settings, media base) an existing catalogue was made with, or None."""
    try:
        with open(path, encoding="utf-8") as f:
            sample = json.load(f)["sample"]
            return sample["mediaCacheBase"], sample.get("telegram", {}), sample.get("mediaBase", MEDIA_HOST)
    except (OSError, ValueError, KeyError, TypeError):
        return None


def write(out, media_cache_base, telegram=None, media_base=MEDIA_HOST):
    data, posters = build_catalogue(media_cache_base, telegram, media_base)
    folder = os.path.join(out, "posters")
    os.makedirs(folder, exist_ok=True)
    for name, png in posters.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png)
    target = os.path.join(out, "catalogue.json")
    with open(target + ".tmp", "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
    os.replace(target + ".tmp", target)
    return data


def main():
    parser = argparse.ArgumentParser(description="Writes the sample catalogue of the local run.")
    parser.add_argument("--out", required=True, help="folder for catalogue.json and posters/")
    parser.add_argument("--media-cache-base", default="", help="origin of the media cache's image route")
    parser.add_argument("--media-base", default=MEDIA_HOST,
                        help="origin and path under which the web sources' videos are served")
    parser.add_argument("--keep", action="store_true",
                        help="leave an existing catalogue made for the same settings")
    parser.add_argument("--telegram-api-id", type=int, help="Telegram API id of the settings document")
    parser.add_argument("--telegram-api-hash", help="Telegram API hash of the settings document")
    options = parser.parse_args()
    base = options.media_cache_base.strip().rstrip("/")
    telegram = {}
    if options.telegram_api_id is not None:
        telegram["apiId"] = options.telegram_api_id
    if options.telegram_api_hash is not None:
        telegram["apiHash"] = options.telegram_api_hash

    made_with = existing_settings(os.path.join(options.out, "catalogue.json"))
    media_base = options.media_base.strip().rstrip("/") + "/"
    if options.keep and made_with == (base, telegram, media_base):
        return 0
    data = write(options.out, base, telegram, media_base)
    print("sample_catalogue: %d titles in %s" % (data["sample"]["titles"], options.out), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
