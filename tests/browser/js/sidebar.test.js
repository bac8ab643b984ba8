// The sidebar's rules, run on its own scripts against a stand-in theme served by a stand-in host.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const {openSidebar, dataTransfer, manifest, settle} = require("./harness.js");

// A theme "Work" (1): folder News (10) holding one link (101), an empty folder Empty (11),
// a link filed in no folder (100). Theme "Home" (2) holds nothing.
function themeFixture(overrides = {}) {
  const state = {
    current: 1,
    folders: {0: [10, 11], 10: [], 11: []},
    urls: {0: [100], 10: [101], 11: []},
    titles: {10: "News", 11: "Empty", 100: "Root link", 101: "Old link"},
    addresses: {100: "https://example.org/root", 101: "http://example.org/old"},
    next: 200,
  };
  const item = (id) => (id in state.folders
    ? {kind: "folder", id, title: state.titles[id], hasChildren: state.folders[id].length + state.urls[id].length > 0}
    : {kind: "url", id, title: state.titles[id]});
  const replies = {
    themes: () => ({themes: [{id: 1, title: "Work"}, {id: 2, title: "Home"}], current: state.current}),
    login: (r) => { state.current = r.theme; return {current: r.theme}; },
    logout: () => { state.current = 0; return {}; },
    expand: (r) => {
      if (state.current !== 1) return state.current === 2 ? {items: []} : {ok: false, error: "no theme"};
      return {items: [...state.folders[r.folder], ...state.urls[r.folder]].map(item)};
    },
    open: (r) => ({url: state.addresses[r.article]}),
    drop: (r) => {
      const articles = [];
      for (const link of r.links) {
        let id = Object.keys(state.addresses).map(Number).find((a) => state.addresses[a] === link.url);
        if (id === undefined) {
          id = state.next++;
          state.addresses[id] = link.url;
          state.titles[id] = link.title;
          state.urls[r.folder].push(id);
        }
        articles.push(id);
      }
      return {articles, refused: [], select: articles.length ? articles[0] : -1};
    },
    move: (r) => {
      if (r.from === r.to) return {ok: false, info: 1016, error: `"${state.titles[r.article]}" is already there.`};
      state.urls[r.to].push(r.article);
      state.urls[r.from] = state.urls[r.from].filter((a) => a !== r.article);
      return {};
    },
    delete: (r) => {
      for (const f in state.urls) state.urls[f] = state.urls[f].filter((a) => a !== r.article);
      return {};
    },
    storeDefaults: () => ({useLastTheme: 0, lastTheme: 0, lastFolder: 0}),
    store: (r) => {
      const id = state.next++;
      state.titles[id] = r.title;
      state.addresses[id] = r.url;
      state.urls[r.folder].push(id);
      return {article: id, new: true};
    },
    addURL: (r) => {
      if (state.current !== 1) return {ok: false, error: "no theme"};
      let id = state.urls[0].find((a) => state.addresses[a] === r.url);
      if (id !== undefined) return {article: id, new: false};
      id = state.next++;
      state.titles[id] = r.title;
      state.addresses[id] = r.url;
      state.urls[0].push(id);
      return {article: id, new: true};
    },
  };
  return {state, replies: Object.assign(replies, overrides)};
}

// What the tree shows: "title" per item, folders' open contents nested in brackets.
function shown(list) {
  return list.children.map((li) => {
    const title = li.children[0].textContent.replace(/^(\u25B8 |\u2003|\u2022 )/, "");
    const sub = li.querySelector(":scope > ul");
    return sub ? `${title}[${shown(sub).join(",")}]` : title;
  });
}
const item = (s, id) => s.doc.getElementById("tree").querySelector(`li[data-id="${id}"]`);
const selectedIds = (s) => s.$("tree").querySelectorAll("li.selected").map((li) => Number(li.dataset.id));
const commands = (s) => s.calls.map((c) => c.cmd);

