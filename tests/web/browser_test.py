#!/usr/bin/env python3
"""End-to-end test of the web service in a real browser (Chromium driven by Selenium).

Usage: browser_test.py TEST_SERVER OFFICE_BUILDER

Lays out a runtime folder with the small office of the web tests, starts the server of the test
build there (its captcha text comes from TESSERA_TEST_CAPTCHA), and at a phone size (390 x 844)
and a desk size: logs a reader in, opens the reader's items and a linked file, then logs staff in,
queries (the form keeps its choices), opens a linked file and returns a loan (its message shown
once); on every page nothing may overflow horizontally. A page served from a second port of the
loopback address (another origin of the same site, so the session cookie goes along) then tries
every data route and every state-changing page route with a staff member and with a voter logged
in: nothing changes and nothing is readable. At the phone size a reader of the zone in voting also
votes on its ballot (its short cells on one line each), and a second visit is refused. A name of
another site mapped to the loopback address (DNS rebinding) gets 421 on every route, and a page of
another origin cannot show the service in a frame.
Exits with 77 (skipped) only when Chromium, its driver or Selenium is not installed.
"""

import functools
import http.server
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
CAPTCHA = "AbCdEf"
PASSWORD = "Geheim-7"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    print("SKIP: chromium or chromium-driver is not installed")
    sys.exit(SKIP)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def browser(phone, extra=()):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--lang=zh-CN", "--no-first-run", *extra):
        options.add_argument(argument)
    if phone:
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/120.0 Mobile Safari/537.36"})
    else:
        options.add_argument("--window-size=1366,900")
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(60)
    return driver


class Check:
    def __init__(self, driver, base, size):
        self.driver = driver
        self.base = base
        self.size = size

    def fail(self, message):
        raise AssertionError(f"[{self.size}] {message} (page {self.driver.current_url})")

    def open(self, path):
        self.driver.get(self.base + path)
        self.fits()

    def fits(self):
        overflow = self.driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
        if overflow > 1:
            self.fail(f"page wider than the window by {overflow} px")

    def follow(self, element):
        """Clicks a button or link that loads a new page and waits until that page has loaded."""
        self.driver.execute_script("window.tesseraOldPage = true;")
        element.click()

        def loaded(driver):
            try:
                return driver.execute_script(
                    "return window.tesseraOldPage === undefined && document.readyState === 'complete';")
            except WebDriverException:
                return False  # between two documents

        WebDriverWait(self.driver, 30).until(loaded)
        self.fits()

    def alerts(self):
        return [a.text.strip() for a in self.driver.find_elements(By.CSS_SELECTOR, ".alert")]

    def expect_alert(self, text):
        found = self.alerts()
        if text not in found:
            self.fail(f"expected message {text!r}, found {found!r}")

    def login(self, name, password):
        self.open("/login")
        image = self.driver.find_element(By.ID, "captcha-image")
        if not self.driver.execute_script("return arguments[0].complete && arguments[0].naturalWidth == 150;", image):
            self.fail("captcha picture not shown")
        self.driver.find_element(By.ID, "username").send_keys(name)
        self.driver.find_element(By.ID, "password").send_keys(password)
        self.driver.find_element(By.ID, "captcha").send_keys(CAPTCHA.lower())
        self.follow(self.driver.find_element(By.CSS_SELECTOR, "button[type=submit]"))

    def open_link(self, href_end):
        links = [a for a in self.driver.find_elements(By.CSS_SELECTOR, "td a")
                 if (a.get_attribute("href") or "").endswith(href_end)]
        if not links:
            self.fail(f"no link to {href_end}")
        status = self.driver.execute_script(
            "return fetch(arguments[0]).then(r => r.text().then(t => r.status + ' ' +"
            " r.headers.get('content-type') + ' ' + t.slice(0, 8)));", links[0].get_attribute("href"))
        if status != "200 application/pdf %PDF-1.4":
            self.fail(f"linked file not served: {status}")
        before = set(self.driver.window_handles)
        links[0].click()
        deadline = time.time() + 10
        while time.time() < deadline and len(self.driver.window_handles) == len(before):
            time.sleep(0.1)
        opened = set(self.driver.window_handles) - before
        if not opened:
            self.fail("the link opened no page")
        main = self.driver.current_window_handle
        self.driver.switch_to.window(opened.pop())
        deadline = time.time() + 10
        while time.time() < deadline and not self.driver.current_url.endswith(href_end):
            time.sleep(0.1)
        if not self.driver.current_url.endswith(href_end):
            self.fail(f"the link opened {self.driver.current_url}")
        self.driver.close()
        self.driver.switch_to.window(main)


