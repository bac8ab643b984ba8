// Runs the WebExtension's own scripts under Node.js, in a context holding small stand-ins of
// the page the sidebar is built from, of the browser API and of the native host's port.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const EXTENSION = path.resolve(__dirname, "../../../integrations/VyxBandObj/browser");

// ---- a small DOM: elements, the selectors the scripts use, bubbling events
class Element {
  constructor(doc, tag) {
    this.ownerDocument = doc;
    this.tagName = tag.toUpperCase();
    this.children = [];
    this.parentNode = null;
    this.attributes = {};
    this.dataset = {};
    this.listeners = {};
    this.ownText = "";
    this.hidden = false;
    this.disabled = false;
    this.draggable = false;
    this.value = "";
    const cls = new Set();
    this.classList = {
      add: (c) => cls.add(c),
      remove: (c) => cls.delete(c),
      contains: (c) => cls.has(c),
    };
    Object.defineProperty(this, "className", {
      get: () => [...cls].join(" "),
      set: (v) => { cls.clear(); for (const c of String(v).split(/\s+/)) if (c) cls.add(c); },
    });
  }
  get textContent() { return this.ownText + this.children.map((c) => c.textContent).join(""); }
  set textContent(v) {
    for (const c of this.children) c.parentNode = null;
    this.children = [];
    this.ownText = String(v);
  }
  setAttribute(name, value) { this.attributes[name] = String(value); }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  appendChild(child) {
    if (child.parentNode) child.remove();
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.children;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }
  focus() { this.ownerDocument.activeElement = this; }
  matches(selector) {
    const m = /^(\w*)((?:\.[\w-]+)*)(?:\[data-(\w+)="([^"]*)"\])?$/.exec(selector);
    if (!m) throw new Error("selector not known to the stand-in DOM: " + selector);
    if (m[1] && this.tagName !== m[1].toUpperCase()) return false;
    for (const c of m[2].split(".").filter(Boolean)) if (!this.classList.contains(c)) return false;
    if (m[3] && String(this.dataset[m[3]]) !== m[4]) return false;
    return true;
  }
  closest(selector) {
    for (let e = this; e; e = e.parentNode) if (e.matches(selector)) return e;
    return null;
  }
  descendants() { return this.children.flatMap((c) => [c, ...c.descendants()]); }
  querySelectorAll(selector) {
    const scoped = /^:scope > (.+)$/.exec(selector);
    if (scoped) return this.children.filter((c) => c.matches(scoped[1]));
    return this.descendants().filter((e) => e.matches(selector));
  }
  querySelector(selector) { return this.querySelectorAll(selector)[0] || null; }
  addEventListener(type, listener) { (this.listeners[type] = this.listeners[type] || []).push(listener); }
  // Dispatches an event from this element up through its parents; resolves when every
  // (async) listener has finished.
  async dispatch(type, fields = {}) {
    const event = Object.assign({type, target: this, defaultPrevented: false,
                                 preventDefault() { this.defaultPrevented = true; }}, fields);
    const running = [];
    for (let e = this; e; e = e.parentNode) for (const l of e.listeners[type] || []) running.push(l(event));
    await Promise.all(running);
    await settle();
    return event;
  }
  // <select>
  get options() { return this.children; }
  get length() { return this.children.length; }
  set length(n) { while (this.children.length > n) this.children[this.children.length - 1].remove(); }
  add(option) { this.appendChild(option); }
  get selectedIndex() { return this.children.findIndex((o) => o.selected); }
}

// A <select> keeps its value in the selected option, as the browser's does.
function makeSelect(el) {
  Object.defineProperty(el, "value", {
    get: () => { const o = el.children.find((c) => c.selected); return o ? o.value : ""; },
    set: (v) => { for (const o of el.children) o.selected = o.value === String(v); },
  });
}

class Document {
  constructor() {
    this.byId = {};
    this.activeElement = null;
  }
  createElement(tag) {
    const el = new Element(this, tag);
    if (tag === "select") makeSelect(el);
    return el;
  }
  getElementById(id) { return this.byId[id] || null; }
}

