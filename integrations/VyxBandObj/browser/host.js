// The connection to the native host "com.kelmir.vyxbandobj": one request, one answer,
// matched by the request's id. Shared by the background page and the sidebar.
"use strict";

const api = globalThis.browser || globalThis.chrome;
const HOST_NAME = "com.kelmir.vyxbandobj";

class KelmirHost {
  constructor() {
    this.port = null;
    this.next = 1;
    this.waiting = new Map();
  }
  connect() {
    if (this.port) return this.port;
    this.port = api.runtime.connectNative(HOST_NAME);
    this.port.onMessage.addListener((answer) => {
      const done = this.waiting.get(answer.id);
      if (!done) return;
      this.waiting.delete(answer.id);
      done(answer);
    });
    this.port.onDisconnect.addListener(() => {
      const error = (api.runtime.lastError && api.runtime.lastError.message) || "The Kelmir helper program ended.";
      this.port = null;
      for (const done of this.waiting.values()) done({ok: false, error});
      this.waiting.clear();
    });
    return this.port;
  }
  // Resolves with the answer; an answer with ok false rejects with its error text.
  call(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = this.next++;
      this.waiting.set(id, (answer) => (answer.ok ? resolve(answer) : reject(answer)));
      try {
        this.connect().postMessage(Object.assign({cmd, id}, args));
      } catch (e) {
        this.waiting.delete(id);
        reject({ok: false, error: String(e)});
      }
    });
  }
}

// Only web pages are stored and opened.
function isWebAddress(url) {
  return /^https?:\/\//i.test(url || "");
}