test("the sidebar opens on the current theme's folders and unfiled links", async () => {
  const s = await openSidebar(themeFixture().replies);
  assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
  assert.equal(s.$("themes").value, "1");
  assert.equal(item(s, 10).children[0].textContent, "\u25B8 News", "a folder holding only links expands");
  assert.equal(item(s, 11).children[0].textContent, "\u2003Empty");
  assert.equal(item(s, 100).draggable, true);
  assert.equal(item(s, 10).draggable, false);
});

test("with no theme logged in, the sidebar opens on an empty tree without asking for one", async () => {
  const {state, replies} = themeFixture();
  state.current = 0;
  const s = await openSidebar(replies);
  assert.deepEqual(commands(s), ["themes", "logout"]);
  assert.equal(s.$("themes").value, "");
  assert.deepEqual(shown(s.$("tree")), []);
  assert.equal(s.$("message").textContent, "");
});

test("the theme combo logs in to the chosen theme, or out with none chosen", async (t) => {
  const cases = [
    {name: "another theme", choose: "2", request: {cmd: "login", theme: 2}, tree: [], message: ""},
    {name: "the same theme again", choose: "1", request: {cmd: "login", theme: 1}, tree: ["News", "Empty", "Root link"], message: ""},
    {name: "no theme: logged out, the tree shows no theme", choose: "", request: {cmd: "logout"}, tree: [], message: ""},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const s = await openSidebar(themeFixture().replies);
      s.calls.length = 0;
      s.$("themes").value = c.choose;
      await s.$("themes").dispatch("change");
      const {id, ...request} = s.calls[0];
      assert.deepEqual(request, c.request);
      assert.deepEqual(shown(s.$("tree")), c.tree);
      assert.equal(s.$("message").textContent, c.message);
    });
  }
  await t.test("a refused login is shown and the tree keeps what it shows", async () => {
    const s = await openSidebar(themeFixture({login: (r) => (r.theme === 2 ? {ok: false, error: "locked"} : {current: r.theme})}).replies);
    s.$("themes").value = "2";
    await s.$("themes").dispatch("change");
    assert.equal(s.$("message").textContent, "locked");
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
  });
});

test("drop effects by what is dragged and what is under the pointer", async (t) => {
  // dragged: "link" from a page, "item" the tree's own link item 101 (filed in News).
  const cases = [
    {over: 100, dragged: "link", effect: "none", accepted: false},
    {over: 10, dragged: "link", effect: "link", accepted: true},
    {over: null, dragged: "link", effect: "link", accepted: true},
    {over: 11, dragged: "link", keys: {ctrlKey: true}, effect: "link", accepted: true},
    {over: null, dragged: "link", keys: {shiftKey: true, altKey: true}, effect: "link", accepted: true},
    {over: 11, dragged: "item", effect: "move", accepted: true},
    {over: null, dragged: "item", effect: "move", accepted: true},
    {over: 100, dragged: "item", effect: "none", accepted: false},
    {over: 11, dragged: "item", keys: {ctrlKey: true}, effect: "move", accepted: true},
  ];
  for (const c of cases) {
    await t.test(`${c.dragged} over ${c.over || "empty space"} ${JSON.stringify(c.keys || {})}`, async () => {
      const s = await openSidebar(themeFixture().replies);
      await item(s, 10).children[0].dispatch("click");  // News open: its link 101 shown
      const transfer = dataTransfer(c.dragged === "link" ? {"text/uri-list": "https://example.org/new"} : {});
      if (c.dragged === "item") await item(s, 101).dispatch("dragstart", {dataTransfer: transfer});
      const target = c.over ? item(s, c.over).children[0] : s.$("tree");
      const event = await target.dispatch("dragover", Object.assign({dataTransfer: transfer}, c.keys));
      assert.equal(transfer.dropEffect, c.effect);
      assert.equal(event.defaultPrevented, c.accepted);
      const highlighted = s.$("tree").querySelectorAll("li.drop").map((li) => Number(li.dataset.id));
      assert.deepEqual(highlighted, c.accepted && c.over ? [c.over] : []);
      await target.dispatch("dragleave");
      assert.deepEqual(s.$("tree").querySelectorAll("li.drop"), []);
    });
  }
});

