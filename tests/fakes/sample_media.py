"""Sample videos for tests, benchmarks and the local run, made once with ffmpeg.

  film.mp4        H.264/AAC, 640x360, 120 s
  short.mp4       H.264/AAC, 320x240, 6 s
  clip.mkv        H.264/AAC in Matroska, 480x270, 10 s
  episode1-3.mp4  H.264/AAC, 640x360, 20, 24 and 28 s, each tinted differently (told apart by
                  length and colour)
  audio.m4a       AAC only, 30 s (no picture at all)
  garbage.mp4     random bytes named like a video

ensure(folder) makes whatever is missing or was made to another recipe; concurrent callers wait for
one another.
Usage: sample_media.py FOLDER
"""

import fcntl
import json
import os
import random
import subprocess
import sys


# name: (seconds, size, extra video filter, container options)
VIDEOS = {
    "film.mp4": (120, "640x360", "", ["-movflags", "+faststart"]),
    "short.mp4": (6, "320x240", "", ["-movflags", "+faststart"]),
    "clip.mkv": (10, "480x270", "", []),
    "episode1.mp4": (20, "640x360", ",hue=h=0", ["-movflags", "+faststart"]),
    "episode2.mp4": (24, "640x360", ",hue=h=120", ["-movflags", "+faststart"]),
    "episode3.mp4": (28, "640x360", ",hue=h=240", ["-movflags", "+faststart"]),
}
# name: (seconds, container options)
AUDIO = {
    "audio.m4a": (30, ["-movflags", "+faststart"]),
}


def make_video(path, seconds, size, tint, options):
    temporary = path + ".part" + os.path.splitext(path)[1]
    command = [
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25:duration=%d" % (size, seconds),
        "-f", "lavfi", "-i", "sine=frequency=440:duration=%d" % seconds,
        "-vf", "format=yuv420p" + tint,
        # A keyframe every second keeps seeks cheap.
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "30", "-g", "25",
        "-c:a", "aac", "-b:a", "48k", "-shortest",
    ] + options + [temporary]
    subprocess.run(command, check=True)
    os.replace(temporary, path)


def make_audio(path, seconds, options):
    temporary = path + ".part" + os.path.splitext(path)[1]
    command = [
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", "sine=frequency=440:duration=%d" % seconds,
        "-c:a", "aac", "-b:a", "48k",
    ] + options + [temporary]
    subprocess.run(command, check=True)
    os.replace(temporary, path)


def recipes():
    """What each file is made from; a file made to another recipe is made again."""
    made = {name: list(spec) for name, spec in VIDEOS.items()}
    made.update({name: list(spec) for name, spec in AUDIO.items()})
    made["garbage.mp4"] = ["random", 7, 256 * 1024]
    return made


def read_stamp(stamp):
    try:
        with open(stamp, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def ensure(folder):
    os.makedirs(folder, exist_ok=True)
    stamp = os.path.join(folder, "samples.json")
    wanted = recipes()
    if read_stamp(stamp) == wanted:
        return folder
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        made = read_stamp(stamp)
        if made == wanted:
            return folder
        for name, recipe in wanted.items():
            path = os.path.join(folder, name)
            if made.get(name) == recipe and os.path.exists(path):
                continue
            if name in VIDEOS:
                make_video(path, *VIDEOS[name])
            elif name in AUDIO:
                make_audio(path, *AUDIO[name])
            else:
                with open(path, "wb") as out:
                    out.write(random.Random(7).randbytes(256 * 1024))
        with open(stamp + ".tmp", "w", encoding="utf-8") as f:
            json.dump(wanted, f)
        os.replace(stamp + ".tmp", stamp)
    return folder


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    ensure(sys.argv[1])
