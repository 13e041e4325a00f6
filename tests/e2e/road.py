#!/usr/bin/python3
"""The whole road as a user drives it: the real `solvantine` under a virtual X server of its own, every
stand-in of tests/fakes on a free port, a private keyring and a throwaway home.

Input goes through the X server (xdotool: pointer clicks and keys on the window). What is shown is read
through a probe preloaded into the application (tests/e2e/probe.cpp): items by objectName, their texts,
places and properties, and screenshots. Nothing here calls application code.

Each step prints "ok", "skipped: <reason>" or "FAILED: <reason>"; on a failure the screenshots, the
visible texts, the application's output and the stand-ins' request logs stay under --out.

Usage: road.py --bin DIR --probe LIB --source DIR --out DIR [--media DIR] [--only STEP...]
"""

import argparse
import json
import re
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

PYTHON = "/usr/bin/python3"
DEADLINE = 60.0
PHONE, CODE, NAME = "+15550001111", "12345", "Mya Thandar"
PHONE_2FA, CODE_2FA, PASSWORD_2FA, NAME_2FA = "+15550002222", "22222", "hunter22", "Hla Myint"
TELEGRAM_API_ID, TELEGRAM_API_HASH = 10101, "5a1b0c7e9d3f4a6b8c2e1d0f9a7b6c5d"
FILM, SERIES, DOWNLOAD_FILM = "Midnight Ferry", "Harbour Lights", "Paper Lanterns"
API_KEY, PROJECT = "e2e-web-api-key-000000000000000000000", "solvantine-e2e"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def poll(what, check, timeout=DEADLINE, every=0.1):
    """Polls `check` until it returns something true, at most `timeout` seconds; fails naming `what`."""
    end = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = check()
        except (OSError, Failure) as error:
            value, last = None, error
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for %s%s" % (what, " (%s)" % last if last else ""))
        time.sleep(every)


class Standin:
    """A stand-in from tests/fakes on a free port; it ends when its stdin closes."""

    def __init__(self, name, source, script, args, log_dir, env=None):
        self.name = name
        self.log = open(os.path.join(log_dir, name + ".stderr"), "wb")
        self.process = subprocess.Popen([PYTHON, os.path.join(source, "tests", "fakes", script), "--port", "0"] + args,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                        env=dict(os.environ, **(env or {})))
        line = self.process.stdout.readline().decode().strip()
        if not line.startswith("PORT "):
            raise Failure("the %s stand-in did not start (%r)" % (name, line))
        self.port = int(line.split()[1])
        self.origin = "http://127.0.0.1:%d" % self.port
        self.last_requests = None

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.origin + "/__control/" + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            text = reply.read()
        return json.loads(text) if text else None

    def requests(self):
        """The request log; once stopped, the one it had when it stopped."""
        return self.control("GET", "requests") if self.process.poll() is None else self.last_requests

    def stop(self):
        if self.process.poll() is None:
            try:
                self.last_requests = self.control("GET", "requests")
            except OSError as error:
                self.last_requests = {"error": str(error)}
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Probe:
    """The window probe's socket: one JSON request a line, one JSON reply a line."""

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.buffer = b""

    def ask(self, request):
        if self.sock is None:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(20)
            sock.connect(self.path)
            self.sock, self.buffer = sock, b""
        try:
            self.sock.sendall(json.dumps(request).encode() + b"\n")
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(1 << 16)
                if not chunk:
                    raise OSError("the probe closed its socket")
                self.buffer += chunk
        except OSError:
            self.close()
            raise
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None


