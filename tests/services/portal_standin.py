"""A desktop portal stand-in for tests: org.freedesktop.portal.Desktop on the session bus with
the FileChooser and Email interfaces. It records what it was asked and answers each request
with the next answer the test queued (or leaves it open until one is queued).

Usage: portal_standin.py [--without INTERFACE,...]
Test side: org.quillmoss.test.PortalStandin.Answer(u code, as uris) queues an answer;
Calls() returns the calls so far as JSON.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
CHOOSER = "org.freedesktop.portal.FileChooser"
EMAIL = "org.freedesktop.portal.Email"
REQUEST = "org.freedesktop.portal.Request"
CONTROL = "org.quillmoss.test.PortalStandin"


def plain(value):
    """D-Bus values as JSON: byte arrays as text without the trailing NUL, descriptors as
    {"name", "content"} read from the descriptor itself."""
    if isinstance(value, dbus.types.UnixFd):
        fd = value.take()
        name = os.path.basename(os.readlink(f"/proc/self/fd/{fd}"))
        with os.fdopen(fd, "rb") as f:
            return {"name": name, "content": f.read().decode("utf-8", "replace")}
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return str(value)


class Request(dbus.service.Object):
    def __init__(self, portal, path):
        super().__init__(portal.connection, path)
        self.portal = portal
        self.path = path

    @dbus.service.method(REQUEST)
    def Close(self):
        self.portal.calls.append({"method": "Close", "handle": self.path})
        self.portal.pending = [r for r in self.portal.pending if r is not self]
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, without):
        super().__init__(bus, PATH)
        self.without = without
        self.calls = []
        self.answers = []
        self.pending = []

    def request(self, interface, method, sender, args, options):
        if interface in self.without:
            raise dbus.exceptions.DBusException(f"No such interface {interface}",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")
        self.calls.append({"method": method, "args": plain(args), "options": plain(options)})
        token = str(options.get("handle_token", "t%d" % len(self.calls)))
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        req = Request(self, path)
        self.pending.append(req)
        GLib.idle_add(self.answer_pending)  # after the reply has gone
        return dbus.ObjectPath(path)

    def answer_pending(self):
        while self.pending and self.answers:
            req = self.pending.pop(0)
            code, uris = self.answers.pop(0)
            results = {"uris": dbus.Array(uris, signature="s")} if uris else {}
            req.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            req.remove_from_connection()
        return False

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.request(CHOOSER, "OpenFile", sender, [parent, title], options)

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.request(CHOOSER, "SaveFile", sender, [parent, title], options)

    @dbus.service.method(EMAIL, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def ComposeEmail(self, parent, options, sender=None):
        return self.request(EMAIL, "ComposeEmail", sender, [parent], options)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface in self.without or prop != "version":
            raise dbus.exceptions.DBusException("No such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.UInt32(3 if interface == CHOOSER else 4)

    @dbus.service.method(CONTROL, in_signature="uas")
    def Answer(self, code, uris):
        self.answers.append((int(code), [str(u) for u in uris]))
        GLib.idle_add(self.answer_pending)

    @dbus.service.method(CONTROL, out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)


def main():
    without = set()
    if len(sys.argv) == 3 and sys.argv[1] == "--without":
        without = {f"org.freedesktop.portal.{i}" for i in sys.argv[2].split(",")}
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, without)
    name = dbus.service.BusName(NAME, bus)  # noqa: F841 (held while running)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
