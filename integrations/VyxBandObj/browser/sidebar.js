// The sidebar: the theme combo, the theme tree (folders and URL articles; unfiled ones
// at the root) and the store page.
"use strict";

const host = new KelmirHost();
const $ = (id) => document.getElementById(id);

function show(error) {
  $("message").textContent = error ? (error.error || String(error)) : "";
}

// ---- the theme combo
async function loadThemes(select, current) {
  const answer = await host.call("themes");
  select.textContent = "";
  for (const t of answer.themes) select.add(new Option(t.title, t.id));
  select.value = String(current !== undefined ? current : answer.current);
  return answer;
}

async function chooseTheme() {
  const id = Number($("themes").value);
  try {
    if (id > 0) {
      await host.call("login", {theme: id});
      await fillTree();
    } else {
      // No theme chosen: logged out, and the tree shows no theme.
      await host.call("logout");
      $("tree").textContent = "";
    }
    show();
  } catch (e) {
    show(e);
  }
}

// ---- the tree
let selecting = false;

function itemElement(item, parentId) {
  const li = document.createElement("li");
  li.className = item.kind;
  li.dataset.id = item.id;
  li.dataset.parent = parentId;
  li.setAttribute("role", "treeitem");
  const label = document.createElement("span");
  label.textContent = (item.kind === "folder" ? (item.hasChildren ? "\u25B8 " : "\u2003") : "\u2022 ") + item.title;
  li.appendChild(label);
  li.draggable = item.kind === "url";
  return li;
}

// A folder's items, whole: the host answers as many as one answer may hold, and says
// where the next answer starts while items are left.
async function folderItems(folderId) {
  const items = [];
  let start = 0;
  for (;;) {
    const answer = await host.call("expand", {folder: folderId, start});
    items.push(...answer.items);
    if (typeof answer.next !== "number" || answer.next <= start) return items;
    start = answer.next;
  }
}

async function expand(li, folderId) {
  const items = await folderItems(folderId);
  const list = li ? document.createElement("ul") : $("tree");
  if (!li) list.textContent = "";
  for (const item of items) list.appendChild(itemElement(item, folderId));
  if (li) {
    const old = li.querySelector(":scope > ul");
    if (old) old.remove();
    li.appendChild(list);
  }
}

async function fillTree() {
  await expand(null, 0);
}

function findItem(id) {
  return $("tree").querySelector(`li[data-id="${id}"]`);
}

// The open list of a folder item, or none while it is closed.
function openList(li) {
  return li.querySelector(":scope > ul");
}

function select(li) {
  for (const s of $("tree").querySelectorAll("li.selected")) s.classList.remove("selected");
  if (li) li.classList.add("selected");
}

$("tree").addEventListener("click", async (event) => {
  const li = event.target.closest("li");
  if (!li) return;
  select(li);
  if (selecting) return;
  try {
    if (li.classList.contains("url")) {
      const answer = await host.call("open", {article: Number(li.dataset.id)});
      if (!isWebAddress(answer.url)) throw {error: `Only web pages are opened: ${answer.url}`};
      const [tab] = await api.tabs.query({active: true, currentWindow: true});
      if (tab) await api.tabs.update(tab.id, {url: answer.url});
    } else if (li.querySelector(":scope > ul")) {
      li.querySelector(":scope > ul").remove();
    } else {
      await expand(li, Number(li.dataset.id));
    }
    show();
  } catch (e) {
    show(e);
  }
});

$("tree").addEventListener("keydown", async (event) => {
  const li = $("tree").querySelector("li.selected");
  if (event.key !== "Delete" || !li || !li.classList.contains("url")) return;
  // The system's own delete question (the selected item is the one shown selected).
  if (!confirm("Do you really want to delete the selected item?")) return;
  try {
    await host.call("delete", {article: Number(li.dataset.id)});
    // The article is gone for good: from every folder that shows it.
    for (const shown of $("tree").querySelectorAll(`li[data-id="${li.dataset.id}"]`)) shown.remove();
    show();
  } catch (e) {
    show(e);
  }
});

