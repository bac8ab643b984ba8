# The Kelmir button of LibreOffice: a protocol handler for "org.kelmir.office:store".
# A click hands the active document to the add-in's helper program, which decides
# what to store and calls back for the document operations (one JSON object a line on
# the helper's standard input and output). The button is greyed while the helper says
# the add-in is inactive (the system not yet set up).
import json
import os
import subprocess
import time

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.frame import XDispatch, XDispatchProvider
from com.sun.star.lang import XInitialization, XServiceInfo

IMPLEMENTATION = "org.kelmir.office.AddinHandler"
SERVICES = ("com.sun.star.frame.ProtocolHandler",)
PROTOCOL = "org.kelmir.office:"
STATUS_LIFETIME = 30.0  # seconds an answer to "is the add-in active" is kept

_status = {"active": None, "time": 0.0}


def _helper_command():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "helper.json"), encoding="utf-8") as f:
        return json.load(f)["command"]


def _start_helper():
    return subprocess.Popen(_helper_command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, encoding="utf-8", bufsize=1)


def _is_active():
    now = time.monotonic()
    if _status["active"] is not None and now - _status["time"] < STATUS_LIFETIME:
        return _status["active"]
    active = False
    try:
        helper = _start_helper()
        helper.stdin.write(json.dumps({"event": "status"}) + "\n")
        helper.stdin.flush()
        answer = json.loads(helper.stdout.readline() or "{}")
        active = bool(answer.get("active"))
        helper.stdin.close()
        helper.wait(timeout=10)
    except (OSError, ValueError, subprocess.SubprocessError):
        active = False
    _status.update(active=active, time=now)
    return active


def _props(**values):
    result = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        result.append(p)
    return tuple(result)


class _Document:
    """The document operations the helper calls, on the frame's document."""

    def __init__(self, ctx, frame):
        self.ctx = ctx
        self.smgr = ctx.ServiceManager
        self.model = frame.getController().getModel() if frame and frame.getController() else None

    def _service(self, name):
        return self.smgr.createInstanceWithContext(name, self.ctx)

    def _filter(self):
        for arg in self.model.getArgs():
            if arg.Name == "FilterName" and arg.Value:
                return arg.Value
        module = self._service("com.sun.star.frame.ModuleManager").identify(self.model)
        props = self._service("com.sun.star.frame.ModuleManager").getByName(module)
        return dict((p.Name, p.Value) for p in props).get("ooSetupFactoryDefaultFilter", "")

    def ActiveDocPath(self, check=False, **_):
        if self.model is None:
            return ""
        url = self.model.getURL()
        if not url:
            return "" if check else "Untitled"
        path = uno.fileUrlToSystemPath(url)
        return "" if check and not os.path.isfile(path) else path

    def DocumentExtension(self, **_):
        if self.model is None:
            return ""
        filter_props = dict((p.Name, p.Value) for p in
                            self._service("com.sun.star.document.FilterFactory").getByName(self._filter()))
        type_props = dict((p.Name, p.Value) for p in
                          self._service("com.sun.star.document.TypeDetection").getByName(filter_props["Type"]))
        extensions = type_props.get("Extensions") or ()
        return "." + extensions[0] if extensions else ""

    def IsSaved(self, **_):
        return self.model is not None and not self.model.isModified()

    def _close(self):
        model, self.model = self.model, None
        if model is not None:
            model.close(True)

    def SaveAndClose(self, **_):
        if self.model is None:
            return None
        if self.model.isReadonly():
            # A file the add-in has just made writable: written in its own format.
            self.model.storeToURL(self.model.getURL(), _props(FilterName=self._filter(), Overwrite=True))
        else:
            self.model.store()
        self._close()
        return None

    def CloseOnly(self, **_):
        self._close()
        return None

    def SaveActiveAs(self, path="", **_):
        try:
            self.model.storeAsURL(uno.systemPathToFileUrl(path), _props(FilterName=self._filter(), Overwrite=True))
            return True
        except Exception:  # a UNO error: the helper reports that nothing was stored
            return False

    def OpenDocument(self, path="", **_):
        try:
            desktop = self._service("com.sun.star.frame.Desktop")
            self.model = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, ())
            return self.model is not None
        except Exception:
            return False


def _host_kind(model):
    if model is None:
        return ""
    for service, kind in (("com.sun.star.text.TextDocument", "writer"),
                          ("com.sun.star.sheet.SpreadsheetDocument", "calc"),
                          ("com.sun.star.presentation.PresentationDocument", "impress")):
        if model.supportsService(service):
            return kind
    return ""


class AddinHandler(unohelper.Base, XInitialization, XDispatchProvider, XDispatch, XServiceInfo):
    def __init__(self, ctx):
        self.ctx = ctx
        self.frame = None

    # XInitialization
    def initialize(self, args):
        if args:
            self.frame = args[0]

    # XDispatchProvider
    def queryDispatch(self, url, target, flags):
        if url.Protocol == PROTOCOL and _is_active():
            return self
        return None

    def queryDispatches(self, requests):
        return tuple(self.queryDispatch(r.FeatureURL, r.FrameName, r.SearchFlags) for r in requests)

    # XDispatch
    def dispatch(self, url, args):
        if url.Protocol != PROTOCOL or url.Path != "store":
            return
        document = _Document(self.ctx, self.frame)
        helper = _start_helper()
        try:
            helper.stdin.write(json.dumps({"event": "click", "host": _host_kind(document.model)}) + "\n")
            helper.stdin.flush()
            for line in helper.stdout:
                message = json.loads(line)
                if message.get("done"):
                    break
                call = getattr(document, message.get("call", ""), None)
                args = dict((k, v) for k, v in message.items() if k != "call")
                result = call(**args) if call else None
                helper.stdin.write(json.dumps({"result": result}) + "\n")
                helper.stdin.flush()
        finally:
            helper.stdin.close()
            helper.wait(timeout=30)

    def addStatusListener(self, listener, url):
        pass

    def removeStatusListener(self, listener, url):
        pass

    # XServiceInfo
    def getImplementationName(self):
        return IMPLEMENTATION

    def supportsService(self, name):
        return name in SERVICES

    def getSupportedServiceNames(self):
        return SERVICES


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(AddinHandler, IMPLEMENTATION, SERVICES)
