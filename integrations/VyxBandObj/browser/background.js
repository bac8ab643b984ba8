// The action opens the sidebar; the context menu stores a link or the page.
"use strict";

if (typeof importScripts === "function") importScripts("host.js");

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
    // The sidebar stores the link into the theme it shows and shows it there, or why it
    // was not stored: it opens first, within the click, and takes the request from the
    // storage.
    openSidebar(tab).catch((e) => console.error("Kelmir:", String(e)));
    api.storage.local.set({linkRequest: {time: Date.now(), title: info.linkText || info.linkUrl, url: info.linkUrl}});
  } else if (info.menuItemId === "kelmir-page") {
    // The browser opens the sidebar only within the click itself, so it opens first; the
    // request reaches the sidebar through the storage, whether it is starting or open.
    openSidebar(tab).catch((e) => console.error("Kelmir:", String(e)));
    api.storage.local.set({storeRequest: Date.now()});
  }
});
