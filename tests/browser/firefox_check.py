#!/usr/bin/python3
"""Starts the real Firefox ESR headless with the extension and reports how it started.

  firefox_check.py <extension folder> <work folder> <result.json> [<home> <page>...]

The extension is packed into a profile of its own (unsigned extensions allowed), Firefox
runs headless with HOME in the work folder (or the home given, where the native host's
manifest lies) and Marionette on a free loopback port; a script in the browser's own
context then reads whether the extension is running, the errors its pages raised, and
the context-menu entries it made. The result:
  {"running": bool, "errors": [text...], "menus": [id...], "warnings": [text...], "stored": [...]}

Each page given (an HTML file) is then served on loopback, opened in the tab and stored
as a user stores it: a right click on the page, "Store page in Kelmir..." of the context
menu, the sidebar's store form with the format "Web Page (*.htm)", its Store button.
"stored" holds for each page its address and the sidebar's message line afterwards
(or the error of a step that did not come).

A "page" given as "list:TITLE" instead opens the sidebar from the browser's own sidebar
switcher, clicks the folder of that title in its tree and waits until its listing is
complete; "listed" then holds the folder's item count, the first and last titles and
the message line.
"""
import functools
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time
import zipfile

EXTENSION_ID = "vyxbandobj@kelmir.example"
PREFS = {
    "xpinstall.signatures.required": False,
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.proxy.type": 0,
    # Extension pages in the browser's own process, so that the sidebar's form can be
    # worked from the browser's context.
    "extensions.webextensions.remote": False,
}
PROBE = """
const done = arguments[arguments.length - 1];
(async () => {
  const {ExtensionParent} = ChromeUtils.importESModule("resource://gre/modules/ExtensionParent.sys.mjs");
  const {ExtensionMenus} = ChromeUtils.importESModule("resource://gre/modules/ExtensionMenus.sys.mjs");
  // The background page has had its start when its menus exist or an error came.
  for (let i = 0; i < 100; ++i) {
    const ext = ExtensionParent.GlobalManager.getExtension("%s");
    const errors = Services.console.getMessageArray()
        .filter((m) => m instanceof Ci.nsIScriptError && m.sourceName.startsWith("moz-extension://"))
        .map((m) => m.errorMessage + " (" + m.sourceName + ":" + m.lineNumber + ")");
    const menus = ext ? [...(ExtensionMenus.getMenus(ext) || new Map()).keys()] : [];
    // What Firefox said of the manifest when it loaded it (keys it does not take).
    const warnings = ext && ext.warnings ? [...ext.warnings] : [];
    if (errors.length || menus.length >= 2 || i === 99) return {running: !!ext, errors, menus, warnings};
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})().then(done, (e) => done({running: false, errors: [String(e)], menus: []}));
""" % EXTENSION_ID

# Stores the page the tab shows through the page's context menu and the sidebar's form.
STORE = """
const [label, format, done] = arguments;
(async () => {
  const win = Services.wm.getMostRecentWindow("navigator:browser");
  const wait = async (what, test) => {
    for (let i = 0; i < 150; ++i) {
      const value = test();
      if (value) return value;
      await new Promise((resolve) => win.setTimeout(resolve, 100));
    }
    throw new Error("waited in vain for " + what);
  };
  const menu = win.document.getElementById("contentAreaContextMenu");
  await wait("the page's context menu", () => menu.state === "open");
  const item = await wait("the menu entry", () => [...menu.querySelectorAll("menuitem")].find((m) => m.label === label));
  menu.activateItem(item);
  const panel = () => {
    const sidebar = win.document.getElementById("sidebar");
    const inner = sidebar && sidebar.contentDocument && sidebar.contentDocument.getElementById("webext-panels-browser");
    return inner && inner.contentDocument && inner.contentDocument.getElementById("page") ? inner.contentDocument : null;
  };
  const doc = await wait("the sidebar", panel);
  const $ = (id) => doc.getElementById(id);
  await wait("the store form", () => !$("page").hidden && !$("ok").disabled);
  const url = $("url").value;
  $("format").value = String(format);
  $("format").dispatchEvent(new doc.defaultView.Event("change", {bubbles: true}));
  $("ok").click();
  // The form closes once the host stored the page, and stays with the reason when not.
  await wait("the stored page", () => $("message").textContent || $("page").hidden);
  return {url, message: $("message").textContent};
})().then(done, (e) => {
  // With the browser's last errors, which tell why.
  const errors = Services.console.getMessageArray().filter((m) => m instanceof Ci.nsIScriptError)
      .slice(-5).map((m) => m.errorMessage + " (" + m.sourceName + ")");
  done({error: String(e), errors});
});
"""