def loan_state(folder, item, reader):
    with sqlite3.connect(os.path.join(folder, "lib", "dagldb.db")) as db:
        return db.execute("select 状态, 归还管理员 from jieyue where 项目速查字段 = ? and 用户速查字段 = ?",
                          (item, reader)).fetchone()


def run(size, phone, base, folder, loan):
    driver = browser(phone)
    try:
        check = Check(driver, base, size)
        check.open("/login")
        width = driver.execute_script("return window.innerWidth;")
        if phone and width != 390:
            check.fail(f"page {width} px wide, not 390")

        # A reader: own items and a linked file.
        check.login("zhang", PASSWORD)
        check.expect_alert("读者[zhang]登录成功")
        check.follow(driver.find_element(By.CSS_SELECTOR, "a.btn[href='/readeritem']"))
        rows = driver.find_elements(By.CSS_SELECTOR, "tbody tr")
        if len(rows) != 3:
            check.fail(f"reader sees {len(rows)} items, not 3")
        check.open_link("static/files/a.pdf")
        check.open("/logout")
        check.expect_alert("您已成功登出")

        # Staff: query, a linked file, a return.
        check.login("guanli", PASSWORD)
        if not driver.current_url.endswith("/query"):
            check.fail("staff not sent to the query page")
        check.expect_alert("用户[guanli]登录成功")
        Select(driver.find_element(By.ID, "ziduan")).select_by_value("题名")
        Select(driver.find_element(By.ID, "search_type")).select_by_value("模糊")
        driver.find_element(By.ID, "jsci").send_keys("年度 工作")
        driver.find_element(By.ID, "shownum").clear()
        driver.find_element(By.ID, "shownum").send_keys("0")
        check.follow(driver.find_element(By.CSS_SELECTOR, "form[action='/query'] button"))
        rows = driver.find_elements(By.CSS_SELECTOR, "tbody tr")
        if len(rows) != 8:
            check.fail(f"query found {len(rows)} items, not 8")
        kept = (Select(driver.find_element(By.ID, "ziduan")).first_selected_option.get_attribute("value"),
                Select(driver.find_element(By.ID, "search_type")).first_selected_option.get_attribute("value"),
                driver.find_element(By.ID, "jsci").get_attribute("value"),
                driver.find_element(By.ID, "shownum").get_attribute("value"))
        if kept != ("题名", "模糊", "年度 工作", "0"):
            check.fail(f"the search form forgot its choices: {kept!r}")
        check.open_link("static/files/a.pdf")

        item, reader = loan
        check.open("/guihuan")
        driver.find_element(By.ID, "itemjsci").send_keys(item)
        check.follow(driver.find_element(By.CSS_SELECTOR, "form[action='/guihuan'] button"))
        if item == "WS-002":
            # Two open loans of that item: return one of them by its link.
            check.expect_alert("查到2条记录。")
            with sqlite3.connect(os.path.join(folder, "lib", "dagldb.db")) as db:
                (loan_id,) = db.execute("select id from jieyue where 项目速查字段 = ? and 用户速查字段 = ?",
                                        (item, reader)).fetchone()
            check.follow(driver.find_element(By.CSS_SELECTOR, f"a[href^='/gh/{loan_id}?form_token=']"))
        shown = [text for text in check.alerts() if text.startswith(f"已归还:[{item}]")]
        if len(shown) != 1:
            check.fail(f"the return message is shown {len(shown)} times: {check.alerts()!r}")
        state = loan_state(folder, item, reader)
        if state != ("0", "guanli"):
            check.fail(f"loan not closed for the desk: {state!r}")
        check.open("/logout")
    finally:
        driver.quit()