test("dropped links become link items, skipping those the tree shows already", async (t) => {
  const cases = [
    {name: "two new links onto empty space", onto: null,
     data: {"text/uri-list": "https://example.org/x\r\nhttps://example.org/y"},
     sent: [["https://example.org/x", "https://example.org/x"], ["https://example.org/y", "https://example.org/y"]],
     tree: ["News", "Empty", "Root link", "https://example.org/x", "https://example.org/y"], select: 200},
    {name: "the first link exists already: only the second is added, the first selected", onto: null,
     data: {"text/uri-list": "https://example.org/root\nhttps://example.org/y"},
     sent: [["https://example.org/root", "https://example.org/root"], ["https://example.org/y", "https://example.org/y"]],
     tree: ["News", "Empty", "Root link", "https://example.org/y"], select: 100},
    {name: "comments of the uri list are skipped", onto: null,
     data: {"text/uri-list": "# from a page\nhttps://example.org/x"},
     sent: [["https://example.org/x", "https://example.org/x"]],
     tree: ["News", "Empty", "Root link", "https://example.org/x"], select: 200},
    {name: "links of other schemes are not sent and do not shift the titles", onto: null,
     data: {"text/uri-list": "javascript:alert(1)\nfile:///etc/passwd\nhttps://example.org/x"},
     sent: [["https://example.org/x", "https://example.org/x"]],
     tree: ["News", "Empty", "Root link", "https://example.org/x"], select: 200},
    {name: "a link with its title from the browser", onto: null,
     data: {"text/x-moz-url": "https://example.org/x\nThe X page", "text/uri-list": "https://example.org/x"},
     sent: [["https://example.org/x", "The X page"]],
     tree: ["News", "Empty", "Root link", "The X page"], select: 200},
    {name: "onto a closed folder: the folder opens with all it holds", onto: 10,
     data: {"text/plain": "https://example.org/x"},
     sent: [["https://example.org/x", "https://example.org/x"]],
     tree: ["News[Old link,https://example.org/x]", "Empty", "Root link"], select: 200},
    {name: "onto an empty folder", onto: 11,
     data: {"text/uri-list": "https://example.org/x"},
     sent: [["https://example.org/x", "https://example.org/x"]],
     tree: ["News", "Empty[https://example.org/x]", "Root link"], select: 200},
    {name: "nothing usable: nothing asked, nothing added", onto: null,
     data: {"text/plain": "mailto:someone@example.org"},
     sent: null, tree: ["News", "Empty", "Root link"], select: null},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const s = await openSidebar(themeFixture().replies);
      s.calls.length = 0;
      const target = c.onto ? item(s, c.onto).children[0] : s.$("tree");
      await target.dispatch("drop", {dataTransfer: dataTransfer(c.data)});
      const drop = s.calls.find((r) => r.cmd === "drop");
      if (c.sent === null) {
        assert.equal(drop, undefined);
      } else {
        assert.equal(drop.folder, c.onto || 0);
        assert.deepEqual(drop.links.map((l) => [l.url, l.title]), c.sent);
      }
      assert.deepEqual(shown(s.$("tree")), c.tree);
      assert.deepEqual(selectedIds(s), c.select === null ? [] : [c.select]);
      if (c.sent !== null) assert.equal(s.doc.activeElement, s.$("tree"));
      assert.equal(s.$("message").textContent, "");
    });
  }
  await t.test("a folder the user may not change adds nothing and selects nothing", async () => {
    const s = await openSidebar(themeFixture({drop: () => ({articles: [], refused: [], select: -1})}).replies);
    await item(s, 11).children[0].dispatch("drop", {dataTransfer: dataTransfer({"text/uri-list": "https://example.org/x"})});
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
    assert.deepEqual(selectedIds(s), []);
  });
});