// Drops: links from pages onto a folder or empty space; URL items onto other folders.
let dragged = null;
$("tree").addEventListener("dragstart", (event) => {
  const li = event.target.closest("li.url");
  dragged = li;
  if (li) event.dataTransfer.setData("application/x-kelmir-item", li.dataset.id);
});
// A drag that ends anywhere (dropped or given up) leaves no move pending.
$("tree").addEventListener("dragend", () => {
  dragged = null;
});
$("tree").addEventListener("dragover", (event) => {
  const li = event.target.closest("li");
  for (const d of $("tree").querySelectorAll("li.drop")) d.classList.remove("drop");
  if (li && li.classList.contains("url")) {
    event.dataTransfer.dropEffect = "none";
    return;
  }
  event.preventDefault();
  event.dataTransfer.dropEffect = dragged ? "move" : "link";
  if (li) li.classList.add("drop");
});
$("tree").addEventListener("dragleave", () => {
  for (const d of $("tree").querySelectorAll("li.drop")) d.classList.remove("drop");
});
$("tree").addEventListener("drop", async (event) => {
  event.preventDefault();
  for (const d of $("tree").querySelectorAll("li.drop")) d.classList.remove("drop");
  const target = event.target.closest("li.folder");
  const folder = target ? Number(target.dataset.id) : 0;
  try {
    if (dragged) {
      const item = dragged;
      dragged = null;
      await host.call("move", {article: Number(item.dataset.id), from: Number(item.dataset.parent), to: folder});
      item.dataset.parent = folder;
      if (target && !openList(target)) {
        // A closed folder opens, showing all it holds with the moved item.
        item.remove();
        await expand(target, folder);
      } else if (target) {
        openList(target).appendChild(item);
      } else {
        $("tree").appendChild(item);
      }
    } else {
      const links = droppedLinks(event.dataTransfer);
      if (!links.length) {
        show();
        return;
      }
      const answer = await host.call("drop", {folder, links});
      if (!answer.articles.length) {
        // Nothing came back (a folder the user may not change): nothing is added.
      } else if (target && !openList(target)) {
        // A closed folder opens, showing all it holds with the new links.
        await expand(target, folder);
      } else {
        // Links already shown keep their item; the others are added under the target.
        const list = target ? (openList(target) || target.appendChild(document.createElement("ul"))) : $("tree");
        answer.articles.forEach((id, i) => {
          if (!findItem(id)) list.appendChild(itemElement({kind: "url", id, title: links[i].title}, folder));
        });
      }
      selecting = true;
      select(findItem(answer.select));
      selecting = false;
      $("tree").focus();
    }
    show();
  } catch (e) {
    dragged = null;
    show(e);
  }
});

// The web links of a drop, with their titles where the browser gives them (its
// "text/x-moz-url" holds address and title lines in turn); other schemes are left out,
// so that the answer's articles stay in the order of the links sent.
function droppedLinks(transfer) {
  const lines = (type) => transfer.getData(type).split(/\r?\n/);
  let links = [];
  const moz = transfer.getData("text/x-moz-url");
  if (moz) {
    const parts = lines("text/x-moz-url");
    for (let i = 0; i < parts.length; i += 2) links.push({url: parts[i], title: parts[i + 1] || parts[i]});
  } else {
    const text = transfer.getData("text/uri-list") ? lines("text/uri-list") : lines("text/plain");
    links = text.filter((l) => l && !l.startsWith("#")).map((url) => ({url, title: url}));
  }
  return links.filter((link) => isWebAddress(link.url));
}

// ---- the store page
async function pageContent(tab, format) {
  if (format === 1) {
    const blob = await api.pageCapture.saveAsMHTML({tabId: tab.id});
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return {contentBase64: btoa(text)};
  }
  const [result] = await api.scripting.executeScript({
    target: {tabId: tab.id},
    func: (html) => (html ? document.documentElement.outerHTML : document.body.innerText),
    args: [format === 2],
  });
  return {content: result.result};
}

async function fillFolders(themeId, lastFolder) {
  const select = $("storeFolder");
  select.length = 1;
  await host.call("login", {theme: themeId});
  const walk = async (folder, depth) => {
    for (const item of await folderItems(folder)) {
      if (item.kind !== "folder") continue;
      select.add(new Option("\u2003".repeat(depth) + item.title, item.id));
      if (item.hasChildren) await walk(item.id, depth + 1);
    }
  };
  await walk(0, 0);
  select.value = String(lastFolder > 0 ? lastFolder : 0);
  if (select.selectedIndex < 0) select.value = "0";
}

