// The background script (action, context menu) and the connection to the native host.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const {makeBrowser, load, loadBackground, evaluate, settle} = require("./harness.js");

// Objects made inside the scripts' context have that context's prototypes: compare copies.
const plain = (value) => JSON.parse(JSON.stringify(value));

function background(replies = {}, globals = {}) {
  const {browser, calls} = makeBrowser(Object.assign({addURL: (r) => ({article: 5})}, replies));
  const logged = [];
  const console = {error: (...a) => logged.push(a.join(" ")), log() {}};
  load(["host.js", "background.js"], Object.assign({browser, console}, globals));
  return {browser, calls, logged};
}

// The background as each browser starts it from the manifest: it loads without an error,
// the action and both menu entries exist, and a link is handed to the sidebar.
test("the background starts as the manifest says", async (t) => {
  for (const kind of ["scripts", "service_worker"]) {
    await t.test(kind, async () => {
      const {browser, calls} = makeBrowser({addURL: () => ({article: 5})});
      loadBackground(kind, {browser, console});
      assert.equal(browser.action.onClicked.listeners.length, 1);
      browser.runtime.onInstalled.fire();
      assert.deepEqual(browser.contextMenus.created.map((m) => m.id), ["kelmir-link", "kelmir-page"]);
      browser.contextMenus.onClicked.fire({menuItemId: "kelmir-link", linkUrl: "https://example.org/x", linkText: "X"}, {id: 1});
      await settle();
      assert.equal(browser.storage.store.linkRequest.url, "https://example.org/x");
      assert.deepEqual(calls, []);
    });
  }
});

test("the context menu offers links and pages of the web only", () => {
  const b = background();
  b.browser.runtime.onInstalled.fire();
  assert.deepEqual(plain(b.browser.contextMenus.created).map((m) => [m.id, m.contexts, m.targetUrlPatterns || m.documentUrlPatterns]), [
    ["kelmir-link", ["link"], ["http://*/*", "https://*/*"]],
    ["kelmir-page", ["page"], ["http://*/*", "https://*/*"]],
  ]);
});

// A link of the page's menu is handed to the sidebar (which stores it into the theme it
// shows and shows it, or why not): the sidebar opens within the click.
test("storing a link from the context menu", async (t) => {
  const cases = [
    {info: {linkUrl: "https://example.org/x", linkText: "X"}, sent: {title: "X", url: "https://example.org/x"}},
    {info: {linkUrl: "HTTP://example.org/y"}, sent: {title: "HTTP://example.org/y", url: "HTTP://example.org/y"}},
    {info: {linkUrl: "javascript:alert(1)", linkText: "evil"}, sent: null},
    {info: {linkUrl: "file:///etc/passwd"}, sent: null},
    {info: {}, sent: null},
  ];
  for (const c of cases) {
    await t.test(String(c.info.linkUrl), async () => {
      const b = background();
      b.browser.contextMenus.onClicked.fire(Object.assign({menuItemId: "kelmir-link"}, c.info), {id: 1});
      await settle();
      const request = b.browser.storage.store.linkRequest;
      assert.deepEqual(request ? {title: request.title, url: request.url} : null, c.sent);
      if (request) assert.ok(Date.now() - request.time < 5000);
      assert.equal(b.browser.sidebarAction.opened, c.sent ? 1 : 0);
      assert.deepEqual(b.calls, [], "the sidebar stores it");
    });
  }
});

test("the page's menu item and the action open the sidebar", async (t) => {
  await t.test("store page asks the sidebar for its store page", async () => {
    const b = background();
    b.browser.contextMenus.onClicked.fire({menuItemId: "kelmir-page"}, {id: 1, windowId: 4});
    await settle();
    assert.equal(typeof b.browser.storage.store.storeRequest, "number");
    assert.equal(b.browser.sidebarAction.opened, 1);
    assert.deepEqual(b.calls, []);
  });
  await t.test("the action opens the sidebar", async () => {
    const b = background();
    b.browser.action.onClicked.fire({id: 1, windowId: 4});
    await settle();
    assert.equal(b.browser.sidebarAction.opened, 1);
  });
  await t.test("a browser with a side panel instead opens that in the tab's window", async () => {
    const {browser} = makeBrowser({});
    delete browser.sidebarAction;
    const opened = [];
    browser.sidePanel = {open: async (o) => opened.push(o)};
    load(["host.js", "background.js"], {chrome: browser, console});
    browser.action.onClicked.fire({id: 1, windowId: 4});
    await settle();
    assert.deepEqual(plain(opened), [{windowId: 4}]);
  });
});

test("the connection to the native host", async (t) => {
  await t.test("answers find their requests by id, in any order, over one port", async () => {
    const {browser} = makeBrowser({});
    const ctx = load(["host.js"], {browser});
    const port = {posted: [], onMessage: {addListener: (l) => (port.deliver = l)}, onDisconnect: {addListener() {}},
                  postMessage: (m) => port.posted.push(m)};
    let connects = 0;
    browser.runtime.connectNative = (name) => { connects++; assert.equal(name, "com.kelmir.vyxbandobj"); return port; };
    const host = evaluate(ctx, "new KelmirHost()");
    const first = host.call("themes");
    const second = host.call("expand", {folder: 3});
    port.deliver({id: 2, ok: true, items: []});
    port.deliver({id: 99, ok: true});  // an answer nobody waits for is dropped
    port.deliver({id: 1, ok: false, error: "no theme"});
    assert.deepEqual(plain(await second), {id: 2, ok: true, items: []});
    await assert.rejects(first, {ok: false, error: "no theme"});
    assert.deepEqual(plain(port.posted), [{cmd: "themes", id: 1}, {cmd: "expand", id: 2, folder: 3}]);
    assert.equal(connects, 1);
  });
  const endings = [
    {name: "the host ends with the browser's reason", lastError: {message: "Native host has exited."}, error: "Native host has exited."},
    {name: "the host ends without a reason", lastError: null, error: "The Kelmir helper program ended."},
  ];
  for (const c of endings) {
    await t.test(c.name, async () => {
      const {browser} = makeBrowser({});
      const ctx = load(["host.js"], {browser});
      const ports = [];
      browser.runtime.connectNative = () => {
        const port = {onMessage: {addListener() {}}, onDisconnect: {addListener: (l) => (port.end = l)}, postMessage() {}};
        ports.push(port);
        return port;
      };
      const host = evaluate(ctx, "new KelmirHost()");
      const waiting = [host.call("themes"), host.call("expand", {folder: 0})];
      browser.runtime.lastError = c.lastError;
      ports[0].end();
      for (const w of waiting) await assert.rejects(w, {ok: false, error: c.error});
      host.call("themes").catch(() => {});
      assert.equal(ports.length, 2, "the next call connects again");
    });
  }
  await t.test("a host that cannot be started rejects the call", async () => {
    const {browser} = makeBrowser({});
    const ctx = load(["host.js"], {browser});
    browser.runtime.connectNative = () => { throw new Error("Specified native messaging host not found."); };
    const host = evaluate(ctx, "new KelmirHost()");
    await assert.rejects(host.call("themes"), {ok: false, error: "Error: Specified native messaging host not found."});
    assert.equal(host.waiting.size, 0);
  });
});
