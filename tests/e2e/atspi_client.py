#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Drives Tavro Volume the way a screen reader does, over AT-SPI.

Usage: atspi_client.py describe | set-value PERCENT | press NAME

Waits up to 20 s for the application on the accessibility bus, then:
  describe   prints one line per fact: "app|NAME", "showing|yes/no",
             "control|ROLE|NAME|DESCRIPTION" for each push button, slider
             and label, "labelled-by|NAME" for the slider, and
             "value|CURRENT|MINIMUM|MAXIMUM|STEP"
  set-value  sets the slider's value through the Value interface
  press      does the first action ("Press") of the button with that name
Exits 1 when the application or the control isn't found.
"""
import sys
import time

import pyatspi

APP_NAME = "Tavro Volume"


def find_app():
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP_NAME and app.childCount > 0:
                return app
        time.sleep(0.1)
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


# The roles by their number: their names change between AT-SPI releases
# ("push button" became "button" in 2.56).
ROLES = {pyatspi.ROLE_PUSH_BUTTON: "push button", pyatspi.ROLE_SLIDER: "slider",
         pyatspi.ROLE_LABEL: "label"}


def role_of(node):
    return ROLES.get(node.getRole(), node.getRoleName())


def control(app, role, name=None):
    for node in descendants(app):
        if role_of(node) == role and (name is None or node.name == name):
            return node
    return None


def describe(app):
    print(f"app|{app.name}")
    window = app[0]
    showing = window.getState().contains(pyatspi.STATE_SHOWING)
    print(f"showing|{'yes' if showing else 'no'}")
    for node in descendants(app):
        if role_of(node) in ROLES.values():
            print(f"control|{role_of(node)}|{node.name}|{node.description}")
    slider = control(app, "slider")
    for relation in slider.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                print(f"labelled-by|{relation.getTarget(i).name}")
    value = slider.queryValue()
    print(f"value|{value.currentValue:g}|{value.minimumValue:g}|{value.maximumValue:g}"
          f"|{value.minimumIncrement:g}")


def main():
    app = find_app()
    if app is None:
        print("no application named " + APP_NAME, file=sys.stderr)
        return 1
    command = sys.argv[1]
    if command == "describe":
        describe(app)
    elif command == "set-value":
        control(app, "slider").queryValue().currentValue = float(sys.argv[2])
    elif command == "press":
        button = control(app, "push button", sys.argv[2])
        if button is None:
            return 1
        button.queryAction().doAction(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
