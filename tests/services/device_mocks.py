"""Drives the python3-dbusmock daemons the device service tests start on their private bus.

Usage: device_mocks.py COMMAND [ARGS]; prints a command's result, if any.
"""
import sys

import dbus

MOCK = "org.freedesktop.DBus.Mock"


def obj(name, path, system=True):
    bus = dbus.SystemBus() if system else dbus.SessionBus()
    return bus.get_object(name, path)


def upower_display(state, percent, present):
    up = obj("org.freedesktop.UPower", "/org/freedesktop/UPower")
    up.SetupDisplayDevice(dbus.UInt32(2), dbus.UInt32(int(state)), float(percent), 10.0, 50.0, 5.0,
                          dbus.Int64(3600), dbus.Int64(0), present == "true", "battery", dbus.UInt32(1),
                          dbus_interface=MOCK)


def upower_state(state):
    dev = obj("org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice")
    dev.Set("org.freedesktop.UPower.Device", "State", dbus.UInt32(int(state)),
            dbus_interface="org.freedesktop.DBus.Properties")


def nm_wifi():
    nm = obj("org.freedesktop.NetworkManager", "/org/freedesktop")
    dev = nm.AddWiFiDevice("mock_WiFi", "wlan0", dbus.Int32(100), dbus_interface=MOCK)
    ap = nm.AddAccessPoint(dev, "Mock_AP", "home", "00:23:F8:7E:12:BB", dbus.UInt32(1), dbus.UInt32(2412),
                           dbus.UInt32(54000), dbus.Byte(80), dbus.UInt32(0x100), dbus_interface=MOCK)
    con = nm.AddWiFiConnection(dev, "Mock_Con", "home", "wpa-psk", dbus_interface=MOCK)
    active = nm.AddActiveConnection([dev], con, ap, "Mock_Active", dbus.UInt32(2), dbus_interface=MOCK)
    print(active)


def nm_drop(active):
    nm = obj("org.freedesktop.NetworkManager", "/org/freedesktop")
    dev = "/org/freedesktop/NetworkManager/Devices/mock_WiFi"
    nm.RemoveActiveConnection(dev, active, dbus_interface=MOCK)


def screensaver_setup():
    ss = obj("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", system=False)
    ss.AddMethod("org.freedesktop.ScreenSaver", "Inhibit", "ss", "u", "ret = dbus.UInt32(42)", dbus_interface=MOCK)
    ss.AddMethod("org.freedesktop.ScreenSaver", "UnInhibit", "u", "", "", dbus_interface=MOCK)


def screensaver_calls():
    ss = obj("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", system=False)
    for _, method, args in ss.GetCalls(dbus_interface=MOCK):
        print(method, *[str(a) for a in args])


def logind_session():
    login = obj("org.freedesktop.login1", "/org/freedesktop/login1")
    login.AddObject("/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session", {},
                    [("SetBrightness", "ssu", "", "")], dbus_interface=MOCK)


def logind_calls():
    session = obj("org.freedesktop.login1", "/org/freedesktop/login1/session/auto")
    for _, method, args in session.GetCalls(dbus_interface=MOCK):
        print(method, *[str(a) for a in args])


COMMANDS = {
    "logind-session": logind_session,
    "logind-calls": logind_calls,
    "upower-display": upower_display,
    "upower-state": upower_state,
    "nm-wifi": nm_wifi,
    "nm-drop": nm_drop,
    "screensaver-setup": screensaver_setup,
    "screensaver-calls": screensaver_calls,
}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](*sys.argv[2:])
