#!/usr/bin/env python3
"""The README's example for a common web server, run: nginx with web/hosting/nginx.conf on a
loopback port serving a copy of the page's folder, asked what a browser asks, and what a stranger
asks of the files beside the page (hidden ones, links out of the folder, the compressed copies).

  test_hosting.py --site build-web/site --conf web/hosting/nginx.conf [--unpacked DIR]
                  [--nginx PATH] [--modules DIR]

--unpacked names the folder where make test unpacks nginx from Debian's packages
(web/scripts/fetch-nginx.sh); an installed nginx serves where that folder has none.

Exit status 0 when all holds, 1 on a failure, 77 (skipped) without a page or without nginx and its
brotli module (Debian: nginx, libnginx-mod-http-brotli-static)."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_page import check, failures, free_port  # noqa: E402


def ask(url, **headers):
    request = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), b""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--conf", required=True)
    parser.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    parser.add_argument("--modules", default="/usr/lib/nginx/modules")
    parser.add_argument("--unpacked")
    args = parser.parse_args()
    if args.unpacked and os.access(os.path.join(args.unpacked, "root/usr/sbin/nginx"), os.X_OK):
        args.unpacked = os.path.abspath(args.unpacked)
        args.nginx = os.path.join(args.unpacked, "root/usr/sbin/nginx")
        args.modules = os.path.join(args.unpacked, "root/usr/lib/nginx/modules")
    brotli = os.path.join(args.modules, "ngx_http_brotli_static_module.so")
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    if not os.access(args.nginx, os.X_OK) or not os.path.exists(brotli):
        print("no nginx with its brotli module here (nginx, libnginx-mod-http-brotli-static): skipped")
        return 77
    work = tempfile.mkdtemp(prefix="usagi-nginx-")
    port = free_port()
    # A copy of the page, with what may lie beside one on a real host: hidden files, links out of
    # the folder and in it, and a compressed copy that is a link.
    root = os.path.join(work, "root")
    shutil.copytree(args.site, root)
    outside = os.path.join(work, "outside.txt")
    with open(outside, "w") as f:
        f.write("SECRET-OUTSIDE")
    os.makedirs(os.path.join(root, ".git"))
    for name in (".env", ".git/config", "sub/.hidden.js"):
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "w") as f:
            f.write("SECRET-HIDDEN")
    os.symlink(outside, os.path.join(root, "passwd.txt"))
    os.symlink("sw.js", os.path.join(root, "alias.js"))
    with open(os.path.join(root, "linked.js"), "w") as f:
        f.write("PLAIN")
    os.symlink(outside, os.path.join(root, "linked.js.br"))
    server = open(args.conf).read()
    server = re.sub(r"listen \d+;", "listen 127.0.0.1:%d;" % port, server, count=1)
    server = re.sub(r"root [^;]+;", "root %s;" % root, server, count=1)
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        # One process as whoever runs the test: as root, nginx's workers would otherwise run as an
        # unprivileged user who may not read a checkout under a private folder.
        f.write("load_module %s;\npid %s/nginx.pid;\nerror_log %s/error.log;\ndaemon off;\nmaster_process off;\n"
                "events {}\nhttp {\n  access_log off;\n" % (brotli, work, work))
        for temp in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            f.write("  %s_temp_path %s/%s;\n" % (temp, work, temp))
        f.write(server + "}\n")
    nginx = subprocess.Popen([args.nginx, "-p", work, "-c", os.path.join(work, "nginx.conf")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    base = "http://127.0.0.1:%d/" % port
    try:
        for _ in range(100):
            try:
                ask(base)
                break
            except OSError:
                if nginx.poll() is not None:
                    print("nginx did not start:\n" + nginx.stdout.read())
                    return 1
                time.sleep(0.05)
        names = os.listdir(root)
        wasm = [n for n in names if n.endswith(".wasm")][0]
        status, headers, body = ask(base + wasm, **{"Accept-Encoding": "gzip, deflate, br"})
        check(status == 200 and headers.get("Content-Type") == "application/wasm" and
              headers.get("Content-Encoding") == "br" and "Accept-Encoding" in headers.get("Vary", "") and
              body == open(os.path.join(root, wasm + ".br"), "rb").read(),
              "the program goes as its brotli copy, application/wasm, varying by encoding (%s)" % headers)
        check("immutable" in headers.get("Cache-Control", "") and "max-age=31536000" in headers.get("Cache-Control", ""),
              "its hashed name is kept for a year (%s)" % headers.get("Cache-Control"))
        status, headers, body = ask(base + wasm, **{"Accept-Encoding": "gzip"})
        check(headers.get("Content-Encoding") == "gzip", "a browser without brotli gets the gzip copy")
        status, headers, body = ask(base, **{"Accept-Encoding": "br"})
        tag = headers.get("ETag") or ""
        check(status == 200 and headers.get("Cache-Control") == "no-cache" and tag,
              "the page is asked again each time and has a validator (%s)" % headers)
        status, _, body = ask(base, **{"Accept-Encoding": "br", "If-None-Match": tag})
        check(status == 304 and not body, "a repeat visit of the page moves no body (%d)" % status)
        for name, kind in (("sw.js", "text/javascript"), ("manifest.webmanifest", "application/manifest+json"),
                           ("favicon.ico", "image/x-icon")):
            status, headers, _ = ask(base + name)
            check(status == 200 and headers.get("Content-Type", "").startswith(kind) and
                  headers.get("Cache-Control") == "no-cache",
                  "%s is served as %s and asked again each time (%s)" % (name, kind, headers.get("Content-Type")))
        # Every answer says that its type is the one to take, errors too.
        for name in ("", wasm, "sw.js", "nothing.js", ".env", "sw.js.br"):
            status, headers, _ = ask(base + name)
            check(headers.get("X-Content-Type-Options") == "nosniff",
                  "/%s (%d) says nosniff (%s)" % (name, status, headers.get("X-Content-Type-Options")))
        # What lies beside the page is not served: hidden files, links (out of the folder or in
        # it), the compressed copies by their own names (any NAME.br or NAME.gz).
        copies = [n for n in names if n.endswith(".br") or n.endswith(".gz")]
        check(copies, "the page has compressed copies to ask for")
        for name in [".env", ".git/config", "sub/.hidden.js", "passwd.txt", "alias.js"] + copies:
            for encoding in ("", "gzip, br"):
                status, headers, body = ask(base + name, **{"Accept-Encoding": encoding})
                check(status in (403, 404) and b"SECRET" not in body,
                      "/%s (Accept-Encoding: %s) is not served (%d, %s)" % (name, encoding, status,
                                                                          headers.get("Content-Type")))
        status, headers, body = ask(base + "linked.js", **{"Accept-Encoding": "br"})
        check(b"SECRET" not in body and headers.get("Content-Encoding") != "br",
              "a compressed copy that is a link is not sent (%d, %r)" % (status, body[:20]))
    finally:
        nginx.terminate()
        nginx.wait(10)
        if failures:
            print(open(os.path.join(work, "error.log")).read()[-2000:])
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