// Builds the elements with ids of sidebar.html (and the options of its selects).
function pageFromHtml(html) {
  const doc = new Document();
  let select = null;
  for (const m of html.matchAll(/<(\w+)([^>]*)>([^<]*)/g)) {
    const [, tag, attrs, text] = m;
    const id = /\bid="(\w+)"/.exec(attrs);
    if (tag === "option" && select) {
      const option = doc.createElement("option");
      option.value = /value="([^"]*)"/.exec(attrs)[1];
      option.ownText = text;
      option.selected = select.children.length === 0;
      select.add(option);
      continue;
    }
    if (!id) continue;
    const el = doc.createElement(tag);
    el.hidden = /\bhidden\b/.test(attrs);
    doc.byId[id[1]] = el;
    select = tag === "select" ? el : null;
  }
  return doc;
}

function makeOption(doc) {
  return function Option(text, value) {
    const o = doc.createElement("option");
    o.ownText = String(text);
    o.value = String(value);
    o.selected = false;
    return o;
  };
}

// Lets every pending promise chain and reply of the stand-in host run.
async function settle() {
  for (let i = 0; i < 20; ++i) await new Promise((resolve) => setImmediate(resolve));
}

// ---- the extension's manifest and what its permissions grant
function manifest() {
  return JSON.parse(fs.readFileSync(path.join(EXTENSION, "manifest.json"), "utf8"));
}

// Match patterns "<scheme>://<host>/<path>" with "*" wildcards, and "<all_urls>".
function matchesPattern(pattern, url) {
  if (pattern === "<all_urls>") return /^(https?|wss?|ftp|file|data):/.test(url || "");
  const m = /^(\*|https?|wss?|ftp|file):\/\/([^/]*)(\/.*)$/.exec(pattern);
  if (!m) return false;
  const u = /^([a-z]+):\/\/([^/]*)(\/.*)?$/i.exec(url || "");
  if (!u) return false;
  const scheme = u[1].toLowerCase();
  if (m[1] === "*" ? !["http", "https", "ws", "wss"].includes(scheme) : m[1] !== scheme) return false;
  const host = u[2].toLowerCase();
  if (m[2] !== "*" && !(m[2].startsWith("*.") ? host === m[2].slice(2) || host.endsWith(m[2].slice(1)) : host === m[2])) return false;
  const wildcard = (text) => new RegExp("^" + text.split("*").map((p) => p.replace(/[.+?^${}()|[\]\\]/g, "\\$&")).join(".*") + "$");
  return wildcard(m[3]).test(u[3] || "/");
}

// What the manifest's (not optional) permissions grant without a user's gesture.
function permissionsOf(m) {
  const listed = m.permissions || [];
  const hosts = (m.host_permissions || []).concat(listed.filter((p) => p.includes("://") || p === "<all_urls>"));
  return {tabs: listed.includes("tabs"), host: (url) => hosts.some((p) => matchesPattern(p, url))};
}