test("moving a link item by dragging it within the tree", async (t) => {
  const cases = [
    {name: "from a folder to another folder", item: 101, onto: 11, request: {article: 101, from: 10, to: 11},
     tree: ["News[]", "Empty[Old link]", "Root link"], message: ""},
    {name: "from a folder to the root", item: 101, onto: null, request: {article: 101, from: 10, to: 0},
     tree: ["News[]", "Empty", "Root link", "Old link"], message: ""},
    {name: "from the root into an open folder", item: 100, onto: 10, request: {article: 100, from: 0, to: 10},
     tree: ["News[Old link,Root link]", "Empty"], message: ""},
    {name: "from the root into a closed folder: the folder opens with all it holds", item: 100, onto: 10, closed: true,
     request: {article: 100, from: 0, to: 10}, tree: ["News[Old link,Root link]", "Empty"], message: ""},
    {name: "onto its own folder: information 1016, nothing moves", item: 101, onto: 10, request: {article: 101, from: 10, to: 10},
     tree: ["News[Old link]", "Empty", "Root link"], message: "\"Old link\" is already there."},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const s = await openSidebar(themeFixture().replies);
      if (!c.closed) await item(s, 10).children[0].dispatch("click");
      s.calls.length = 0;
      const transfer = dataTransfer();
      await item(s, c.item).dispatch("dragstart", {dataTransfer: transfer});
      const target = c.onto ? item(s, c.onto).children[0] : s.$("tree");
      await target.dispatch("drop", {dataTransfer: transfer});
      const {cmd, id, ...request} = s.calls[0];
      assert.equal(cmd, "move");
      assert.deepEqual(request, c.request);
      assert.deepEqual(shown(s.$("tree")), c.tree);
      assert.equal(s.$("message").textContent, c.message);
    });
  }
  await t.test("a store error leaves the item where it was", async () => {
    const s = await openSidebar(themeFixture({move: () => ({ok: false, error: "disk full"})}).replies);
    await item(s, 100).dispatch("dragstart", {dataTransfer: dataTransfer()});
    await item(s, 11).children[0].dispatch("drop", {dataTransfer: dataTransfer()});
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
    assert.equal(s.$("message").textContent, "disk full");
  });
  await t.test("a drag given up outside the tree leaves no move pending for the next drop", async () => {
    const s = await openSidebar(themeFixture().replies);
    await item(s, 100).dispatch("dragstart", {dataTransfer: dataTransfer()});
    await item(s, 100).dispatch("dragend", {dataTransfer: dataTransfer()});
    s.calls.length = 0;
    const transfer = dataTransfer({"text/uri-list": "https://example.org/x"});
    const over = await item(s, 11).children[0].dispatch("dragover", {dataTransfer: transfer});
    assert.equal(over.dataTransfer.dropEffect, "link");
    await item(s, 11).children[0].dispatch("drop", {dataTransfer: transfer});
    assert.deepEqual(commands(s), ["drop", "expand"]);
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty[https://example.org/x]", "Root link"]);
  });
});

test("Delete on a selected link item asks first", async (t) => {
  const question = "Do you really want to delete the selected item?";
  const cases = [
    {name: "yes deletes the article and its item", select: 100, key: "Delete", confirm: true,
     asked: [question], deleted: 100, tree: ["News[Old link]", "Empty"]},
    {name: "no leaves the article and the item", select: 100, key: "Delete", confirm: false,
     asked: [question], deleted: null, tree: ["News[Old link]", "Empty", "Root link"]},
    {name: "an item filed twice goes everywhere it is shown", select: 101, key: "Delete", confirm: true, twice: true,
     asked: [question], deleted: 101, tree: ["News[]", "Empty[]", "Root link"]},
    {name: "a folder is not deleted here", select: 11, key: "Delete", confirm: true,
     asked: [], deleted: null, tree: ["News[Old link]", "Empty", "Root link"]},
    {name: "another key does nothing", select: 100, key: "Backspace", confirm: true,
     asked: [], deleted: null, tree: ["News[Old link]", "Empty", "Root link"]},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const {state, replies} = themeFixture();
      if (c.twice) state.urls[11].push(101);
      const s = await openSidebar(replies, {confirm: c.confirm});
      await item(s, 10).children[0].dispatch("click");
      if (c.select === 11 || c.twice) await item(s, 11).children[0].dispatch("click");
      // Selecting a link item opens it; the selection is what Delete acts on.
      await item(s, c.select).children[0].dispatch("click");
      s.calls.length = 0;
      await s.$("tree").dispatch("keydown", {key: c.key});
      assert.deepEqual(s.questions, c.asked);
      const del = s.calls.filter((r) => r.cmd === "delete").map((r) => r.article);
      assert.deepEqual(del, c.deleted === null ? [] : [c.deleted]);
      assert.deepEqual(shown(s.$("tree")), c.tree);
    });
  }
  await t.test("a refused delete is shown and the item stays", async () => {
    const s = await openSidebar(themeFixture({delete: () => ({ok: false, error: "read-only theme"})}).replies);
    await item(s, 100).children[0].dispatch("click");
    await s.$("tree").dispatch("keydown", {key: "Delete"});
    assert.equal(s.$("message").textContent, "read-only theme");
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
  });
});

