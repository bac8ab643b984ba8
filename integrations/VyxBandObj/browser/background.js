// The action opens the sidebar; the context menu stores a link or the page.
"use strict";

if (typeof importScripts === "function") importScripts("host.js");

const host = new KelmirHost();

function openSidebar(tab) {
  if (api.sidebarAction && api.sidebarAction.open) return api.sidebarAction.open();
  if (api.sidePanel && api.sidePanel.open) return api.sidePanel.open({windowId: tab.windowId});
  return Promise.resolve();
}

api.action.onClicked.addListener((tab) => openSidebar(tab));

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({id: "kelmir-link", title: "Store link in Kelmir", contexts: ["link"],
                           targetUrlPatterns: ["http://*/*", "https://*/*"]});
  api.contextMenus.create({id: "kelmir-page", title: "Store page in Kelmir...", contexts: ["page"],
                           documentUrlPatterns: ["http://*/*", "https://*/*"]});
});

api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === "kelmir-link" && isWebAddress(info.linkUrl)) {
    host.call("addURL", {title: info.linkText || info.linkUrl, url: info.linkUrl})
        .catch((answer) => console.error("Kelmir:", answer.error));
  } else if (info.menuItemId === "kelmir-page") {
    // The browser opens the sidebar only within the click itself, so it opens first; the
    // request reaches the sidebar through the storage, whether it is starting or open.
    openSidebar(tab).catch((e) => console.error("Kelmir:", String(e)));
    api.storage.local.set({storeRequest: Date.now()});
  }
});
