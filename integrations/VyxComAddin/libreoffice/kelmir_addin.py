# The Kelmir button of LibreOffice: a protocol handler for "org.kelmir.office:store".
# A click hands the active document to the add-in's helper program, which decides
# what to store and calls back for the document operations (one JSON object a line on
# the helper's standard input and output). The button is greyed while the helper says
# the add-in is inactive (the system not yet set up).
import json
import os
import select
import subprocess
import time

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.frame import XDispatchProvider, XNotifyingDispatch
from com.sun.star.lang import XInitialization, XServiceInfo

IMPLEMENTATION = "org.kelmir.office.AddinHandler"
SERVICES = ("com.sun.star.frame.ProtocolHandler",)
PROTOCOL = "org.kelmir.office:"
STATUS_LIFETIME = 30.0  # seconds an answer to "is the add-in active" is kept
STATUS_LIMIT = 10.0  # seconds the helper has to say whether the add-in is active
# Seconds the helper has for each line of a click: its dialogs wait for the user, but
# LibreOffice is blocked meanwhile, so not for ever.
CLICK_LIMIT = 600.0
NO_ANSWER = "The Kelmir helper program did not answer."

_status = {"active": None, "time": 0.0}


def _helper_command():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "helper.json"), encoding="utf-8") as f:
        return json.load(f)["command"]


class _Helper:
    """The helper program on pipes: JSON lines out, JSON lines in, each awaited only so long."""

    def __init__(self):
        self.process = subprocess.Popen(_helper_command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""

    def send(self, message):
        self.process.stdin.write((json.dumps(message) + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def receive(self, limit):
        """The next line as JSON; None when the helper ended or took longer than limit seconds."""
        deadline = time.monotonic() + limit
        out = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                return None
            piece = os.read(out, 65536)
            if not piece:
                return None
            self.pending += piece
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line.decode("utf-8", "replace"))

    def end(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass  # the helper has gone already
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def _is_active():
    now = time.monotonic()
    if _status["active"] is not None and now - _status["time"] < STATUS_LIFETIME:
        return _status["active"]
    active = False
    helper = None
    try:
        helper = _Helper()
        helper.send({"event": "status"})
        answer = helper.receive(STATUS_LIMIT) or {}
        active = bool(answer.get("active"))
    except (OSError, ValueError, subprocess.SubprocessError):
        active = False
    finally:
        if helper is not None:
            helper.end()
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


def _show_error(ctx, frame, message):
    """The message in a box over the document's window (none without a window)."""
    window = frame.getContainerWindow() if frame is not None else None
    if window is None:
        return
    toolkit = ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.Toolkit", ctx)
    from com.sun.star.awt.MessageBoxType import ERRORBOX
    box = toolkit.createMessageBox(window, ERRORBOX, 1, "Kelmir", message)  # 1: an OK button
    box.execute()
    box.dispose()


class AddinHandler(unohelper.Base, XInitialization, XDispatchProvider, XNotifyingDispatch, XServiceInfo):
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
        self.dispatchWithNotification(url, args, None)

    # XNotifyingDispatch: the listener learns whether the click stored, and the message.
    def dispatchWithNotification(self, url, args, listener):
        if url.Protocol != PROTOCOL or url.Path != "store":
            return
        error = self._click()
        if error:
            _show_error(self.ctx, self.frame, error)
        if listener is not None:
            from com.sun.star.frame.DispatchResultState import FAILURE, SUCCESS
            result = uno.createUnoStruct("com.sun.star.frame.DispatchResultEvent")
            result.Source = self
            result.State = FAILURE if error else SUCCESS
            result.Result = error or ""
            listener.dispatchFinished(result)

    def _click(self):
        """Hands the click to the helper and runs its calls; the error to show, or ""."""
        document = _Document(self.ctx, self.frame)
        helper = None
        try:
            helper = _Helper()
            helper.send({"event": "click", "host": _host_kind(document.model)})
            while True:
                message = helper.receive(CLICK_LIMIT)
                if message is None:
                    return NO_ANSWER
                if not isinstance(message, dict):
                    continue
                if message.get("done"):
                    return str(message.get("error") or "")
                call = getattr(document, str(message.get("call", "")), None)
                args = dict((k, v) for k, v in message.items() if k != "call")
                result = call(**args) if call else None
                helper.send({"result": result})
        except (OSError, ValueError, subprocess.SubprocessError) as e:
            return "%s (%s)" % (NO_ANSWER, e)
        finally:
            if helper is not None:
                helper.end()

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