test("selecting a link item opens web addresses only", async (t) => {
  const cases = [
    {address: "https://example.org/root", navigates: true},
    {address: "HTTP://example.org/upper", navigates: true},
    {address: "javascript:alert(1)", navigates: false},
    {address: "file:///etc/passwd", navigates: false},
    {address: "data:text/html,hi", navigates: false},
    {address: undefined, navigates: false, error: "no such article"},
  ];
  for (const c of cases) {
    await t.test(String(c.address), async () => {
      const open = () => (c.error ? {ok: false, error: c.error} : {url: c.address});
      const s = await openSidebar(themeFixture({open}).replies);
      await item(s, 100).children[0].dispatch("click");
      assert.deepEqual(s.browser.tabs.updates, c.navigates ? [{id: 7, url: c.address}] : []);
      assert.deepEqual(selectedIds(s), [100]);
      assert.equal(s.$("message").textContent === "", c.navigates);
    });
  }
  await t.test("clicking a folder opens and closes it", async () => {
    const s = await openSidebar(themeFixture().replies);
    await item(s, 10).children[0].dispatch("click");
    assert.deepEqual(shown(s.$("tree")), ["News[Old link]", "Empty", "Root link"]);
    await item(s, 10).children[0].dispatch("click");
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
  });
});

test("the store page", async (t) => {
  const cases = [
    {name: "the shown theme, no folder", defaults: {useLastTheme: 0, lastTheme: 2, lastFolder: 11},
     theme: "1", folder: "0", folders: ["(no folder)", "News", "Empty"]},
    {name: "the last theme and its last folder", defaults: {useLastTheme: 1, lastTheme: 1, lastFolder: 11},
     theme: "1", folder: "11", folders: ["(no folder)", "News", "Empty"]},
    {name: "a last folder that is gone: no folder", defaults: {useLastTheme: 1, lastTheme: 1, lastFolder: 99},
     theme: "1", folder: "0", folders: ["(no folder)", "News", "Empty"]},
    {name: "a last theme that is gone: the shown theme", defaults: {useLastTheme: 1, lastTheme: 9, lastFolder: 11},
     theme: "1", folder: "0", folders: ["(no folder)", "News", "Empty"]},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const s = await openSidebar(themeFixture({storeDefaults: () => c.defaults}).replies, {selection: "quoted"});
      await s.$("store").dispatch("click");
      assert.equal(s.$("page").hidden, false);
      assert.equal(s.$("url").value, "https://example.org/a");
      assert.equal(s.$("title").value, "A page");
      assert.equal(s.$("text").value, "quoted");
      assert.equal(s.$("storeTheme").value, c.theme);
      assert.equal(s.$("storeFolder").value, c.folder);
      assert.deepEqual(s.$("storeFolder").options.map((o) => o.textContent), c.folders);
      assert.equal(s.$("ok").disabled, false);
      assert.equal(s.$("format").options[1].disabled, true, "no page capture in this browser");
      assert.equal(s.doc.activeElement, s.$("text"));
    });
  }
  // A click in the sidebar grants no access to the tab: the manifest's own permissions
  // must let the sidebar read the page's address and text, for web pages and no more.
  await t.test("the manifest lets the sidebar read web pages and only those", async () => {
    const m = manifest();
    assert.ok(!(m.permissions || []).includes("tabs"));
    assert.ok(!(m.permissions || []).includes("activeTab"), "the sidebar never has the tab's gesture");
    assert.deepEqual([...(m.host_permissions || [])].sort(), ["http://*/*", "https://*/*"]);
    const s = await openSidebar(themeFixture().replies, {tab: {id: 7, url: "http://plain.example/p?q=1", title: "Plain"}});
    await s.$("store").dispatch("click");
    assert.equal(s.$("page").hidden, false);
    assert.equal(s.$("url").value, "http://plain.example/p?q=1");
    assert.equal(s.$("title").value, "Plain");
  });
  await t.test("pages that are not on the web are not offered", async () => {
    for (const tab of [null, {id: 3, url: "about:blank"}, {id: 3, url: "file:///home/x.html"}]) {
      const s = await openSidebar(themeFixture().replies, {tab});
      await s.$("store").dispatch("click");
      assert.equal(s.$("page").hidden, true);
      assert.equal(s.$("message").textContent, "Only web pages can be stored.");
      assert.deepEqual(commands(s).filter((c) => c === "storeDefaults" || c === "store"), []);
    }
  });
  const stores = [
    {format: "0", folder: "0", content: {}, tree: ["News", "Empty", "Root link", "Renamed"]},
    {format: "3", folder: "0", content: {content: "page text"}, tree: ["News", "Empty", "Root link", "Renamed"]},
    {format: "2", folder: "11", content: {content: "<html>page</html>"}, tree: ["News", "Empty[Renamed]", "Root link"]},
  ];
  for (const c of stores) {
    await t.test(`storing as format ${c.format} into folder ${c.folder} selects the new article`, async () => {
      const s = await openSidebar(themeFixture().replies);
      await s.$("store").dispatch("click");
      s.$("title").value = "Renamed";
      s.$("format").value = c.format;
      s.$("storeFolder").value = c.folder;
      s.calls.length = 0;
      await s.$("page").dispatch("submit");
      const {id, cmd, ...request} = s.calls.find((r) => r.cmd === "store");
      assert.deepEqual(request, Object.assign({theme: 1, folder: Number(c.folder), format: Number(c.format),
        url: "https://example.org/a", title: "Renamed", text: "", name: "Renamed"}, c.content));
      assert.equal(s.$("page").hidden, true);
      assert.deepEqual(shown(s.$("tree")), c.tree);
      assert.deepEqual(selectedIds(s), [200]);
      assert.equal(s.doc.activeElement, s.$("tree"));
    });
  }
  await t.test("the web archive comes from the browser's page capture", async () => {
    const pageCapture = {saveAsMHTML: async () => ({arrayBuffer: async () => new TextEncoder().encode("MIME-Version: 1.0").buffer})};
    const s = await openSidebar(themeFixture().replies, {pageCapture});
    await s.$("store").dispatch("click");
    assert.equal(s.$("format").options[1].disabled, false);
    s.$("format").value = "1";
    await s.$("page").dispatch("submit");
    const store = s.calls.find((r) => r.cmd === "store");
    assert.equal(Buffer.from(store.contentBase64, "base64").toString(), "MIME-Version: 1.0");
  });
  await t.test("a refused store keeps the page open with the error", async () => {
    const s = await openSidebar(themeFixture({store: () => ({ok: false, error: "no free file name"})}).replies);
    await s.$("store").dispatch("click");
    await s.$("page").dispatch("submit");
    assert.equal(s.$("page").hidden, false);
    assert.equal(s.$("message").textContent, "no free file name");
  });
  await t.test("another theme in the page lists its folders; cancel returns the tree to the combo's theme", async () => {
    const s = await openSidebar(themeFixture().replies);
    await s.$("store").dispatch("click");
    s.$("storeTheme").value = "2";
    await s.$("storeTheme").dispatch("change");
    assert.deepEqual(s.$("storeFolder").options.map((o) => o.textContent), ["(no folder)"]);
    s.calls.length = 0;
    await s.$("cancel").dispatch("click");
    assert.equal(s.$("page").hidden, true);
    assert.deepEqual(commands(s), ["login", "expand"]);
    assert.equal(s.calls[0].theme, 1);
    assert.deepEqual(shown(s.$("tree")), ["News", "Empty", "Root link"]);
  });
  await t.test("a store asked for from the page's menu opens the page at once", async () => {
    const s = await openSidebar(themeFixture().replies, {storage: {storeRequest: Date.now()}});
    assert.equal(s.$("page").hidden, false);
    assert.equal(s.browser.storage.store.storeRequest, undefined);
  });
  await t.test("a store asked for from the page's menu while the sidebar is open opens the page once", async () => {
    const s = await openSidebar(themeFixture().replies);
    assert.equal(s.$("page").hidden, true);
    await s.browser.storage.local.set({storeRequest: Date.now()});
    await settle();
    assert.equal(s.$("page").hidden, false);
    assert.equal(s.browser.storage.store.storeRequest, undefined);
    assert.equal(commands(s).filter((c) => c === "storeDefaults").length, 1);
  });
});