// ---- the browser API with the native host's port
// `replies` maps a command to a function (request) -> answer fields; an answer without
// "ok" is a success. A command without a reply answers an error.
function makeBrowser(replies, options = {}) {
  const calls = [];
  const grants = permissionsOf(options.manifest || manifest());
  const event = () => {
    const listeners = [];
    return {addListener: (l) => listeners.push(l), fire: (...a) => listeners.map((l) => l(...a)), listeners};
  };
  // A user's click: the browser counts it as the user's action only while its listeners
  // run, not in what they do after waiting.
  const userEvent = () => {
    const e = event();
    const fire = e.fire;
    e.fire = (...a) => {
      browser.handlingUserInput = true;
      try {
        return fire(...a);
      } finally {
        browser.handlingUserInput = false;
      }
    };
    return e;
  };
  // The storage reports changes to every page of the extension, after the change.
  const changed = (changes) => setImmediate(() => browser.storage.onChanged.fire(changes, "local"));
  const browser = {
    runtime: {
      lastError: null,
      onInstalled: event(),
      connectNative(name) {
        const port = {
          name,
          onMessage: event(),
          onDisconnect: event(),
          postMessage(request) {
            const copy = JSON.parse(JSON.stringify(request));
            calls.push(copy);
            const reply = replies[copy.cmd];
            setImmediate(() => {
              const answer = reply ? reply(copy) : {ok: false, error: "unknown command: " + copy.cmd};
              port.onMessage.fire(Object.assign({ok: true, id: copy.id}, answer));
            });
          },
        };
        browser.ports.push(port);
        return port;
      },
    },
    ports: [],
    tabs: {
      active: options.tab === undefined ? {id: 7, url: "https://example.org/a", title: "A page"} : options.tab,
      updates: [],
      // As the browser does: a tab's address and title only for an extension with the
      // "tabs" permission or a host permission for the address.
      async query() {
        const tab = browser.tabs.active;
        if (!tab) return [];
        if (grants.tabs || grants.host(tab.url)) return [Object.assign({}, tab)];
        const {url, title, ...rest} = tab;
        return [rest];
      },
      async update(id, props) { browser.tabs.updates.push({id, ...props}); },
    },
    scripting: {
      async executeScript({target, args}) {
        const tab = browser.tabs.active;
        if (!tab || tab.id !== target.tabId || !grants.host(tab.url)) throw new Error("Missing host permission for the tab");
        if (args === undefined) return [{result: options.selection || ""}];
        return [{result: args[0] ? "<html>page</html>" : "page text"}];
      },
    },
    storage: {
      store: Object.assign({}, options.storage),
      local: {
        async get(key) { return {[key]: browser.storage.store[key]}; },
        async set(items) {
          const changes = {};
          for (const [key, value] of Object.entries(items))
            changes[key] = {oldValue: browser.storage.store[key], newValue: value};
          Object.assign(browser.storage.store, items);
          changed(changes);
        },
        async remove(key) {
          if (!(key in browser.storage.store)) return;
          const oldValue = browser.storage.store[key];
          delete browser.storage.store[key];
          changed({[key]: {oldValue}});
        },
      },
      onChanged: event(),
    },
    handlingUserInput: false,
    action: {onClicked: userEvent()},
    contextMenus: {created: [], create: (item) => browser.contextMenus.created.push(item), onClicked: userEvent()},
    // As Firefox: only within a user's action.
    sidebarAction: {opened: 0, async open() {
      if (!browser.handlingUserInput) throw new Error("sidebarAction.open may only be called from a user input handler");
      browser.sidebarAction.opened++;
    }},
  };
  if (options.pageCapture) browser.pageCapture = options.pageCapture;
  return {browser, calls};
}

// Loads scripts of the extension into one fresh context, as the page's <script> tags do.
function load(scripts, globals) {
  const context = vm.createContext(Object.assign({
    console, setTimeout, setImmediate, Promise, Uint8Array, btoa, Date,
  }, globals));
  for (const name of scripts) {
    const file = path.join(EXTENSION, name);
    vm.runInContext(fs.readFileSync(file, "utf8"), context, {filename: file});
  }
  return context;
}

// Loads the background scripts the way a browser reads the manifest: Firefox runs the
// listed scripts in order in one page (no importScripts there); a browser that takes
// only the service worker runs that one file, which loads the rest with importScripts.
function loadBackground(kind, globals) {
  const background = manifest().background;
  if (kind === "scripts") return load(background.scripts, globals);
  const context = load([], globals);
  context.importScripts = (...names) => {
    for (const name of names) {
      const file = path.join(EXTENSION, name);
      vm.runInContext(fs.readFileSync(file, "utf8"), context, {filename: file});
    }
  };
  const file = path.join(EXTENSION, background.service_worker);
  vm.runInContext(fs.readFileSync(file, "utf8"), context, {filename: file});
  return context;
}

// The sidebar with its page, the browser and the stand-in host; `answers` of confirm().
async function openSidebar(replies, options = {}) {
  const doc = pageFromHtml(fs.readFileSync(path.join(EXTENSION, "sidebar.html"), "utf8"));
  const {browser, calls} = makeBrowser(replies, options);
  const questions = [];
  const context = load(["host.js", "sidebar.js"], {
    browser, document: doc, Option: makeOption(doc),
    confirm: (text) => { questions.push(text); return options.confirm !== undefined ? options.confirm : true; },
  });
  await settle();
  return {doc, browser, calls, questions, context, $: (id) => doc.getElementById(id)};
}

// A data transfer as a drag from a page or from the tree carries it.
function dataTransfer(data = {}) {
  return {
    data: Object.assign({}, data),
    dropEffect: "auto",
    setData(type, value) { this.data[type] = value; },
    getData(type) { return this.data[type] || ""; },
  };
}

// Evaluates an expression in the scripts' context (their classes and consts are not
// properties of its global object).
function evaluate(context, expression) {
  return vm.runInContext(expression, context);
}

module.exports = {openSidebar, makeBrowser, load, loadBackground, manifest, evaluate, dataTransfer, settle, EXTENSION};