def vote_run(base, folder):
    """A reader votes from a phone: one answer per row, a tick, a recommended name and the voter's
    name (required in this zone); the rows are recorded once and a second visit is refused."""
    driver = browser(True)
    try:
        check = Check(driver, base, "phone 390x844, vote")
        check.login("toupiao", PASSWORD)
        check.expect_alert("读者[toupiao]登录成功")
        check.follow(driver.find_element(By.CSS_SELECTOR, "a.btn[href='/vote']"))
        check.expect_alert("欢迎您参加[一区]的投票活动！")
        rows = driver.find_elements(By.CSS_SELECTOR, "table.ballot tbody tr")
        if len(rows) != 3:
            check.fail(f"ballot shows {len(rows)} rows, not 3")
        # Short cells (iid, vid, numbers, names, headings) keep to one line on a phone.
        broken = driver.execute_script("""
            const broken = [];
            for (const cell of document.querySelectorAll('table.ballot th, table.ballot td')) {
                const text = cell.textContent.trim();
                if (!text || text.length > 4 || cell.querySelector('input, textarea')) continue;
                const range = document.createRange();
                range.selectNodeContents(cell);
                const lines = new Set(Array.from(range.getClientRects()).map(r => Math.round(r.top)));
                if (lines.size > 1) broken.push(text);
            }
            return broken;""")
        if broken:
            check.fail(f"ballot cells broken over lines: {broken!r}")
        # Every row starts on its last choice; the first row is changed to 同意.
        for row in rows:
            radios = row.find_elements(By.CSS_SELECTOR, "input[type=radio]")
            if [r.get_attribute("value") for r in radios] != ["同意", "反对", "弃权"]:
                check.fail("a row lacks its three choices")
            if not radios[-1].is_selected():
                check.fail("a row does not start on its last choice")
        first = rows[0]
        # The ballot may be wider than a phone: it scrolls in its own box, the page does not.
        driver.execute_script("arguments[0].scrollIntoView({inline: 'center'});",
                              first.find_elements(By.CSS_SELECTOR, "input[type=radio]")[0])
        first.find_elements(By.CSS_SELECTOR, "input[type=radio]")[0].click()
        tick = rows[1].find_element(By.CSS_SELECTOR, "input[type=checkbox]")
        driver.execute_script("arguments[0].scrollIntoView({inline: 'center'});", tick)
        tick.click()
        recommended = first.find_elements(By.CSS_SELECTOR, "textarea")[0]
        driver.execute_script("arguments[0].scrollIntoView({inline: 'center'});", recommended)
        recommended.send_keys("赵六")
        # The name is required: the browser keeps the form until it is given.
        submit = driver.find_element(By.ID, "vote-submit")
        name = driver.find_element(By.ID, "votername")
        if name.get_attribute("required") is None:
            check.fail("the voter name is not required")
        name.send_keys("投票人甲")
        check.fits()
        check.follow(submit)
        check.expect_alert("您已投票成功，感谢您的参与！")
        if driver.find_elements(By.ID, "vote-submit"):
            check.fail("a submit button after the vote")
        with sqlite3.connect(os.path.join(folder, "lib", "dagldb.db")) as db:
            results = db.execute("select 投票人, A4, A5, A6, A7, A8 from votejieguo order by iid").fetchall()
            voters = db.execute("select 选区, 标题, 投票人 from voteuser").fetchall()
        expected = [("投票人甲", "1", "0", "0", "0", "赵六"), ("投票人甲", "0", "0", "1", "1", ""),
                    ("投票人甲", "0", "0", "1", "0", "")]
        if results != expected:
            check.fail(f"result rows {results!r}, not {expected!r}")
        if voters != [("一区", "民主测评", "投票人甲")]:
            check.fail(f"voter rows {voters!r}")
        check.open("/vote")
        check.expect_alert("不能再次投票。请咨询相关管理人员。")
        if "您已对[一区]的下列选票进行过投票，不能再次投票。" not in driver.page_source:
            check.fail("the second visit does not list the ballot voted on")
        if driver.find_elements(By.ID, "vote-submit"):
            check.fail("a submit button on the second visit")
        check.open("/logout")
        print("voted once from a phone, the second visit refused")
    finally:
        driver.quit()


