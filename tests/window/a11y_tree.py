#!/usr/bin/python3
"""Reads tovrin-wallet's windows through the accessibility tree (AT-SPI over D-Bus), as a screen
reader would, for the end-to-end tests:

  a11y_tree.py rows LIST           the first column of the list (tree) named LIST, one per line
  a11y_tree.py center LIST ROW     screen x and y of the middle of that row of LIST
  a11y_tree.py tab NAME            screen x and y of the middle of the page tab NAME

Needs the session bus of the test (DBUS_SESSION_BUS_ADDRESS) with the accessibility bus launcher
on it, and the application started with accessibility on. Exits 1 when the object is not found.
"""
import sys

import dbus

ACCESSIBLE = 'org.a11y.atspi.Accessible'
TABLE = 'org.a11y.atspi.Table'
COMPONENT = 'org.a11y.atspi.Component'
SCREEN = 0  # coordinate type of GetExtents


def a11y_bus():
    session = dbus.SessionBus()
    address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(
        dbus_interface='org.a11y.Bus')
    return dbus.bus.BusConnection(address)


class Node:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path
        self.obj = bus.get_object(name, path, introspect=False)

    def prop(self, interface, key):
        return self.obj.Get(interface, key, dbus_interface='org.freedesktop.DBus.Properties')

    def label(self):
        return str(self.prop(ACCESSIBLE, 'Name'))

    def role(self):
        return str(self.obj.GetRoleName(dbus_interface=ACCESSIBLE))

    def children(self):
        return [Node(self.bus, n, p) for n, p in self.obj.GetChildren(dbus_interface=ACCESSIBLE)]

    def center(self):
        x, y, w, h = self.obj.GetExtents(dbus.UInt32(SCREEN), dbus_interface=COMPONENT)
        return int(x + w // 2), int(y + h // 2)


def find(node, role, label):
    """The first node under node (depth first) with that role and name."""
    stack = [node]
    while stack:
        current = stack.pop()
        if current.role() == role and current.label() == label:
            return current
        stack.extend(reversed(current.children()))
    return None


def wallet_root(bus):
    root = Node(bus, 'org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    for app in root.children():
        if app.label() == 'TovrinWallet':
            return app
    return None


def rows(tree):
    count = int(tree.prop(TABLE, 'NRows'))
    cells = []
    for row in range(count):
        name, path = tree.obj.GetAccessibleAt(row, 0, dbus_interface=TABLE)
        cells.append(Node(tree.bus, name, path))
    return cells


def main(argv):
    bus = a11y_bus()
    app = wallet_root(bus)
    if app is None:
        return 1
    if argv[1] == 'rows':
        tree = find(app, 'tree', argv[2])
        if tree is None:
            return 1
        for cell in rows(tree):
            print(cell.label())
        return 0
    if argv[1] == 'center':
        tree = find(app, 'tree', argv[2])
        cell = next((c for c in rows(tree) if c.label() == argv[3]), None) if tree else None
        if cell is None:
            return 1
        print(*cell.center())
        return 0
    if argv[1] == 'tab':
        tab = find(app, 'page tab', argv[2])
        if tab is None:
            return 1
        print(*tab.center())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
