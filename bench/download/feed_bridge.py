#!/usr/bin/env python3
"""The bridge stand-in's own ceiling: starts it as the application would (key line on stdin, base URL
line back), then fetches `url` and feeds it to a stream in 1 MiB slices over one kept-alive
connection each way. Prints the seconds from the first request to the finished vault file.

  feed_bridge.py <helper folder> <url> <target vault path>
"""

import base64
import http.client
import json
import os
import subprocess
import sys
import time
from urllib.parse import quote, urlsplit

SLICE = 1024 * 1024


def main():
    folder, url, target = sys.argv[1:4]
    bridge = subprocess.Popen([sys.executable, os.path.join(folder, "desktop_entry.py"), "--vault"], cwd=folder,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    key = base64.b64encode(bytes(range(32))).decode()
    bridge.stdin.write((json.dumps({"key": key}) + "\n").encode())
    bridge.stdin.flush()
    base = urlsplit(json.loads(bridge.stdout.readline())["baseUrl"])
    vault = http.client.HTTPConnection(base.hostname, base.port)
    part = target + ".part"

    def post(endpoint, body, raw=False):
        headers = {"Content-Type": "application/octet-stream" if raw else "application/json"}
        vault.request("POST", base.path + endpoint, body if raw else json.dumps(body), headers)
        reply = vault.getresponse()
        data = reply.read()
        if reply.status != 200:
            raise SystemExit("bridge answered %d to %s" % (reply.status, endpoint))
        return json.loads(data)

    started = time.monotonic()
    source_url = urlsplit(url)
    source = http.client.HTTPConnection(source_url.hostname, source_url.port)
    source.request("GET", source_url.path, headers={"Accept-Encoding": "identity"})
    response = source.getresponse()
    total = int(response.getheader("Content-Length"))
    post("/stream/open", {"path": part, "sourceId": url, "expectedSize": total, "filename": "bench.mp4",
                          "mimeType": "video/mp4", "validator": ""})
    append = "/stream/append?path=%s&sourceId=%s" % (quote(part, safe=""), quote(url, safe=""))
    while True:
        chunk = response.read(SLICE)
        if not chunk:
            break
        post(append, chunk, raw=True)
    post("/stream/finish", {"path": part, "sourceId": url})
    print("%.3f" % (time.monotonic() - started), flush=True)
    bridge.stdin.close()
    bridge.wait(timeout=10)


if __name__ == "__main__":
    main()