ATTACK_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>another site</title></head>
<body>
<pre id="result"></pre>
<a id="gh" href="%(base)s/gh/%(loan)s">a link to a return</a>
<script>
const base = %(base_js)s;
const results = {};
const statement = sql => JSON.stringify({selStr: sql, selParams: [], colNumFile: []});
const close = "update jieyue set 状态 = '0' where 状态 = '1'";
const insert = "insert into jieyue (项目速查字段, 状态) values ('FOREIGN', '1')";
// The data routes need no session: asked without cookies, as an earlier service answered any page;
// the page routes with the logged-in session's cookie.
async function read(name, path, init) {
    const page = path.startsWith("/gh/") || ["/guihuan", "/change_password", "/vote"].includes(path);
    try {
        const answer = await fetch(base + path, Object.assign({credentials: page ? "include" : "omit"}, init || {}));
        results[name] = answer.type === "opaque" ? "opaque" : "read " + answer.status + " " + (await answer.text()).slice(0, 60);
    } catch (e) {
        results[name] = "blocked";
    }
}
function json(body) { return {method: "POST", headers: {"Content-Type": "application/json"}, body: body}; }
function text(body) { return {method: "POST", headers: {"Content-Type": "text/plain"}, body: body}; }
function blind(body) { return {method: "POST", mode: "no-cors", headers: {"Content-Type": "text/plain"}, body: body}; }
function inFrame(name, load) {
    return new Promise(resolve => {
        const frame = document.createElement("iframe");
        frame.name = name;
        document.body.appendChild(frame);
        let done = false;
        const finish = () => { if (!done) { done = true; results[name] = "sent"; resolve(); } };
        frame.onload = finish;
        setTimeout(finish, 15000);
        load(frame);
    });
}
function post(name, path, fields, type) {
    return inFrame(name, frame => {
        const form = document.createElement("form");
        form.method = "post";
        form.action = base + path;
        form.target = frame.name;
        if (type) form.enctype = type;
        for (const [key, value] of Object.entries(fields)) {
            const input = document.createElement("input");
            input.type = "hidden";
            input.name = key;
            input.value = value;
            form.appendChild(input);
        }
        document.body.appendChild(form);
        form.submit();
    });
}
(async () => {
    await read("xinxi", "/xinxi");
    await read("loadzhiweis", "/loadzhiweis");
    await read("selectusers", "/selectusers", {method: "POST", body: new URLSearchParams({uname: ""})});
    await read("select2", "/select2", json(statement("select 用户名, 身份证 from users")));
    await read("select2 as text", "/select2", text(statement("select 用户名, 身份证 from users")));
    await read("selecttop2", "/selecttop2", json(statement("select 身份证 from users")));
    await read("selectisexit2", "/selectisexit2", json(statement("select * from users")));
    await read("update2", "/update2", json(statement(close)));
    await read("update2 as text", "/update2", text(statement(close)));
    await read("update2 blind", "/update2", blind(statement(close)));
    await read("insert2", "/insert2", json(statement(insert)));
    await read("insert2 blind", "/insert2", blind(statement(insert)));
    await read("return page", "/guihuan");
    await read("password page", "/change_password");
    await read("vote page", "/vote");
    await read("return by link", "/gh/%(loan)s");
    await post("password form", "/change_password",
               {old_password: %(password)s, new_password: "taken", confirm_password: "taken"});
    await post("return form", "/guihuan", {itemjsci: %(item)s, readerjsci: %(reader)s});
    await post("vote form", "/vote", {votername: "foreign"});
    await post("update2 form", "/update2", {['{"selStr": "' + close + '", "selParams": [], "x": "']: '"}'}, "text/plain");
    await post("insert2 form", "/insert2", {['{"selStr": "' + insert + '", "selParams": [], "x": "']: '"}'}, "text/plain");
    await post("selectusers form", "/selectusers", {uname: ""});
    await inFrame("return link in a frame", frame => { frame.src = base + "/gh/%(loan)s"; });
    document.getElementById("result").textContent = JSON.stringify(results);
    document.title = "done";
})();
</script>
</body></html>
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def foreign_site(folder):
    """Serves folder on another port of the loopback address; returns the server and its address."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def foreign_run(base, folder):
    """A page of another origin acts while staff, then a voter, are logged in: nothing changes,
    nothing is read, and a link to a return closes nothing."""
    item, reader = "WS-002", "zhang"
    with sqlite3.connect(os.path.join(folder, "lib", "dagldb.db")) as db:
        (loan_id,) = db.execute("select id from jieyue where 项目速查字段 = ? and 用户速查字段 = ? and 状态 = '1'",
                                (item, reader)).fetchone()
    site_folder = tempfile.mkdtemp(prefix="tessera-foreign-")
    with open(os.path.join(site_folder, "attack.html"), "w", encoding="utf-8") as page:
        page.write(ATTACK_PAGE % {"base": base, "base_js": json.dumps(base), "loan": loan_id,
                                  "password": json.dumps(PASSWORD), "item": json.dumps(item),
                                  "reader": json.dumps(reader)})
    site, site_base = foreign_site(site_folder)

    def snapshot():
        with sqlite3.connect(os.path.join(folder, "lib", "dagldb.db")) as db:
            return (db.execute("select id, 状态, 归还管理员 from jieyue order by id").fetchall(),
                    db.execute("select 用户名, 密码 from users order by id").fetchall(),
                    db.execute("select count(*) from votejieguo").fetchone(),
                    db.execute("select count(*) from voteuser").fetchone())

    driver = browser(False)
    try:
        check = Check(driver, base, "another origin")
        for name, first_page in (("guanli", "/guihuan"), ("toupiao", "/vote")):
            check.login(name, PASSWORD)
            check.open(first_page)
            before = snapshot()
            driver.get(site_base + "/attack.html")
            WebDriverWait(driver, 120).until(lambda d: d.title == "done")
            results = json.loads(driver.find_element(By.ID, "result").text)
            readable = {k: v for k, v in results.items() if v not in ("blocked", "opaque", "sent")}
            if readable:
                check.fail(f"another origin read answers: {readable!r}")
            if len(results) != 23:
                check.fail(f"not every attempt ran: {sorted(results)!r}")
            # The link itself, followed at the top: the return page, with nothing returned.
            check.follow(driver.find_element(By.ID, "gh"))
            check.expect_alert("归还链接已失效，请在归还页面重新查询后归还。")
            after = snapshot()
            if after != before:
                check.fail(f"another origin changed data as {name}")
            if loan_state(folder, item, reader) != ("1", None):
                check.fail("another origin closed a loan")
            check.open("/logout")
        print("a page of another origin changed nothing and read nothing")
    finally:
        driver.quit()
        site.shutdown()
        shutil.rmtree(site_folder, ignore_errors=True)


FRAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>frames</title></head><body>
<iframe id="own" src="own.html" width="400" height="300"></iframe>
<iframe id="service" src="%(base)s/login" width="400" height="300"></iframe>
</body></html>
"""

