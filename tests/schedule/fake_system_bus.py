#!/usr/bin/python3
"""Stand-ins for logind and UPower on a private bus, for the agent tests.

    fake_system_bus.py ADDRESS [--session ID:UID[:CLASS]]... [--no-logind]
                       [--no-upower] [--on-battery] [--linger-log FILE]
                       [--refuse-linger] [--lingering UID]

--linger-log: each SetUserLinger call appends "UID ENABLE INTERACTIVE"
(ENABLE and INTERACTIVE as 0 or 1) to FILE; --refuse-linger answers it
with AccessDenied; --lingering: that user lingers from the start.

Prints "ready" once its names are on the bus, then reads commands, one per
line, and answers each with "ok" after acting on it:
    session ID UID [CLASS]  add a session and emit SessionNew
    endsession ID           remove a session and emit SessionRemoved
    refuselinger 0|1        answer SetUserLinger with AccessDenied from now on
    sleep | wake            emit PrepareForSleep(true | false)
    battery 0|1             set OnBattery and emit PropertiesChanged
    quit
"""

import sys

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOGIND = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
USER = "org.freedesktop.login1.User"
UPOWER = "org.freedesktop.UPower"
PROPS = "org.freedesktop.DBus.Properties"


def unknown_property(name):
    return dbus.exceptions.DBusException(
        "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")


class Session(dbus.service.Object):
    def __init__(self, bus, sid, uid, cls, state=None):
        self.sid = sid
        self.uid = uid
        self.cls = cls
        self.state = state
        self.path = "/org/freedesktop/login1/session/_" + "".join(
            c if c.isalnum() else "_%02x" % ord(c) for c in sid)
        super().__init__(bus, self.path)

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SESSION and name == "Class":
            return dbus.String(self.cls)
        if interface == SESSION and name == "Id":
            return dbus.String(self.sid)
        if interface == SESSION and name == "State" and self.state:
            return dbus.String(self.state)
        raise unknown_property(name)


class User(dbus.service.Object):
    def __init__(self, bus, manager, uid):
        self.uid = uid
        self.manager = manager
        self.path = "/org/freedesktop/login1/user/_%d" % uid
        super().__init__(bus, self.path)

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == USER and name == "Linger":
            return dbus.Boolean(self.uid in self.manager.lingering)
        raise unknown_property(name)


class Manager(dbus.service.Object):
    def __init__(self, bus, linger_log, refuse_linger, lingering):
        super().__init__(bus, "/org/freedesktop/login1")
        self.bus = bus
        self.sessions = []
        self.users = {}
        self.linger_log = linger_log
        self.refuse_linger = refuse_linger
        self.lingering = set(lingering)

    def user(self, uid):
        if uid not in self.users:
            self.users[uid] = User(self.bus, self, uid)
        return self.users[uid]

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetUser(self, uid):
        if uid not in self.lingering and not any(s.uid == uid for s in self.sessions):
            raise dbus.exceptions.DBusException(
                "User %d is not logged in or lingering" % uid,
                name="org.freedesktop.login1.NoSuchUser")
        return dbus.ObjectPath(self.user(int(uid)).path)

    @dbus.service.method(MANAGER, in_signature="ubb")
    def SetUserLinger(self, uid, enable, interactive):
        if self.linger_log:
            with open(self.linger_log, "a") as log:
                log.write("%d %d %d\n" % (uid, int(enable), int(interactive)))
        if self.refuse_linger:
            raise dbus.exceptions.DBusException(
                "Access denied", name="org.freedesktop.DBus.Error.AccessDenied")
        if enable:
            self.lingering.add(int(uid))
        else:
            self.lingering.discard(int(uid))

    def remove(self, sid):
        for session in self.sessions:
            if session.sid == sid:
                self.sessions.remove(session)
                session.remove_from_connection()
                return session
        return None

    def add(self, sid, uid, cls, state=None):
        session = Session(self.bus, sid, uid, cls, state)
        self.sessions.append(session)
        return session

    @dbus.service.method(MANAGER, out_signature="a(susso)")
    def ListSessions(self):
        return [(s.sid, dbus.UInt32(s.uid), "user%d" % s.uid, "", dbus.ObjectPath(s.path))
                for s in self.sessions]

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.signal(MANAGER, signature="so")
    def SessionNew(self, sid, path):
        pass

    @dbus.service.signal(MANAGER, signature="so")
    def SessionRemoved(self, sid, path):
        pass


class Power(dbus.service.Object):
    def __init__(self, bus, on_battery):
        super().__init__(bus, "/org/freedesktop/UPower")
        self.on_battery = on_battery

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == UPOWER and name == "OnBattery":
            return dbus.Boolean(self.on_battery)
        raise unknown_property(name)

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"OnBattery": dbus.Boolean(self.on_battery)} if interface == UPOWER else {}

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    args = sys.argv[1:]
    bus = dbus.bus.BusConnection(args.pop(0))
    sessions, logind, upower, on_battery = [], True, True, False
    linger_log, refuse_linger, lingering = None, False, []
    while args:
        arg = args.pop(0)
        if arg == "--session":
            parts = args.pop(0).split(":")
            sessions.append((parts[0], int(parts[1]), parts[2] if len(parts) > 2 else "user",
                             parts[3] if len(parts) > 3 else None))
        elif arg == "--no-logind":
            logind = False
        elif arg == "--no-upower":
            upower = False
        elif arg == "--on-battery":
            on_battery = True
        elif arg == "--linger-log":
            linger_log = args.pop(0)
        elif arg == "--refuse-linger":
            refuse_linger = True
        elif arg == "--lingering":
            lingering.append(int(args.pop(0)))

    names = []
    manager = power = None
    if logind:
        manager = Manager(bus, linger_log, refuse_linger, lingering)
        for sid, uid, cls, state in sessions:
            manager.add(sid, uid, cls, state)
        names.append(dbus.service.BusName(LOGIND, bus))
    if upower:
        power = Power(bus, on_battery)
        names.append(dbus.service.BusName(UPOWER, bus))

    loop = GLib.MainLoop()

    def command(line):
        words = line.split()
        if not words:
            return
        if words[0] == "session" and manager:
            session = manager.add(words[1], int(words[2]), words[3] if len(words) > 3 else "user")
            manager.SessionNew(session.sid, dbus.ObjectPath(session.path))
        elif words[0] == "endsession" and manager:
            session = manager.remove(words[1])
            if session:
                manager.SessionRemoved(session.sid, dbus.ObjectPath(session.path))
        elif words[0] == "refuselinger" and manager:
            manager.refuse_linger = words[1] == "1"
        elif words[0] == "sleep" and manager:
            manager.PrepareForSleep(True)
        elif words[0] == "wake" and manager:
            manager.PrepareForSleep(False)
        elif words[0] == "battery" and power:
            power.on_battery = words[1] == "1"
            power.PropertiesChanged(UPOWER, {"OnBattery": dbus.Boolean(power.on_battery)},
                                    dbus.Array([], signature="s"))
        elif words[0] == "quit":
            loop.quit()
            return
        bus.flush()
        print("ok", flush=True)

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command(line)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
