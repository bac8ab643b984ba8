#!/usr/bin/python3
"""Drives LibreOffice for the add-in's test (run with Debian's python3, which has uno).

  lo_driver.py make-odt <path> <text>      writes a small OpenDocument text file
  lo_driver.py run <profile folder> <extension cache> <plan.json> <result.json>
      starts soffice --headless on a fresh profile with the shared extensions of the
      throwaway cache (the extension already added there),
      runs the plan's steps and writes one result per step: {"button": bool, "open": bool,
      "message": the click's error message, "" when it stored, null when it did not finish}
      A step: {"open": path or null (a new text document), "append": text}; the step
      appends the text and clicks the Kelmir button.
"""
import json
import os
import signal
import subprocess
import sys
import time
import zipfile


def make_odt(path, text):
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
               '<office:body><office:text><text:p>%s</text:p></office:text></office:body>'
               '</office:document-content>' % text)
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>'
                '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
                'manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", content, zipfile.ZIP_DEFLATED)
        z.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)


def run(profile, cache, plan_path, result_path):
    import uno
    from com.sun.star.beans import PropertyValue

    pipe = "kelmirtest%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                               "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                               "-env:UNO_SHARED_PACKAGES_CACHE=" + uno.systemPathToFileUrl(cache),
                               "--accept=pipe,name=%s;urp;" % pipe],
                              start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        deadline = time.monotonic() + 180  # a first start on a busy machine is slow
        while ctx is None:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:
                if time.monotonic() > deadline or office.poll() is not None:
                    raise
                time.sleep(0.3)
        smgr = ctx.ServiceManager
        desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        transformer = smgr.createInstanceWithContext("com.sun.star.util.URLTransformer", ctx)
        hidden = PropertyValue()
        hidden.Name = "Hidden"
        hidden.Value = True
        results = []
        with open(plan_path, encoding="utf-8") as f:
            plan = json.load(f)
        for step in plan:
            if step.get("open"):
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(step["open"]), "_blank", 0, (hidden,))
            else:
                doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (hidden,))
            text = doc.getText()
            text.insertString(text.getEnd(), step.get("append", ""), False)
            frame = doc.getCurrentController().getFrame()
            url = uno.createUnoStruct("com.sun.star.util.URL")
            url.Complete = "org.kelmir.office:store"
            _, url = transformer.parseStrict(url)
            dispatch = frame.queryDispatch(url, "_self", 0)
            listener = ResultListener()
            if dispatch is not None:
                dispatch.dispatchWithNotification(url, (), listener)
            still_open = any(c == doc for c in iter_components(desktop))
            results.append({"button": dispatch is not None, "open": still_open, "message": listener.message})
            if still_open:
                doc.close(True)
        with open(result_path, "w", encoding="utf-8") as f:
            json.dump(results, f)
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes with the office
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
    finally:
        # Whatever failed, no office (the starter or the office it started) is left
        # behind holding the test's output open.
        try:
            os.killpg(office.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        office.wait()


def ResultListener():
    import unohelper
    from com.sun.star.frame import XDispatchResultListener

    class Listener(unohelper.Base, XDispatchResultListener):
        def __init__(self):
            self.message = None

        def dispatchFinished(self, event):
            self.message = event.Result

        def disposing(self, source):
            pass

    return Listener()


def iter_components(desktop):
    components = desktop.getComponents().createEnumeration()
    while components.hasMoreElements():
        yield components.nextElement()


if __name__ == "__main__":
    if sys.argv[1] == "make-odt":
        make_odt(sys.argv[2], sys.argv[3])
    else:
        run(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