# Opens the sidebar, clicks the folder of the title in the tree, and counts its items
# once their number stays the same for a second.
LIST = """
const [sidebarId, title, done] = arguments;
(async () => {
  const win = Services.wm.getMostRecentWindow("navigator:browser");
  const wait = async (what, test, tries = 300) => {
    for (let i = 0; i < tries; ++i) {
      const value = test();
      if (value) return value;
      await new Promise((resolve) => win.setTimeout(resolve, 100));
    }
    throw new Error("waited in vain for " + what);
  };
  (win.SidebarController || win.SidebarUI).show(sidebarId);
  const panel = () => {
    const sidebar = win.document.getElementById("sidebar");
    const inner = sidebar && sidebar.contentDocument && sidebar.contentDocument.getElementById("webext-panels-browser");
    return inner && inner.contentDocument && inner.contentDocument.getElementById("tree") ? inner.contentDocument : null;
  };
  const doc = await wait("the sidebar", panel);
  const folder = await wait("the folder in the tree", () => [...doc.querySelectorAll("#tree > li.folder")]
      .find((li) => li.firstChild.textContent.endsWith(title)));
  folder.firstChild.click();
  const items = () => folder.querySelectorAll(":scope > ul > li");
  let last = -1, steady = 0;
  await wait("the whole listing", () => {
    const n = items().length;
    steady = n > 0 && n === last ? steady + 1 : 0;
    last = n;
    return steady >= 10 || doc.getElementById("message").textContent;
  }, 1200);
  const listed = items();
  return {count: listed.length, first: listed.length ? listed[0].textContent : "",
          last: listed.length ? listed[listed.length - 1].textContent : "",
          message: doc.getElementById("message").textContent};
})().then(done, (e) => done({error: String(e)}));
"""


def sidebar_id(extension_id):
    # Firefox names an extension's sidebar by its id made a widget id.
    return "".join(c if c.isalnum() else "_" for c in extension_id.lower()) + "-sidebar-action"


class Pages(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Pages, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def pack(folder, xpi):
    with zipfile.ZipFile(xpi, "w", zipfile.ZIP_DEFLATED) as z:
        for root, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(root, name)
                z.write(path, os.path.relpath(path, folder))


class Marionette:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.file = self.sock.makefile("rb")
        self.next = 0
        self.read()

    def read(self):
        length = b""
        while not length.endswith(b":"):
            c = self.file.read(1)
            if not c:
                raise RuntimeError("Marionette closed the connection")
            length += c
        return json.loads(self.file.read(int(length[:-1])))

    def call(self, name, params):
        self.next += 1
        data = json.dumps([0, self.next, name, params]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        answer = self.read()
        if answer[2]:
            raise RuntimeError("%s: %s" % (name, answer[2].get("message")))
        return answer[3]


def store_pages(marionette, pages):
    server = serve(os.path.dirname(os.path.abspath(pages[0])))
    stored = []
    try:
        for page in pages:
            marionette.call("Marionette:SetContext", {"value": "content"})
            marionette.call("WebDriver:Navigate", {"url": "http://127.0.0.1:%d/%s" % (server.server_port,
                                                                                      os.path.basename(page))})
            # A right click on the page, as the user opens its context menu.
            body = marionette.call("WebDriver:FindElement", {"using": "css selector", "value": "body"})["value"]
            marionette.call("WebDriver:PerformActions", {"actions": [{
                "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                "actions": [{"type": "pointerMove", "origin": body, "x": 0, "y": 0},
                            {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
            marionette.call("Marionette:SetContext", {"value": "chrome"})
            stored.append(marionette.call("WebDriver:ExecuteAsyncScript", {
                "script": STORE, "args": ["Store page in Kelmir...", 2], "scriptTimeout": 60000})["value"])
            marionette.call("WebDriver:ReleaseActions", {})
    finally:
        server.shutdown()
    return stored


def main(extension, work, result_path, home=None, pages=()):
    profile = os.path.join(work, "profile")
    os.makedirs(os.path.join(profile, "extensions"), exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as f:
        for key, value in PREFS.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
    pack(extension, os.path.join(profile, "extensions", EXTENSION_ID + ".xpi"))
    env = dict(os.environ, HOME=home or work, MOZ_HEADLESS="1")
    env.pop("DISPLAY", None)
    browser = subprocess.Popen(["firefox-esr", "--headless", "--no-remote", "--profile", profile, "--marionette",
                                "-remote-allow-system-access", "about:blank"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "MarionetteActivePort")
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or browser.poll() is not None:
                raise RuntimeError("Firefox did not start Marionette")
            time.sleep(0.1)
        time.sleep(0.2)  # the file is written whole before the port is served
        with open(port_file, encoding="utf-8") as f:
            marionette = Marionette(int(f.read().strip()))
        marionette.call("WebDriver:NewSession", {"capabilities": {}})
        marionette.call("Marionette:SetContext", {"value": "chrome"})
        result = marionette.call("WebDriver:ExecuteAsyncScript", {"script": PROBE, "args": [], "scriptTimeout": 30000})
        listings = [p[len("list:"):] for p in pages if p.startswith("list:")]
        pages = [p for p in pages if not p.startswith("list:")]
        if pages and result["value"]["menus"]:
            result["value"]["stored"] = store_pages(marionette, pages)
        for title in listings:
            marionette.call("Marionette:SetContext", {"value": "chrome"})
            result["value"]["listed"] = marionette.call("WebDriver:ExecuteAsyncScript", {
                "script": LIST, "args": [sidebar_id(EXTENSION_ID), title], "scriptTimeout": 180000})["value"]
        try:
            marionette.call("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (RuntimeError, OSError):
            pass  # the browser goes anyway
    finally:
        try:
            browser.wait(timeout=20)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
    with open(result_path, "w", encoding="utf-8") as f:
        json.dump(result["value"], f)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], *sys.argv[4:5], pages=sys.argv[5:])
