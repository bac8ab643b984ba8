#!/usr/bin/python3
"""Starts the real Firefox ESR headless with the extension and reports how it started.

  firefox_check.py <extension folder> <work folder> <result.json>

The extension is packed into a profile of its own (unsigned extensions allowed), Firefox
runs headless with HOME in the work folder and Marionette on a free loopback port; a
script in the browser's own context then reads whether the extension is running, the
errors its pages raised, and the context-menu entries it made. The result:
  {"running": bool, "errors": [text...], "menus": [id...]}
"""
import json
import os
import socket
import subprocess
import sys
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
    if (errors.length || menus.length >= 2 || i === 99) return {running: !!ext, errors, menus};
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})().then(done, (e) => done({running: false, errors: [String(e)], menus: []}));
""" % EXTENSION_ID


def pack(folder, xpi):
    with zipfile.ZipFile(xpi, "w", zipfile.ZIP_DEFLATED) as z:
        for root, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(root, name)
                z.write(path, os.path.relpath(path, folder))


class Marionette:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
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


def main(extension, work, result_path):
    profile = os.path.join(work, "profile")
    os.makedirs(os.path.join(profile, "extensions"), exist_ok=True)
    with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as f:
        for key, value in PREFS.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
    pack(extension, os.path.join(profile, "extensions", EXTENSION_ID + ".xpi"))
    env = dict(os.environ, HOME=work, MOZ_HEADLESS="1")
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
    main(sys.argv[1], sys.argv[2], sys.argv[3])
