"""Media of each codec family for the playback benchmark, made once with ffmpeg into FOLDER.

  bench-h264.mp4   H.264/AAC 1280x720, 40 s, its index (moov) at the end of the file
  bench-vp9.webm   VP9/Opus 1280x720, 40 s
  bench-hevc.mkv   HEVC/AAC 1280x720, 40 s
  bench-audio.m4a  AAC only, 40 s

Files already made to the same recipe are kept; concurrent callers wait for one another.
Usage: bench_media.py FOLDER
"""

import fcntl
import json
import os
import subprocess
import sys

SECONDS = 40
PICTURE = "testsrc2=size=1280x720:rate=25:duration=%d" % SECONDS
SOUND = "sine=frequency=440:duration=%d" % SECONDS
# A keyframe every two seconds, as streamed media has.
GOP = ["-g", "50"]

# name: (video codec options or None for sound only, audio codec options)
RECIPES = {
    "bench-h264.mp4": (["-c:v", "libx264", "-preset", "veryfast", "-crf", "26"] + GOP,
                       ["-c:a", "aac", "-b:a", "96k"]),
    "bench-vp9.webm": (["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                        "-b:v", "1500k", "-row-mt", "1"] + GOP,
                       ["-c:a", "libopus", "-b:a", "96k"]),
    "bench-hevc.mkv": (["-c:v", "libx265", "-preset", "ultrafast", "-crf", "28",
                        "-x265-params", "log-level=error"] + GOP,
                       ["-c:a", "aac", "-b:a", "96k"]),
    "bench-audio.m4a": (None, ["-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"]),
}


def make(path, video, audio):
    temporary = path + ".part" + os.path.splitext(path)[1]
    command = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    if video is not None:
        command += ["-f", "lavfi", "-i", PICTURE]
    command += ["-f", "lavfi", "-i", SOUND]
    if video is not None:
        command += ["-vf", "format=yuv420p"] + video
    command += audio + ["-shortest", temporary]
    subprocess.run(command, check=True)
    os.replace(temporary, path)


def ensure(folder):
    os.makedirs(folder, exist_ok=True)
    stamp = os.path.join(folder, "bench-media.json")
    wanted = {name: [PICTURE, SOUND, list(recipe)] for name, recipe in RECIPES.items()}
    with open(os.path.join(folder, ".bench-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(stamp, encoding="utf-8") as f:
                made = json.load(f)
        except (OSError, ValueError):
            made = {}
        for name, recipe in RECIPES.items():
            path = os.path.join(folder, name)
            if made.get(name) == wanted[name] and os.path.exists(path):
                continue
            make(path, *recipe)
            made[name] = wanted[name]
            with open(stamp + ".tmp", "w", encoding="utf-8") as f:
                json.dump(made, f)
            os.replace(stamp + ".tmp", stamp)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    ensure(sys.argv[1])
