#!/usr/bin/python3
"""Reads Pelmoria's windows through AT-SPI, as a screen reader does, and
prints each window's tree: role, name, what a label or field shows (its
text), a value, and the states that matter (showing, checked). Marks what a
reader would trip over: a window that is no dialog or frame or has no name,
a control without a name, a popup menu named by its own choice.

With --open it first presses "Preferences" in the main window, then "New
Rule ..." in the preferences window, and opens "About Pelmoria" from the
menu, so that every kind of window is read. Run it inside the session that
scripts/a11y-tree.sh starts (a D-Bus session with the accessibility bus).
Exits 1 when it marked anything.
"""
import sys
import time

import pyatspi

WINDOW_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_ALERT}
CONTROL_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX,
                 pyatspi.ROLE_TABLE, pyatspi.ROLE_TEXT, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_MENU_ITEM,
                 pyatspi.ROLE_LINK}
problems = []


def app(name="pelmoria", wait=20.0):
    end = time.time() + wait
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for a in desktop:
            if a is not None and a.name.lower().startswith(name):
                return a
        time.sleep(0.3)
    sys.exit("no application named %s on the accessibility bus" % name)


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return None


def value_of(acc):
    try:
        return acc.queryValue().currentValue
    except NotImplementedError:
        return None


def line(acc, depth, window):
    role = acc.getRole()
    states = acc.getState()
    parts = ["  " * depth + acc.getRoleName(), repr(acc.name)]
    shown = text_of(acc)
    if shown is not None and (role != pyatspi.ROLE_TEXT or shown):
        parts.append("text=%r" % shown)
    v = value_of(acc)
    if v is not None:
        parts.append("value=%r" % v)
    if acc.description:
        parts.append("description=%r" % acc.description)
    if states.contains(pyatspi.STATE_CHECKED):
        parts.append("checked")

    if not states.contains(pyatspi.STATE_SHOWING):
        parts.append("(not showing)")
    print(" ".join(parts))
    where = "%s / %s %r" % (window, acc.getRoleName(), acc.name)
    if role in CONTROL_ROLES and not acc.name.strip() and states.contains(pyatspi.STATE_SHOWING):
        problems.append("no name: " + where)
    if role == pyatspi.ROLE_COMBO_BOX and (shown is None or shown == acc.name):
        problems.append("named by its choice, or no choice to read: " + where)


def dump(acc, depth, window, limit=400):
    line(acc, depth, window)
    if acc.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST):
        try:
            t = acc.queryTable()
            heads = [t.getColumnDescription(c) for c in range(t.nColumns)]
            print("  " * (depth + 1) + "columns %d: %r, rows %d" % (t.nColumns, heads, t.nRows))
            for r in range(min(t.nRows, 3)):
                cells = []
                for c in range(t.nColumns):
                    cell = t.getAccessibleAt(r, c)
                    st = cell.getState()
                    mark = "" if st.contains(pyatspi.STATE_SHOWING) else " (not showing)"
                    if st.contains(pyatspi.STATE_CHECKED):
                        mark += " checked"
                    cells.append(cell.name + mark)
                print("  " * (depth + 1) + "row %d: %r" % (r, cells))
        except NotImplementedError:
            pass
        return
    for i in range(min(acc.childCount, limit)):
        child = acc.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1, window)


def find(acc, role, name):
    if acc.getRole() == role and acc.name == name:
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        found = child and find(child, role, name)
        if found:
            return found
    return None


def press(application, role, name):
    for window in application:
        target = find(window, role, name)
        if target:
            action = target.queryAction()
            for i in range(action.nActions):
                if action.getName(i) in ("Press", "press", "click", "Toggle", "SetFocus") or i == 0:
                    action.doAction(i)
                    time.sleep(1.0)
                    return True
    print("cannot find %s %r to press" % (pyatspi.Role(role).__str__(), name), file=sys.stderr)
    return False


def main():
    application = app()
    if "--open" in sys.argv:
        press(application, pyatspi.ROLE_PUSH_BUTTON, "Preferences")
        press(application, pyatspi.ROLE_PUSH_BUTTON, "New Rule ...")
        press(application, pyatspi.ROLE_MENU_ITEM, "About Pelmoria ...")
        time.sleep(1.0)
    for window in application:
        title = window.name
        print("=" * 8, window.getRoleName(), repr(title))
        if window.getRole() not in WINDOW_ROLES:
            problems.append("window %r is a %s" % (title, window.getRoleName()))
        if not title.strip():
            problems.append("window without a name (%s)" % window.getRoleName())
        dump(window, 0, title)
    print()
    for p in problems:
        print("PROBLEM:", p)
    print("%d windows, %d problems" % (application.childCount, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
