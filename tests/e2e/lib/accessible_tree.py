"""Prints the accessibility tree of one process's windows as JSON, as a screen reader sees it.

Usage: accessible_tree.py <pid>
Each node: role, name, id (the page element's id), text, states, extents (logical screen pixels), children.
A password field's text is never read, only its length (the node's length).
"""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# The page keeps changing while it is read (the stopwatch redraws its strip every second), so a node can go
# between counting a parent's children and reading one; such a read starts again from the top.
ATTEMPTS = 5


class TreeChanged(Exception):
    pass


def text_of(node, role):
    if role == 'password text' or 'Text' not in node.get_interfaces():
        return ''
    return Atspi.Text.get_text(node, 0, -1)


def child_at(node, index):
    child = node.get_child_at_index(index)
    if child is None:
        raise TreeChanged()
    return child


def describe(node):
    role = node.get_role_name()
    box = node.get_extents(Atspi.CoordType.SCREEN)
    states = node.get_state_set()
    length = {'length': Atspi.Text.get_character_count(node)} if role == 'password text' else {}
    return {
        **length,
        'role': role,
        'name': node.get_name(),
        'id': (node.get_attributes() or {}).get('id'),
        'text': text_of(node, role),
        'states': [state.value_nick for state in states.get_states()] if states else [],
        'x': box.x, 'y': box.y, 'width': box.width, 'height': box.height,
        'children': [describe(child_at(node, i)) for i in range(node.get_child_count())],
    }


def windows_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return [describe(child_at(app, j)) for j in range(app.get_child_count())]
    return []


def read_windows(pid):
    for attempt in range(ATTEMPTS):
        try:
            return windows_of(pid)
        except (TreeChanged, GLib.Error):
            if attempt == ATTEMPTS - 1:
                raise


if __name__ == '__main__':
    json.dump(read_windows(int(sys.argv[1])), sys.stdout, ensure_ascii=False)
