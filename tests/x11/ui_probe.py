#!/usr/bin/python3
"""Finds a control of a running program through the accessibility bus, so
that the journeys click it where it shows on the screen.

  ui_probe.py ready
      starts the accessibility bus of the session (before the program
      starts, so that the program registers with it)
  ui_probe.py find TITLE ROLE NAME
      prints "x y", the centre of the first showing, enabled control of
      role ROLE whose name (or, for a text field, its text) starts with
      NAME, in a window of the program whose title contains TITLE; exit code
      1 when there is none. The centre is taken from the window's top left
      corner: where the window lies on the screen the X server knows, while
      the program may not have heard yet where the window manager put it
  ui_probe.py items TITLE ROLE NAME
      prints the names of the items of that control (the files a list
      shows), one a line; exit code 1 when there is no such control
"""
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

# Their items are many and never what a journey clicks.
SKIPPED = {'tree', 'tree table', 'table', 'list', 'list box', 'menu', 'page tab list', 'combo box'}
# ...unless such an item is what is sought.
ITEMS = {'list item', 'tree item', 'table cell'}


def showing(obj):
    states = obj.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.ENABLED)


def shown_text(obj):
    """The text a text field holds ('' when it has none)."""
    try:
        text = obj.get_text_iface()
        return Atspi.Text.get_text(text, 0, -1) or '' if text is not None else ''
    except (AttributeError, TypeError, gi.repository.GLib.GError):
        return ''


def matches(obj, role, name):
    # A text field is found by its name (its label) or by the text it holds.
    return (obj.get_name() or '').startswith(name) or (role == 'text' and shown_text(obj).startswith(name))


def search(obj, role, name, depth=0):
    if depth > 40:
        return None
    try:
        obj_role = obj.get_role_name()
        if obj_role == role and matches(obj, role, name) and showing(obj):
            return obj
        if obj_role in SKIPPED and role not in ITEMS:
            return None
        for i in range(obj.get_child_count()):
            child = obj.get_child_at_index(i)
            if child is not None:
                found = search(child, role, name, depth + 1)
                if found is not None:
                    return found
    except gi.repository.GLib.GError:
        # The window changed under the walk: nothing found this time.
        return None
    return None


def find(title, role, name, found_with=None):
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(a)
        if app is None:
            continue
        for w in range(app.get_child_count()):
            window = app.get_child_at_index(w)
            if window is None or title not in (window.get_name() or ''):
                continue
            found = search(window, role, name)
            if found is not None and found_with is not None:
                return found_with(found)
            if found is not None:
                # Both as the program has them: the difference holds where
                # the window lies.
                box = found.get_extents(Atspi.CoordType.SCREEN)
                corner = window.get_extents(Atspi.CoordType.SCREEN)
                if box.width > 0 and box.height > 0:
                    print(box.x - corner.x + box.width // 2, box.y - corner.y + box.height // 2)
                    return 0
    return 1


def print_items(control):
    for i in range(control.get_child_count()):
        item = control.get_child_at_index(i)
        if item is not None:
            print(item.get_name() or '')
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == 'ready':
        Atspi.get_desktop(0).get_child_count()
        return 0
    if len(argv) == 5 and argv[1] == 'find':
        return find(argv[2], argv[3], argv[4])
    if len(argv) == 5 and argv[1] == 'items':
        return find(argv[2], argv[3], argv[4], print_items)
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