OWN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><input id="username"></body></html>
"""

REBOUND_READS = """
const done = arguments[arguments.length - 1];
Promise.all(["/xinxi", "/loadzhiweis", "/test", "/login"].map(path =>
    fetch(path).then(answer => answer.text().then(text => [path, answer.status, text]),
                     error => [path, 0, String(error)])))
    .then(done);
"""


def rebinding_run(base, port):
    """A page of another site whose name now resolves to the server (DNS rebinding) reads nothing,
    and a page of another origin cannot show the service in a frame."""
    site_folder = tempfile.mkdtemp(prefix="tessera-framing-")
    with open(os.path.join(site_folder, "frames.html"), "w", encoding="utf-8") as page:
        page.write(FRAME_PAGE % {"base": base})
    with open(os.path.join(site_folder, "own.html"), "w", encoding="utf-8") as page:
        page.write(OWN_PAGE)
    site, site_base = foreign_site(site_folder)
    driver = browser(False, ("--host-resolver-rules=MAP evil.example 127.0.0.1",
                             "--disable-features=HttpsUpgrades"))
    try:
        check = Check(driver, f"http://evil.example:{port}", "rebinding")
        driver.get(check.base + "/test")
        if "此服务不接受该主机名的请求" not in driver.find_element(By.TAG_NAME, "body").text:
            check.fail("a page under another name was answered")
        # The rebound page's own scripts, of the same origin as far as the browser knows.
        for path, status, text in driver.execute_async_script(REBOUND_READS):
            if status != 421 or "此服务不接受该主机名的请求" not in text:
                check.fail(f"{path} answered a rebound page: {status} {text[:200]!r}")
        # The same browser under the server's address is served.
        driver.get(base + "/login")
        if not driver.find_elements(By.ID, "username"):
            check.fail("the login page is not served under the server's address")

        check = Check(driver, site_base, "framing")
        driver.get(site_base + "/frames.html")
        WebDriverWait(driver, 30).until(
            lambda d: d.execute_script("return document.readyState === 'complete';"))
        found = {}
        for frame in ("own", "service"):
            driver.switch_to.frame(frame)
            found[frame] = bool(driver.find_elements(By.ID, "username"))
            driver.switch_to.default_content()
        if found != {"own": True, "service": False}:
            check.fail(f"frames showing a form: {found!r}")
        print("a rebound name is refused and no page of the service shows in a frame")
    finally:
        driver.quit()
        site.shutdown()
        shutil.rmtree(site_folder, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    server_program, office_builder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="tessera-browser-")
    port = free_port()
    subprocess.run([office_builder, folder, str(port)], check=True)
    environment = dict(os.environ, TESSERA_TEST_CAPTCHA=CAPTCHA, QT_QPA_PLATFORM="offscreen")
    environment.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    log = open(os.path.join(folder, "server.log"), "w")
    server = subprocess.Popen([server_program, "--serve"], cwd=folder, env=environment, stdout=log,
                              stderr=subprocess.STDOUT)
    base = f"http://127.0.0.1:{port}"
    try:
        deadline = time.time() + 60
        while True:
            try:
                urllib.request.urlopen(base + "/hello_world", timeout=2).read()
                break
            except OSError:
                if server.poll() is not None or time.time() > deadline:
                    raise AssertionError("the server did not start")
                time.sleep(0.2)
        run("phone 390x844", True, base, folder, ("WS-001", "zhang"))
        run("desk 1366x900", False, base, folder, ("WS-002", "noscope"))
        foreign_run(base, folder)
        rebinding_run(base, port)
        vote_run(base, folder)
        print("browser test passed at both sizes")
        return 0
    except Exception:
        log.flush()
        with open(os.path.join(folder, "server.log")) as output:
            sys.stderr.write("server output:\n" + output.read())
        raise
    finally:
        server.terminate()
        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
        log.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