class Road:
    def __init__(self, options):
        self.options = options
        self.source = options.source
        self.out = options.out
        self.runs = 0
        self.app = None
        self.app_log = None
        self.shots = 0
        self.standins = {}
        self.seeked = None
        self.saved_source = None
        # Socket paths have a short length limit: a private folder in the temporary folder.
        self.private = tempfile.mkdtemp(prefix="solv-e2e-")
        self.probe = Probe(os.path.join(self.private, "probe"))
        self.bridge_url_file = os.path.join(self.private, "bridge-url")
        self.home = os.environ["HOME"]
        self.data_dir = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.join(self.home, ".local", "share")),
                                     "Solvantine")

    # ---- set-up -------------------------------------------------------------------------------

    def start_display(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.out, "xvfb.log"), "wb"))
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("the virtual X server did not start")
        self.display = ":" + number

    def start_standins(self):
        logs = self.out
        media_dir = self.options.media or os.path.join(self.out, "media_samples")
        self.standins["media"] = Standin("media", self.source, "media_server.py", ["--media", media_dir, "--any"], logs)
        self.media_base = self.standins["media"].origin + "/media"
        sample = os.path.join(self.out, "sample")
        os.makedirs(os.path.join(sample, "posters"), exist_ok=True)
        self.standins["studio"] = Standin("studio", self.source, "studio_standin.py",
                                          ["--images", os.path.join(sample, "posters")], logs)
        studio = self.standins["studio"].origin
        subprocess.run([PYTHON, os.path.join(self.source, "tests", "fakes", "sample_catalogue.py"), "--out", sample,
                        "--media-cache-base", studio, "--telegram-api-id", str(TELEGRAM_API_ID),
                        "--telegram-api-hash", TELEGRAM_API_HASH, "--media-base", self.media_base, "--keep"],
                       check=True)
        with open(os.path.join(sample, "catalogue.json")) as f:
            self.catalogue = json.load(f)
        self.standins["studio"].control("POST", "data", {"collections": self.catalogue["collections"],
                                                         "documents": self.catalogue["documents"]})
        # Each episode's post then plays a sample of its own: the next episode is another video.
        self.standins["media"].control("POST", "catalogue", {"path": os.path.join(sample, "catalogue.json")})
        documents = os.path.join(self.out, "firebase_documents.json")
        with open(documents, "w") as f:
            json.dump({"app_settings/telegram": {"apiId": TELEGRAM_API_ID, "apiHash": TELEGRAM_API_HASH}}, f)
        self.standins["firebase"] = Standin("firebase", self.source, "firebase_standin.py",
                                            ["--api-key", API_KEY, "--project", PROJECT, "--documents", documents],
                                            logs)
        # The helper is found as a "telegram_ingest" folder among the application's assets.
        assets = os.path.join(self.options.bin, "data", "solvantine_assets")
        os.makedirs(assets, exist_ok=True)
        link = os.path.join(assets, "telegram_ingest")
        if os.path.islink(link) or os.path.exists(link):
            os.remove(link)
        os.symlink(os.path.join(self.source, "tests", "fakes", "telegram_ingest"), link)

    def app_environment(self):
        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({
            "DISPLAY": self.display,
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "LD_PRELOAD": self.options.probe,
            "SOLVANTINE_E2E_PROBE": self.probe.path,
            "SOLVANTINE_E2E_STUDIO_ORIGIN": self.standins["studio"].origin,
            "SOLVANTINE_E2E_FIREBASE_ORIGIN": self.standins["firebase"].origin,
            "SOLVANTINE_SAMPLE_MEDIA_BASE": self.media_base,
            "SOLVANTINE_TELETHON_HELPER_DIR": os.path.join(self.source, "tests", "fakes", "vault_bridge"),
            "TELETHON_PYTHON": PYTHON,
            "PYTHONDONTWRITEBYTECODE": "1",
            # The bridge stand-in leaves its base URL (it carries the token) in the private folder.
            "VESK_STANDIN_BASE_URL_FILE": self.bridge_url_file,
        })
        return env

    # ---- the application ----------------------------------------------------------------------

    def start_app(self):
        self.runs += 1
        if os.path.exists(self.probe.path):
            os.remove(self.probe.path)
        self.app_log = open(os.path.join(self.out, "app-%d.log" % self.runs), "wb")
        # A process group of its own: its helper and bridge children can be found (and, at the end, ended).
        command = [os.path.join(self.options.bin, "solvantine")]
        # With --core a crash leaves its core file in --out, for gdb.
        limit = (lambda: resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)) \
            if self.options.core else None
        self.app = subprocess.Popen(command, env=self.app_environment(), cwd=self.out, preexec_fn=limit,
                                    stdout=self.app_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
        poll("the window probe", lambda: self.app.poll() is None and os.path.exists(self.probe.path)
             or self.app_died())
        poll("the window", lambda: self.find("rootApp") or self.app_died())
        self.window = poll("the window on the X server", self.x_window)
        # Without a window manager nobody gives the window the keyboard: do it as one would.
        self.xdotool("windowfocus", "--sync", self.window)

    def x_window(self):
        # The X server is the test's own: the application's is its only window shown.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=self.x_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
        return found[0].decode() if found else self.app_died()

    def app_died(self):
        if self.app.poll() is not None:
            status = self.app.returncode
            raise Failure("the application exited with %s" % ("signal %d" % -status if status < 0 else
                                                              "status %d" % status))
        return None

    def kill_app(self):
        """Ends the application at once, as a crash or a killed process would."""
        self.probe.close()
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.app_log.close()

    def quit_app(self):
        """Ends the application as the desktop does at log-out (SIGTERM), and waits for it."""
        self.probe.close()
        if self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        self.app_log.close()

    def session_processes(self):
        """The processes started by the application (helper, bridge) that are still running."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.app.pid:
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            # Field 4 of stat (after the name) is the session id; state Z is a zombie.
            if int(fields[3]) == self.app.pid and fields[0] != "Z":
                found.append(command.strip())
        return found

    # ---- reading the window ------------------------------------------------------------------

    def find(self, name, properties=(), prefix=False):
        try:
            return self.probe.ask({"command": "find", "name": name, "prefix": prefix,
                                   "properties": list(properties)})["items"]
        except OSError:
            self.app_died()
            raise

    def shown(self, name, properties=(), prefix=False):
        """The items of that name that a user can see."""
        return [item for item in self.find(name, properties, prefix)
                if item.get("visible") and item.get("opacity", 1) > 0.01 and item.get("width", 0) > 0]

    def wait_shown(self, name, what=None, timeout=DEADLINE, properties=(), prefix=False):
        return poll(what or "'%s' to show" % name,
                    lambda: self.shown(name, properties, prefix) or self.app_died(), timeout)

    def wait_gone(self, name, timeout=DEADLINE):
        poll("'%s' to go away" % name, lambda: not self.shown(name) and not self.app_died(), timeout)

    def wait_text(self, name, want, timeout=DEADLINE):
        def check():
            texts = [item.get("text", "") for item in self.shown(name)]
            return any(want in text for text in texts) or self.app_died()
        try:
            poll("'%s' to read %r" % (name, want), check, timeout)
        except Failure as failure:
            texts = [item.get("text") for item in self.shown(name)] if self.app.poll() is None else []
            raise Failure("%s; it reads %r" % (failure, texts)) from None

    def prop(self, name, prop):
        items = self.find(name, [prop])
        if not items:
            raise Failure("no item '%s'" % name)
        return items[0]["properties"].get(prop)

    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.out, "shots", "%02d-%s.png" % (self.shots, label.replace(" ", "-")))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            self.probe.ask({"command": "screenshot", "path": path})
        except OSError:
            pass
        return path

    # ---- input through the X server ----------------------------------------------------------

    def x_env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.x_env(), check=True)

    def click_at(self, x, y, button=1):
        """Moves the pointer there and clicks. xdotool's --sync waits for the pointer to leave where it
        was, so a move to where it already is would wait out its 15 s limit: that move is left out."""
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.x_env(), check=True,
                               capture_output=True, text=True).stdout
        place = dict(line.split("=", 1) for line in where.split() if "=" in line)
        if (int(place.get("X", -1)), int(place.get("Y", -1))) == (int(x), int(y)):
            self.xdotool("click", button)
        else:
            self.xdotool("mousemove", "--sync", int(x), int(y), "click", button)

    def click(self, name, index=0, prefix=False, timeout=DEADLINE):
        def ready():
            items = [i for i in self.shown(name, prefix=prefix) if i.get("enabled", True)]
            return items if len(items) > index else self.app_died()
        # A page sliding in moves its items: aim only once the item stays where it is.
        previous = [None]
        def settled():
            items = ready()
            if not items:
                return None
            item = items[index]
            if item["y"] + item["height"] / 2 > self.window_box() - 4:
                # Below the fold: the wheel brings it up, as a user would scroll.
                self.click_at(640, 400, 5)
                previous[0] = None
                return None
            place = (item["x"], item["y"], item["width"], item["height"], item.get("opacity"))
            stable, previous[0] = place == previous[0], place
            return item if stable else None
        item = poll("'%s' to be clickable" % name, settled, timeout, every=0.15)
        x = int(item["x"] + item["width"] / 2)
        y = int(item["y"] + item["height"] / 2)
        self.click_at(x, y)

    def focus(self, name):
        """Clicks the field until it has the keyboard (a page still sliding in lets the click fall through)."""
        def focused():
            if any(i["properties"].get("activeFocus") for i in self.shown(name, ["activeFocus"])):
                return True
            self.click(name)
            return poll("'%s' to take the keyboard" % name, lambda: any(
                i["properties"].get("activeFocus") for i in self.shown(name, ["activeFocus"])), timeout=1)
        poll("'%s' to take the keyboard" % name, focused)

    def type_into(self, name, text):
        self.focus(name)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "20", text)
        poll("'%s' to hold the typed text" % name,
             lambda: any(i.get("text") == text for i in self.shown(name)) or self.app_died())

    def key(self, *keys):
        self.xdotool("key", *keys)

    # ---- steps -------------------------------------------------------------------------------

    def open_drawer(self):
        if not self.shown("menuDrawer", ["opened"]) or not self.prop("menuDrawer", "opened"):
            self.click("homeMenuButton")
        poll("the drawer to open", lambda: self.prop("menuDrawer", "opened") or self.app_died())
        poll("the drawer to settle", lambda: self.prop("menuDrawer", "position") == 1)

    def close_drawer(self):
        if self.prop("menuDrawer", "opened"):
            self.key("Escape")
        poll("the drawer to close", lambda: self.prop("menuDrawer", "position") == 0)

    def step_first_start(self):
        # The sign-in and the home's first titles are held at the stand-ins, so that what shows
        # meanwhile stays long enough to be seen on any machine.
        firebase, studio = self.standins["firebase"], self.standins["studio"]
        firebase.control("POST", "failures", {"pathContains": "accounts:signUp", "hold": True})
        studio.control("POST", "failures", {"pathContains": "/catalog/", "hold": True, "count": 1000})
        try:
            self.start_app()
            self.wait_shown("signInProgress", "the sign-in progress")
            self.screenshot("first-start-signing-in")
            firebase.control("POST", "release")
            self.wait_shown("loadingSkeleton", "the home's loading skeleton")
            self.screenshot("first-start-loading")
        finally:
            firebase.control("POST", "release")
            studio.control("POST", "release")
        self.wait_shown("homeShell", "the home", timeout=120)
        poll("posters on the home", lambda: [i for i in self.shown("posterImage", ["showingImage"])
                                             if i["properties"].get("showingImage")] or self.app_died())
        if self.shown("loadingSkeleton") or self.shown("signInProgress"):
            raise Failure("the progress stays over the home")
        self.screenshot("home")
        self.open_drawer()
        self.wait_text("accountStatusText", "Not connected")
        self.screenshot("drawer-not-connected")

    def login(self, phone, code, password=None, name=None):
        self.open_drawer()
        self.click("accountLoginButton")
        self.wait_shown("telegramLoginScreen")
        self.type_into("loginPhoneField", phone)
        self.click("loginPrimaryButton")
        self.wait_shown("loginCodeField")
        self.type_into("loginCodeField", code)
        self.key("Return")
        if password:
            self.wait_shown("loginPasswordField")
            self.type_into("loginPasswordField", password)
            self.key("Return")
        self.wait_gone("telegramLoginScreen")
        self.open_drawer()
        self.wait_text("accountStatusText", name)
        self.screenshot("drawer-" + name.replace(" ", "-").lower())

    def step_login(self):
        self.login(PHONE, CODE, name=NAME)
        session = poll("the session file", lambda: self.session_files())
        for path in session:
            with open(path, "rb") as f:
                data = f.read()
            # The helper stand-in's session texts start so; the stored file must not hold one in clear.
            if b"fake1:" in data or PHONE.encode() in data:
                raise Failure("the session file %s holds plain text" % os.path.basename(path))
        self.close_drawer()

    def session_files(self):
        if not os.path.isdir(self.data_dir):
            return []
        return [os.path.join(self.data_dir, name) for name in os.listdir(self.data_dir)
                if name == "telegram_session.dpapi"]

    def back_to_home(self):
        """From a title's details opened through search: back to the search, Escape to the home."""
        self.click("titleDetailsBack")
        self.wait_gone("titleDetailsPage")
        # An Escape that comes while the details still slide away is lost: press it again then.
        def closed():
            if not self.shown("catalogSearchScreen"):
                return True
            self.key("Escape")
            return poll("the search to close", lambda: not self.shown("catalogSearchScreen") or self.app_died(),
                        timeout=2)
        poll("the search to close", closed)
        self.wait_shown("homeShell")

    def open_title(self, title):
        """Finds a title through search and opens its details, as a user would."""
        self.click("catalog-search-open")
        self.type_into("catalog-search-field", title)
        # The results move as the search answers: aim only once the card stays where it is.
        previous = [None]
        def settled():
            cards = [i for i in self.shown("posterCardTitle") if i.get("text") == title] or self.app_died()
            if not cards:
                return None
            place = tuple(cards[0][key] for key in ("x", "y", "width", "height"))
            stable, previous[0] = place == previous[0], place
            return cards[0] if stable else None
        def opened():
            if [i for i in self.shown("titleDetailsName") if i.get("text") == title]:
                return True
            card = poll("'%s' among the results" % title, settled, every=0.15)
            self.click_at(card["x"] + card["width"] / 2, card["y"] + card["height"] / 2)
            # A click that a moving list let fall through is made again.
            return poll("the details of '%s'" % title, lambda: [
                i for i in self.shown("titleDetailsName") if i.get("text") == title] or self.app_died(), timeout=10)
        poll("the details of '%s'" % title, opened)

    def player(self):
        items = self.find("playerController", ["view", "playing", "timelineValue", "timelineMax", "title"])
        return items[0]["properties"] if items else {}

    def wait_playing(self, what, after=0.0, timeout=DEADLINE):
        """Waits until the player plays and its position is past `after` (a share of the duration)."""
        def check():
            state = self.player()
            if state.get("view") == "error":
                raise Skip("the player shows an error")
            return (state.get("playing") and state.get("timelineMax", 0) > 0
                    and state["timelineValue"] > after * state["timelineMax"] and state) or self.app_died()
        try:
            return poll(what, check, timeout)
        except Skip:
            self.screenshot("player-error")
            texts = [i.get("text") for i in self.shown("playerPanelMessage")]
            raise Failure("the player shows an error: %r" % texts) from None

    def show_player_controls(self):
        """A tap on the picture toggles the controls: tap once, then give it time before tapping again."""
        surface = self.wait_shown("player-surface")[0]
        def shown():
            if self.shown("player-timeline"):
                return self.shown("player-timeline")
            self.click_at(surface["x"] + surface["width"] / 2, surface["y"] + surface["height"] / 4)
            return poll("the player's controls", lambda: self.shown("player-timeline"), timeout=3)
        return poll("the player's controls", shown)[0]

    def seek_to(self, share):
        timeline = self.show_player_controls()
        # The slider's handle travels inside its padding; aim by share of the groove.
        x = int(timeline["x"] + 12 + (timeline["width"] - 24) * share)
        y = int(timeline["y"] + timeline["height"] / 2)
        self.click_at(x, y)

    def leave_player(self, back_to):
        self.show_player_controls()
        self.click("playerBack")
        self.wait_gone("playerScreen")
        self.wait_shown(back_to)

    def step_watch_film(self):
        self.open_title(FILM)
        self.screenshot("film-details")
        primary = self.wait_shown("titleDetailsPrimary")[0]
        if primary.get("label") != "Watch now":
            raise Failure("the details offer %r, not 'Watch now'" % primary.get("label"))
        self.click("titleDetailsPrimary")
        self.wait_shown("playerScreen")
        self.wait_playing("the film to play")
        self.screenshot("film-playing")
        # Right after the start: the film cannot play on to 75 % within these few seconds, so
        # only a click that seeks passes.
        self.seek_to(0.8)
        state = self.wait_playing("the film to play on from the seek", after=0.75, timeout=8)
        self.seeked = state["timelineValue"]
        self.film_duration = state["timelineMax"]
        self.screenshot("film-seeked")
        # The position is saved every 5 s, not on leaving: play on past one save.
        poll("the film to play on past a saved position",
             lambda: self.player().get("timelineValue", 0) > self.seeked + 6000 or self.app_died())
        self.leave_player("titleDetailsPage")
        self.back_to_home()

    def step_recents_resume(self):
        if self.seeked is None:
            raise Skip("the film was not watched to a saved position in the step before")
        self.open_drawer()
        self.click("menuEntry-recent")
        self.wait_shown("recentPlaybackPage")
        poll("the film among the recents", lambda: [i for i in self.shown("recentTitle") if i.get("text") == FILM]
             or self.app_died())
        self.screenshot("recents")
        self.click("recentPlay")
        self.wait_shown("playerScreen")
        state = self.wait_playing("the film to resume")
        # Resumed where it was left: not from the start (a few seconds of rounding are allowed).
        if state["timelineValue"] < self.seeked - 5000 * state["timelineMax"] / max(self.film_duration, 1):
            raise Failure("resumed at %s, left at %s" % (state["timelineValue"], self.seeked))
        self.leave_player("recentPlaybackPage")
        self.click("recentBack")
        self.wait_shown("homeShell")

    def sign_out(self):
        self.open_drawer()
        self.click("menuEntry-logout")
        self.open_drawer()
        self.wait_text("accountStatusText", "Not connected")
        self.close_drawer()

    def step_login_two_step(self):
        self.login(PHONE_2FA, CODE_2FA, password=PASSWORD_2FA, name=NAME_2FA)
        poll("the session file", self.session_files)
        self.close_drawer()
        self.sign_out()

    def step_login_qr(self):
        self.open_drawer()
        self.click("accountLoginButton")
        self.wait_shown("telegramLoginScreen")
        self.click("loginQrButton")
        # The helper stand-in approves the code by itself after a few seconds.
        self.wait_shown("loginQrCode", "the QR code")
        self.screenshot("login-qr")
        self.wait_gone("telegramLoginScreen")
        self.open_drawer()
        self.wait_text("accountStatusText", NAME)
        poll("the session file", self.session_files)
        self.close_drawer()
        # The first press after signing in plays (this process has played nothing yet): the new
        # session reaches the playback helper at once, with no detour through the login screen.
        self.open_title(FILM)
        self.click("titleDetailsPrimary")
        login_shown = []
        def player_or_login():
            if self.shown("telegramLoginScreen"):
                login_shown.append(True)
                return True
            return self.shown("playerScreen") or self.app_died()
        poll("the player on the first press after sign-in", player_or_login)
        if login_shown:
            self.screenshot("first-press-login")
            raise Failure("the first 'Watch now' after signing in opened the login screen, not the player")
        self.wait_playing("the film to play on the first press after sign-in")
        self.leave_player("titleDetailsPage")
        self.back_to_home()

    def media_requests(self):
        return self.standins["media"].requests()

    def press_download(self, title):
        """Opens the title's details and presses "Download": the downloads page opens."""
        self.open_title(title)
        secondary = self.wait_shown("titleDetailsSecondary")[0]
        if secondary.get("label") != "Download":
            raise Failure("the details offer %r, not 'Download'" % secondary.get("label"))
        self.click("titleDetailsSecondary")
        self.wait_shown("downloadsPage", "the downloads page")

    def step_download_kill_resume(self):
        media = self.standins["media"]
        stall_at = 400000
        before = len(self.media_requests())
        # Every media reply goes silent after a while: the download is caught half-way.
        media.control("POST", "rules", {"pathContains": "/", "count": -1, "stallAfterBytes": stall_at})
        self.press_download(DOWNLOAD_FILM)
        def percent():
            texts = [i.get("text", "") for i in self.shown("activeDownloadPercent")]
            digits = [int("".join(c for c in t if c.isdigit()) or 0) for t in texts]
            return [d for d in digits if d > 0] or self.app_died()
        poll("the download's progress to rise", percent)
        self.screenshot("download-half-way")
        fetched = [r for r in self.media_requests()[before:] if r["method"] == "GET"]
        try:
            self.kill_app()
        finally:
            media.control("DELETE", "rules")
        if not fetched:
            raise Failure("the download rose without a request to the media server")
        source = fetched[0]["path"]
        before = len(self.media_requests())
        self.start_app()
        self.wait_shown("homeShell", "the home", timeout=120)
        # Downloads are not kept across a restart, only the bridge's partial file: downloading the
        # same film again continues it.
        self.press_download(DOWNLOAD_FILM)
        poll("the download to finish", lambda: [i for i in self.shown("savedVideoTitle")
                                                if DOWNLOAD_FILM in i.get("text", "")] or self.app_died(),
             timeout=180)
        self.screenshot("download-saved")
        ranges = [r.get("range") for r in self.media_requests()[before:] if r["method"] == "GET" and r["path"] == source]
        if not ranges:
            raise Failure("the download finished without fetching its source again")
        offsets = [int(r[len("bytes="):].split("-")[0]) if (r or "").startswith("bytes=") and r[6:7].isdigit()
                   else 0 for r in ranges]
        # Resumed from what the bridge kept before the kill, and never started over.
        if not 0 < offsets[0] <= stall_at or 0 in offsets:
            raise Failure("the download did not resume from the partial file: its requests asked for %r" % ranges)
        self.saved_source = source
        self.click("downloadsBack")
        self.wait_shown("titleDetailsPage")
        self.back_to_home()

    def vault_files(self):
        found = []
        for folder, _, names in os.walk(self.home):
            found += [os.path.join(folder, name) for name in names if name.endswith(".vesk")]
        return sorted(found, key=os.path.getmtime)

    def bridge_json(self, base, endpoint, body):
        request = urllib.request.Request(base + endpoint, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read())

    def step_saved_bytes(self):
        if self.saved_source is None:
            raise Skip("no film was saved in the step before")
        vault = self.vault_files()
        if not vault:
            raise Failure("the saved film left no vault file")
        with urllib.request.urlopen(self.standins["media"].origin + self.saved_source, timeout=60) as reply:
            source = reply.read()
        with open(vault[-1], "rb") as f:
            if source[1024:1088] in f.read():
                raise Failure("the vault file holds the video in clear")
        # The bridge the application started reads the file back through a play lease, as the player
        # would. Its URLs carry its token: no failure text names them.
        try:
            with open(self.bridge_url_file) as f:
                base = f.read().strip()
            lease = self.bridge_json(base, "/play", {"path": vault[-1]})
            try:
                with urllib.request.urlopen(lease["url"], timeout=60) as reply:
                    saved = reply.read()
            finally:
                self.bridge_json(base, "/close", {"leaseId": lease["leaseId"]})
        except urllib.error.HTTPError as error:
            raise Failure("the bridge refused the saved file (HTTP %d)" % error.code) from None
        except (OSError, ValueError, KeyError) as error:
            raise Failure("the bridge could not be asked for the saved file (%s)" % type(error).__name__) from None
        if saved != source:
            differ = next((i for i, (a, b) in enumerate(zip(saved, source)) if a != b), min(len(saved), len(source)))
            raise Failure("the saved film's %d bytes differ from the source's %d from byte %d on"
                          % (len(saved), len(source), differ))

    def step_play_offline(self):
        if self.saved_source is None:
            raise Skip("no film was saved in the step before")
        # Nothing answers on the media server's port from now on.
        self.standins["media"].stop()
        self.open_title(DOWNLOAD_FILM)
        poll("'Play offline' on the details", lambda: [i for i in self.shown("titleDetailsPrimary")
                                                       if i.get("label") == "Play offline"] or self.app_died())
        self.screenshot("film-saved-details")
        self.click("titleDetailsPrimary")
        self.wait_shown("playerScreen")
        start = self.wait_playing("the saved copy to play offline")["timelineValue"]
        poll("the position to rise", lambda: self.player().get("timelineValue", 0) > start or self.app_died())
        self.screenshot("film-offline-playing")
        self.leave_player("titleDetailsPage")
        self.back_to_home()

    def window_box(self):
        root = self.find("rootApp")[0]
        return root["y"] + root["height"]

    def step_series_next_episode(self):
        self.open_title(SERIES)
        self.click("episodeSource")
        self.screenshot("series-episode-chosen")
        self.wait_shown("playerScreen")
        first = self.wait_playing("the first episode to play")
        self.wait_shown("player-next-episode", "the next episode to be offered")
        self.screenshot("next-episode-offered")
        self.click("player-next-episode")
        state = poll("the next episode to play", lambda: [s for s in [self.player()]
                                                         if s.get("title") != first["title"] and s.get("playing")]
                     or self.app_died())[0]
        if not state.get("title"):
            raise Failure("the next episode plays without a title")
        # The sample episodes differ in length: another length is another video.
        try:
            poll("another video", lambda: [s for s in [self.player()] if s.get("playing") and
                                           s.get("timelineMax", 0) > 0 and s["timelineMax"] != first["timelineMax"]]
                 or self.app_died(), timeout=20)
        except Failure:
            if self.app.poll() is not None:
                raise
            raise Failure("the next episode plays the same video as the first (both last %s)"
                          % first["timelineMax"]) from None
        self.screenshot("next-episode-playing")
        self.leave_player("titleDetailsPage")
        self.back_to_home()

    def step_logout(self):
        self.open_drawer()
        # The overlay may show for a few frames only: the probe notes every frame drawn with it.
        self.probe.ask({"command": "watch", "name": "session-termination-screen"})
        self.click("menuEntry-logout")
        poll("the sign-out overlay", lambda: self.probe.ask({"command": "seen", "name": "session-termination-screen"})
             ["seen"] or self.app_died())
        self.wait_gone("session-termination-screen")
        self.wait_shown("homeShell")
        self.open_drawer()
        self.wait_text("accountStatusText", "Not connected")
        self.screenshot("signed-out")
        poll("the session's helper and bridge to end", lambda: not self.session_processes())
        if self.session_files():
            raise Failure("the session file is still there after sign-out")
        # The account's recents are not shown to the anonymous user.
        if self.shown("menuEntry-recent"):
            self.click("menuEntry-recent")
            self.wait_shown("recentPlaybackPage")
            poll("the recents page to settle", lambda: self.shown("recentEmpty") or self.shown("recentTitle"))
            if [i for i in self.shown("recentTitle") if i.get("text") == FILM]:
                raise Failure("the signed-out account's recents are shown")
            self.click("recentBack")
            self.wait_shown("homeShell")
        else:
            self.close_drawer()

    def step_restart_signed_out(self):
        self.quit_app()
        self.start_app()
        self.wait_shown("homeShell", "the home", timeout=120)
        self.open_drawer()
        self.wait_text("accountStatusText", "Not connected")
        if self.session_files():
            raise Failure("a session file came back")
        self.close_drawer()

    def next_release(self):
        """The version and build number one build past the one built, from cmake/version.cmake."""
        with open(os.path.join(self.source, "cmake", "version.cmake")) as f:
            parts = dict(re.findall(r"^set\(SOLVANTINE_(\w+) (\d+)\)$", f.read(), re.M))
        return ("%s.%s.%d" % (parts["VERSION_MAJOR"], parts["VERSION_MINOR"], int(parts["VERSION_PATCH"]) + 1),
                int(parts["BUILD_NUMBER"]) + 1)

    def step_update_notice(self):
        # A newer build is published; the next start shows the notice over the home, once.
        version, build = self.next_release()
        firebase = self.standins["firebase"]
        path = "documents/app_settings/user_app_update"
        firebase.control("PUT", path, {"data": {
            "enabled": True, "version": version, "buildNumber": build, "required": False,
            "notes": "A newer build of the road.",
            "linuxDownloadUrl": self.standins["studio"].origin + "/releases/" + version}})
        try:
            self.quit_app()
            self.start_app()
            self.wait_shown("homeShell", "the home", timeout=120)
            self.wait_shown("app-update-card", "the update notice")
            self.screenshot("update-notice")
            if len(self.shown("app-update-card")) != 1:
                raise Failure("the update notice shows %d times" % len(self.shown("app-update-card")))
            self.click("app-update-later")
            self.wait_gone("app-update-card")
        finally:
            firebase.control("DELETE", path)
        # The home takes input again.
        self.open_drawer()
        self.close_drawer()

    # ---- running -----------------------------------------------------------------------------

    def failure_report(self, label):
        folder = os.path.join(self.out, "failure")
        os.makedirs(folder, exist_ok=True)
        if self.app and self.app.poll() is None:
            self.screenshot("failed-" + label)
            try:
                with open(os.path.join(folder, "%s-texts.json" % label.replace(" ", "-")), "w") as f:
                    json.dump(self.probe.ask({"command": "texts"}), f, indent=1, ensure_ascii=False)
            except OSError:
                pass
        for name, standin in self.standins.items():
            try:
                log = standin.requests()
            except Exception as error:  # noqa: BLE001  the report goes on without this log
                log = {"error": str(error)}
            with open(os.path.join(folder, "%s-requests.json" % name.replace(" ", "-")), "w") as f:
                json.dump(log, f, indent=1)

    def run(self, steps):
        failed = False
        for label, step in steps:
            if failed:
                print("%-24s skipped: an earlier step failed" % label, flush=True)
                continue
            started = time.monotonic()
            try:
                try:
                    step()
                finally:
                    # Every step leaves the application running: one that has ended crashed, and
                    # that fails the step whatever else it reports.
                    if self.app:
                        self.app_died()
                print("%-24s ok (%.1f s)" % (label, time.monotonic() - started), flush=True)
            except Skip as skip:
                print("%-24s skipped: %s" % (label, skip), flush=True)
            except Exception as error:  # noqa: BLE001  every failure is reported with its step
                failed = True
                print("%-24s FAILED: %s" % (label, error), flush=True)
                if not isinstance(error, Failure):
                    traceback.print_exc()
                self.failure_report(label)
        return not failed

    def close(self):
        self.probe.close()
        if self.app and self.app.poll() is None:
            self.kill_app()
        if self.app:
            # Whatever the application left behind in its session (helper, bridge).
            try:
                os.killpg(self.app.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for standin in self.standins.values():
            standin.stop()
        if getattr(self, "xvfb", None):
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.private, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--media")
    parser.add_argument("--keep", action="store_true", help="keep --out after a pass too")
    parser.add_argument("--core", action="store_true", help="let a crash of the application dump its core")
    parser.add_argument("--only", nargs="+", metavar="STEP",
                        help="run only these steps (by their printed name) after the first start")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()

    if not options.inner:
        # A fresh folder, a throwaway home and a private keyring session of our own for every run.
        shutil.rmtree(options.out, ignore_errors=True)
        os.makedirs(options.out)
        env = dict(os.environ, SOLVANTINE_KEYRING_HOME=os.path.join(options.out, "home"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("XDG_DATA_HOME", None)
        status = subprocess.call([os.path.join(options.source, "scripts", "with-keyring"), PYTHON,
                                  os.path.abspath(__file__), "--inner"] + sys.argv[1:], env=env)
        if status == 0 and not options.keep:
            # Passed: nothing to keep but the step list already printed.
            shutil.rmtree(options.out, ignore_errors=True)
        sys.exit(status)

    road = Road(options)
    steps = [
        ("first start", road.step_first_start),
        ("login phone+code", road.step_login),
        ("watch a film", road.step_watch_film),
        ("recents resume", road.step_recents_resume),
        ("series next episode", road.step_series_next_episode),
        ("logout", road.step_logout),
        ("restart signed out", road.step_restart_signed_out),
        ("update notice", road.step_update_notice),
        ("login two-step password", road.step_login_two_step),
        ("login by QR code", road.step_login_qr),
        ("download, kill, resume", road.step_download_kill_resume),
        ("saved bytes", road.step_saved_bytes),
        ("play offline", road.step_play_offline),
    ]
    if options.only:
        unknown = set(options.only) - {label for label, _ in steps}
        if unknown:
            parser.error("no such step: %s" % ", ".join(sorted(unknown)))
        steps = [(label, step) for label, step in steps if label == "first start" or label in options.only]
    try:
        road.start_display()
        road.start_standins()
        passed = road.run(steps)
    finally:
        road.close()
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
