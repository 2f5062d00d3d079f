#!/usr/bin/python3
"""The programs in a real browser: web/server.py serving the built programs, the page driven in
headless Chromium through selenium, the screen read from the page's terminal buffer.

  browser_test.py BIN_DIR SOURCE_DIR [TEST...]

Exits 77 (skipped) with a notice when Chromium, its driver, selenium or the page's npm packages
are missing.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BIN, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
SERVER = os.path.join(SOURCE, "web", "server.py")
CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"


def missing():
    if not os.path.exists(CHROMIUM) or not os.path.exists(DRIVER):
        return "Chromium or chromium-driver is not installed"
    if not os.path.isdir(os.path.join(SOURCE, "web", "node_modules", "@xterm", "addon-image")):
        return "web/node_modules is missing (scripts/install installs it)"
    try:
        import selenium  # noqa: F401
        import terminado  # noqa: F401
    except ImportError as e:
        return "python3-selenium or python3-terminado is missing (%s)" % e
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """web/server.py serving `command` from `cwd`."""

    def __init__(self, command, cwd, token=None):
        self.port = free_port()
        env = dict(os.environ, LANG="C.UTF-8")
        for k in ("PC_SCRIPT", "PC_DUMP", "PC_FRONTEND"):
            env.pop(k, None)
        if token:
            env["PC_WEB_TOKEN"] = token
        env["TAVO_HOME"] = BIN
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", str(self.port), "--"] + command,
                                     cwd=cwd, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server did not start: " + self.output())

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(10)
        self.log.close()


class Browser:
    def __init__(self, url):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="chromium-")
        o = webdriver.ChromeOptions()
        o.binary_location = CHROMIUM
        for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--user-data-dir=" + self.profile, "--window-size=1200,900"):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=o)
        self.driver.get(url)

    def rows(self):
        return self.driver.execute_script(
            "const b = window.term.buffer.active; const r = [];"
            "for (let i = 0; i < 25; i++) { const l = b.getLine(b.viewportY + i); r.push(l ? l.translateToString(true) : ''); }"
            "return r;")

    def wait_for(self, text, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            rows = self.rows()
            if any(text in r for r in rows):
                return rows
            time.sleep(0.05)
        raise AssertionError("the screen never showed %r:\n%s" % (text, "\n".join(self.rows())))

    def keys(self, *keys):
        area = self.driver.find_element("css selector", ".xterm-helper-textarea")
        for k in keys:
            area.send_keys(k)
            time.sleep(0.15)

    def status(self):
        return self.driver.find_element("id", "status").text

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def demo_copy(name):
    d = tempfile.mkdtemp(prefix="web-" + name + "-")
    shutil.copytree(os.path.join(SOURCE, "demo", name), d, dirs_exist_ok=True)
    return d


class WebTest(unittest.TestCase):
    def serve(self, command, cwd, token=None):
        s = Server(command, cwd, token)
        self.addCleanup(s.stop)
        return s

    def browser(self, server):
        b = Browser(server.url())
        self.addCleanup(b.close)
        return b

    def test_tavo_main_menu_and_browse_screen_in_two_sessions(self):
        # two colleagues at once on one data folder, each with a process of their own: both
        # reach a browse screen (of two projects: a project open in one program is taken)
        work = demo_copy("tavo")
        self.addCleanup(shutil.rmtree, work, True)
        server = self.serve([os.path.join(BIN, "tavo")], work)
        sessions = [(self.browser(server), 0, "Население", "1/     14"), (self.browser(server), 2, "Наименование товара", "1/     12")]
        from selenium.webdriver.common.keys import Keys
        for b, _, _, _ in sessions:
            rows = b.wait_for("ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ")
            self.assertIn("Т А В О", rows[3])
            self.assertIn("ЗАКОНЧИТЬ РАБОТУ", rows[14])
        for b, downs, _, _ in sessions:
            b.keys(Keys.ENTER)
            b.wait_for("clients.prj")
            time.sleep(0.5)
            b.keys(*([Keys.ARROW_DOWN] * downs + [Keys.ENTER]))
        for b, _, caption, count in sessions:
            rows = b.wait_for("F7Поиск")
            self.assertIn(caption, rows[1])
            self.assertIn(count, rows[22])

    def test_cyrillic_typed_into_a_vaskorn_card_is_saved(self):
        work = demo_copy("vaskorn")
        self.addCleanup(shutil.rmtree, work, True)
        server = self.serve([os.path.join(BIN, "vaskorn")], work)
        b = self.browser(server)
        from selenium.webdriver.common.keys import Keys
        b.wait_for("В А С К О Р Н")
        b.keys(Keys.ENTER)
        b.wait_for("Картотека")
        b.keys(Keys.ENTER)
        b.wait_for("Новая карточка")
        b.keys(Keys.ENTER)
        b.wait_for("F2 - запись")
        name = "ООО Проверка новичка"
        b.keys(name)
        b.wait_for(name)
        b.keys(Keys.F2)
        end = time.monotonic() + 20
        stored = b""
        while name.encode("cp866") not in stored and time.monotonic() < end:
            time.sleep(0.1)
            try:
                with open(os.path.join(work, "BASE", "VBASE.DTB"), "rb") as f:
                    stored = f.read()
            except OSError:
                pass
        self.assertIn(name.encode("cp866"), stored)

    def test_keys_reach_the_program_and_the_kept_keys_have_buttons(self):
        server = self.serve([os.path.join(BIN, "pckeys")], tempfile.gettempdir())
        b = self.browser(server)
        b.wait_for("Esc Esc: quit")
        from selenium.webdriver.common.keys import Keys
        typed = [(Keys.F1, "3B00"), (Keys.F12, "8600"), (Keys.SHIFT + Keys.F5, "5800"),
                 (Keys.CONTROL + Keys.F9, "6600"), (Keys.ALT + Keys.F2, "6900"), (Keys.HOME, "4700"),
                 (Keys.CONTROL + Keys.ARROW_LEFT, "7300"), ("ж", "27A6")]
        count = 0
        for k, code in typed:
            b.keys(k)
            count += 1
            rows = b.wait_for("Keys: %d" % count)
            self.assertEqual(rows[2][14:18], code, k)
        buttons = [("Alt-F4", "6B00"), ("Ctrl-F4", "6100"), ("Ctrl-W", "1117"), ("Ctrl-N", "310E"),
                   ("Ctrl-T", "1414"), ("Ctrl-Tab", "9400"), ("Ctrl-PgUp", "8400"), ("Ctrl-PgDn", "7600"),
                   ("Ctrl-Insert", "9200"), ("Shift-Insert", "5200")]
        for label, code in buttons:
            b.driver.find_element("xpath", "//button[text()='%s']" % label).click()
            count += 1
            rows = b.wait_for("Keys: %d" % count)
            self.assertEqual(rows[2][14:18], code, label)

    def test_a_paste_arrives_whole(self):
        # the page's paste is a bracketed paste: 200 characters (and the escape bytes in them,
        # as text) arrive as 200 keys, none lost to the 15-key buffer
        server = self.serve([os.path.join(BIN, "pckeys")], tempfile.gettempdir())
        b = self.browser(server)
        b.wait_for("Esc Esc: quit")
        text = "".join(chr(ord("a") + i % 26) for i in range(198)) + "Жz"
        b.driver.execute_script("window.term.paste(arguments[0]);", text)
        rows = b.wait_for("Keys: 200")
        self.assertEqual(rows[2][14:18], "2C7A")
        self.assertEqual(rows[4][14:23], "2C7A 2786")  # z, then Ж before it

    def test_a_chart_is_a_sixel_image_inside_the_terminal(self):
        # the program learns from the page that it draws sixels (device attributes) and the
        # pixels of its cells (CSI 16 t): the picture covers the text screen and no more
        server = self.serve([os.path.join(BIN, "gfxdemo")], tempfile.gettempdir())
        b = self.browser(server)
        b.wait_for("Enter - график")
        from selenium.webdriver.common.keys import Keys
        b.keys(Keys.ENTER)
        probe = ("const c = window.images.getImageAtBufferCell(0, 0);"
                 "const s = document.querySelector('.xterm-screen').getBoundingClientRect();"
                 "return c ? [c.width, c.height, s.width, s.height, !!window.images.getImageAtBufferCell(79, 23)] : null;")
        end = time.monotonic() + 20
        got = None
        while got is None and time.monotonic() < end:
            got = b.driver.execute_script(probe)
            time.sleep(0.1)
        self.assertIsNotNone(got, "no image on the screen:\n" + "\n".join(b.rows()))
        width, height, screen_w, screen_h, to_the_corner = got
        self.assertLessEqual(width, screen_w)
        self.assertLessEqual(height, screen_h)
        self.assertGreaterEqual(width, screen_w * 0.95)  # the screen's width, not a part of it
        self.assertGreaterEqual(height, screen_h * 0.9)  # all rows but the last
        self.assertTrue(to_the_corner)

    def test_a_wrong_token_is_refused(self):
        server = self.serve([os.path.join(BIN, "pckeys")], tempfile.gettempdir(), token="right-token")
        b = self.browser(server)
        b.driver.find_element("id", "token").send_keys("wrong-token\n")
        end = time.monotonic() + 10
        while "refused" not in b.status() and time.monotonic() < end:
            time.sleep(0.05)
        self.assertIn("refused", b.status())
        self.assertFalse(any("Esc Esc: quit" in r for r in b.rows()))
        b.driver.find_element("id", "token").clear()
        b.driver.find_element("id", "token").send_keys("right-token\n")
        b.wait_for("Esc Esc: quit")


if __name__ == "__main__":
    why = missing()
    if why:
        print("skipped: " + why)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