async function openStorePage() {
  const [tab] = await api.tabs.query({active: true, currentWindow: true});
  if (!tab || !isWebAddress(tab.url)) {
    show({error: "Only web pages can be stored."});
    return;
  }
  $("url").value = tab.url;
  $("title").value = tab.title || "";
  $("text").value = "";
  try {
    const [sel] = await api.scripting.executeScript({target: {tabId: tab.id},
                                                     func: () => String(getSelection() || "")});
    $("text").value = sel.result || "";
  } catch (e) {
    // Pages the extension may not read give no selected text.
  }
  // The web archive needs the browser's page capture (not every browser has it).
  $("format").options[1].disabled = !api.pageCapture;
  $("format").value = "0";
  const defaults = await host.call("storeDefaults");
  const theme = defaults.useLastTheme ? defaults.lastTheme : undefined;
  const themes = await loadThemes($("storeTheme"), theme);
  // A last theme that is gone falls back to the theme the sidebar shows.
  if ($("storeTheme").selectedIndex < 0) $("storeTheme").value = String(themes.current);
  const chosen = Number($("storeTheme").value) || themes.current;
  await fillFolders(chosen, chosen === defaults.lastTheme ? defaults.lastFolder : -1);
  $("ok").disabled = !(chosen > 0);
  $("page").hidden = false;
  $("text").focus();
}

$("storeTheme").addEventListener("change", async () => {
  const id = Number($("storeTheme").value);
  $("ok").disabled = !(id > 0);
  try {
    const defaults = await host.call("storeDefaults");
    await fillFolders(id, id === defaults.lastTheme ? defaults.lastFolder : -1);
  } catch (e) {
    show(e);
  }
});

$("page").addEventListener("submit", async (event) => {
  event.preventDefault();
  const format = Number($("format").value);
  try {
    const [tab] = await api.tabs.query({active: true, currentWindow: true});
    const content = format > 0 ? await pageContent(tab, format) : {};
    const stored = await host.call("store", Object.assign({
      theme: Number($("storeTheme").value), folder: Number($("storeFolder").value), format,
      url: $("url").value, title: $("title").value, text: $("text").value, name: $("title").value,
    }, content));
    $("page").hidden = true;
    await chooseTheme();
    // The new article is shown selected: its folder opens when the tree shows it.
    const folder = findItem(Number($("storeFolder").value));
    if (folder && !openList(folder)) await expand(folder, Number(folder.dataset.id));
    selecting = true;
    select(findItem(stored.article));
    selecting = false;
    $("tree").focus();
  } catch (e) {
    show(e);
  }
});
$("cancel").addEventListener("click", () => {
  $("page").hidden = true;
  chooseTheme();
});
$("store").addEventListener("click", () => openStorePage().catch(show));

// The sidebar's start: the theme the combo selects is chosen once, and the tree shows
// it, or no theme.
const ready = (async () => {
  try {
    await loadThemes($("themes"));
    await chooseTheme();
  } catch (e) {
    show(e);
  }
})();

// A store asked for from the page's menu (within the last seconds) opens the store page
// once, whether the request came before this sidebar started or while it is open.
let takenRequest = 0;
async function takeStoreRequest(request) {
  await ready;
  if (!request || request === takenRequest || Date.now() - request >= 10000) return;
  takenRequest = request;
  await api.storage.local.remove("storeRequest");
  await openStorePage();
}

// A link stored from the page's menu goes into the theme the sidebar shows, once; the
// tree then shows it selected, or the message line says why it was not stored or that
// it was stored already.
let takenLink = 0;
async function takeLinkRequest(request) {
  await ready;
  if (!request || request.time === takenLink || Date.now() - request.time >= 10000) return;
  takenLink = request.time;
  await api.storage.local.remove("linkRequest");
  try {
    const answer = await host.call("addURL", {title: request.title, url: request.url});
    await fillTree();
    selecting = true;
    select(findItem(answer.article));
    selecting = false;
    $("tree").focus();
    show(answer.new === false ? {error: `The link is stored already: ${request.title}`} : undefined);
  } catch (e) {
    show(e);
  }
}

api.storage.onChanged.addListener((changes, area) => {
  if (area !== "local") return;
  if (changes.storeRequest) takeStoreRequest(changes.storeRequest.newValue).catch(show);
  if (changes.linkRequest) takeLinkRequest(changes.linkRequest.newValue).catch(show);
});
$("themes").addEventListener("change", chooseTheme);

(async () => {
  try {
    const {storeRequest} = await api.storage.local.get("storeRequest");
    await takeStoreRequest(storeRequest);
    const {linkRequest} = await api.storage.local.get("linkRequest");
    await takeLinkRequest(linkRequest);
  } catch (e) {
    show(e);
  }
})();