// The host answers a folder's items in parts no longer than the browser takes (with
// "next" where the following part starts); the tree lists the folder whole.
test("a folder of many links is listed whole from the host's answers in parts", async () => {
  const {state, replies} = themeFixture();
  for (let i = 0; i < 250; ++i) {
    const id = 1000 + i;
    state.titles[id] = "Link " + i;
    state.addresses[id] = "https://example.org/" + i;
    state.urls[10].push(id);
  }
  const whole = replies.expand;
  replies.expand = (r) => {
    const all = whole(r).items;
    const start = r.start || 0;
    const part = {items: all.slice(start, start + 100)};
    if (start + 100 < all.length) part.next = start + 100;
    return part;
  };
  const s = await openSidebar(replies);
  s.calls.length = 0;
  await item(s, 10).children[0].dispatch("click");
  assert.deepEqual(s.calls.map(({cmd, folder, start}) => [cmd, folder, start]),
                   [["expand", 10, 0], ["expand", 10, 100], ["expand", 10, 200]]);
  const listed = item(s, 10).querySelector(":scope > ul").children;
  assert.equal(listed.length, 251);
  assert.equal(listed[250].children[0].textContent, "\u2022 Link 249");
  assert.equal(s.$("message").textContent, "");
});

// "Store link in Kelmir" of the page's menu reaches the sidebar through the storage: the
// link goes into the theme the sidebar shows and shows there selected, or the message
// line says why not, or that it was stored already.
test("a link stored from the page's menu shows in the tree, or why not", async (t) => {
  const cases = [
    {name: "a new link", url: "https://new.example/", current: 1, selected: [200], message: "", tree: ["News", "Empty", "Root link", "New"]},
    {name: "a link stored already", url: "https://example.org/root", current: 1, selected: [100],
     message: "The link is stored already: New", tree: ["News", "Empty", "Root link"]},
    {name: "a refusal of the host", url: "https://new.example/", current: 2, selected: [], message: "no theme", tree: []},
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const {state, replies} = themeFixture();
      state.current = c.current;
      const s = await openSidebar(replies);
      s.calls.length = 0;
      await s.browser.storage.local.set({linkRequest: {time: Date.now(), title: "New", url: c.url}});
      await settle();
      await settle();
      assert.deepEqual(s.calls.filter((r) => r.cmd === "addURL").map(({title, url}) => [title, url]), [["New", c.url]]);
      assert.deepEqual(selectedIds(s), c.selected);
      assert.equal(s.$("message").textContent, c.message);
      assert.deepEqual(shown(s.$("tree")), c.tree);
      assert.equal(s.browser.storage.store.linkRequest, undefined, "taken once");
    });
  }
  await t.test("a request made before the sidebar started is taken at its start, an old one not", async () => {
    for (const [age, taken] of [[1000, true], [60000, false]]) {
      const {replies} = themeFixture();
      const s = await openSidebar(replies, {storage: {linkRequest: {time: Date.now() - age, title: "New", url: "https://new.example/"}}});
      await settle();
      assert.equal(s.calls.some((r) => r.cmd === "addURL"), taken, String(age));
    }
  });
});
