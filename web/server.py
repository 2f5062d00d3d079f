#!/usr/bin/python3
"""The web server of scripts/web: one program per browser connection, in a terminal of the page.

Each WebSocket connection gets a process of its own, started from the command line given to
this server (never from anything the browser sends), in a pty of 80x25 with
TERM=xterm-256color; the browser's keys go to it and its output to the page's xterm.js. When
the program ends, the connection closes: there is no shell behind it. The page and the
xterm.js files (web/node_modules, installed by scripts/install) are the only other things
served.

Listening on any address other than the loopback needs a token: given by PC_WEB_TOKEN, or
generated and printed at start. The page asks for it and sends it as a WebSocket subprotocol
("token.<token>"), so it is never part of a URL (and of no access log line); a connection
without the right one is refused before any program starts.

  server.py [--host ADDR] [--port N] -- COMMAND [ARGUMENTS...]
"""
import argparse
import hmac
import ipaddress
import logging
import os
import secrets
import signal
import sys

import tornado.escape
import tornado.ioloop
import tornado.web
from terminado import TermSocket, UniqueTermManager

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS = 25, 80
PROTOCOL = "pcweb"


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class Terminals(UniqueTermManager):
    """A new process per connection, in a pty of the PC's screen size from the start."""

    def new_terminal(self, **kwargs):
        term = super().new_terminal(**kwargs)
        term.ptyproc.setwinsize(ROWS, COLS)
        return term


class ProgramSocket(TermSocket):
    token = None  # None: no token needed (loopback)

    def offered(self):
        header = self.request.headers.get("Sec-WebSocket-Protocol", "")
        return [p.strip() for p in header.split(",") if p.strip()]

    def authorised(self):
        if self.token is None:
            return True
        given = [p[len("token."):] for p in self.offered() if p.startswith("token.")]
        return len(given) == 1 and hmac.compare_digest(given[0].encode(), self.token.encode())

    async def get(self, *args, **kwargs):
        if not self.authorised():
            self.set_status(403)
            self.finish("wrong or missing token")
            return
        return await super().get(*args, **kwargs)

    def select_subprotocol(self, subprotocols):
        return PROTOCOL if PROTOCOL in subprotocols else None

    def on_message(self, message):
        # the screen stays 80x25 whatever size the page reports
        if isinstance(message, str) and message.startswith('["set_size"'):
            return None
        return super().on_message(message)


class Page(tornado.web.RequestHandler):
    def initialize(self, needs_token, title):
        self.needs_token = needs_token
        self.title = title

    def get(self):
        with open(os.path.join(HERE, "index.html"), encoding="utf-8") as f:
            page = f.read()
        page = page.replace("{{NEEDS_TOKEN}}", "true" if self.needs_token else "false")
        page = page.replace("{{TITLE}}", tornado.escape.xhtml_escape(self.title))
        self.set_header("Content-Type", "text/html; charset=utf-8")
        self.set_header("Cache-Control", "no-store")
        self.write(page)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=8022)
    ap.add_argument("--title", default="")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    command = a.command[1:] if a.command[:1] == ["--"] else a.command
    if not command:
        ap.error("the program to serve is missing")
    modules = os.path.join(HERE, "node_modules", "@xterm")
    if not os.path.isdir(modules):
        sys.exit("web/node_modules is missing: scripts/install installs xterm.js (npm ci in web/)")

    token = os.environ.pop("PC_WEB_TOKEN", "") or None
    if token is None and not is_loopback(a.host):
        token = secrets.token_urlsafe(18)
        print("scripts/web: the token for this server (the page asks for it): " + token, flush=True)
    ProgramSocket.token = token

    env = {k: v for k, v in os.environ.items() if not k.startswith("PC_WEB_")}
    # tornado's origin check stands: only the page of this server opens a connection
    terminals = Terminals(shell_command=command, max_terminals=32)
    terminals.make_term_env = lambda **kw: dict(env, TERM="xterm-256color", COLORTERM="truecolor",
                                               LANG=env.get("LANG", "C.UTF-8") or "C.UTF-8")
    app = tornado.web.Application([
        (r"/", Page, {"needs_token": token is not None, "title": a.title or os.path.basename(command[-1])}),
        (r"/websocket", ProgramSocket, {"term_manager": terminals}),
        (r"/xterm/(.*)", tornado.web.StaticFileHandler, {"path": modules}),
    ], websocket_ping_interval=30)
    logging.basicConfig(level=logging.WARNING)
    server = app.listen(a.port, a.host)
    port = a.port or next(iter(server._sockets.values())).getsockname()[1]
    print("scripts/web: serving %s on http://%s:%d/" % (" ".join(command), a.host, port), flush=True)

    loop = tornado.ioloop.IOLoop.current()

    def stop(*_):
        loop.add_callback_from_signal(loop.stop)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        loop.start()
    finally:
        for term in list(terminals.ptys_by_fd.values()):
            term.killpg(signal.SIGHUP)


if __name__ == "__main__":
    main()
