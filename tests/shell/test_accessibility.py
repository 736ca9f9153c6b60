#!/usr/bin/python3
"""The program as a screen reader sees it.

Starts the real program on the X server in $DISPLAY with a private session bus and
accessibility bus of its own, reads its accessibility tree over AT-SPI (pyatspi) and
checks it against tables: the settings window's controls, labels and colours, the colour
popup walked with the keyboard, then the display: the time before and after F2, what a
screen reader following it is told, and "时间到" announced.

    test_accessibility.py PROGRAM            # the checks; exit code 0 when all pass
    test_accessibility.py PROGRAM --dump     # prints the tree (settings, display)

Everything it starts (session bus, accessibility bus, registry, program) runs in
process groups of its own and is ended on the way out. A bus that cannot be started
is a failure, never a skip.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import (Processes, check, failures, start_accessibility_bus,
                             start_session_bus)

# The settings window's focusable controls: name and AT-SPI role.
SETTINGS_CONTROLS = [
    ("确定", "push button"),
    ("起始倒计时（分）", "text"),
    ("起始倒计时（秒）", "text"),
    ("倒数（秒开始闪动提示）", "text"),
    ("文字颜色", "push button"),
    ("背景颜色", "push button"),
    ("活动名称", "text"),
    ("活动文字大小", "text"),
    ("活动标题居中不滚动", "combo box"),
]
SETTINGS_LABELS = [
    "起始倒计时：",
    "分",
    "秒",
    "倒数：",
    "秒开始闪动提示",
    "文字颜色：",
    "背景颜色：",
    "活动名称：",
    "活动文字大小：",
    "F2 开始  F3重置  ESC退出",
]
# Colour pickers: name -> the colour they report at start.
PICKER_COLOURS = {"文字颜色": "红色", "背景颜色": "黑色"}
# The popup's items, row by row, then the entry for the full colour dialog.
PALETTE = ("黑色 藏青 墨绿 深青 红褐 紫红 褐绿 浅灰 灰色 蓝色 绿色 艳青 红色 品红 "
           "黄色 白色 蓝灰 藏蓝 嫩绿 青绿 黄褐 粉红 嫩黄 银白 紫色 天蓝 灰绿 青蓝 "
           "橙黄 桃红 芙红 深灰").split() + ["其它颜色..."]


def pump():
    """Delivers the accessibility events that have arrived (once pyatspi is loaded)."""
    if "pyatspi" in sys.modules:
        from gi.repository import GLib

        context = GLib.MainContext.default()
        while context.iteration(False):
            pass


def wait_for(what, predicate, timeout=20.0, step=0.05):
    """Polls predicate() until it returns something true; None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = predicate()
        except Exception:  # the tree is still being built, or an object went away
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            print(f"timed out after {timeout:.0f} s waiting for {what}", flush=True)
            return None
        time.sleep(step)


def start_buses(procs, workdir):
    """Session bus, then the accessibility bus; returns both addresses."""
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    session = start_session_bus(procs, workdir, env)
    env["DBUS_SESSION_BUS_ADDRESS"] = session
    env["GSETTINGS_BACKEND"] = "memory"
    # The launcher puts the bus's socket in $XDG_RUNTIME_DIR/at-spi (else in
    # ~/.cache/at-spi, shared by every session of the user).
    env["XDG_RUNTIME_DIR"] = workdir
    # No display: the launcher would publish its address on the X server's root
    # window, where other programs on the same server would find our bus.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    launcher = start_accessibility_bus(procs, env)

    from gi.repository import Gio, GLib

    connection = Gio.DBusConnection.new_for_address_sync(
        session,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def a11y_address():
        if launcher.poll() is not None:
            raise SystemExit("at-spi-bus-launcher exited at start-up")
        reply = connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                     "GetAddress", None, GLib.VariantType("(s)"),
                                     Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
        return reply.unpack()[0]

    address = wait_for("the accessibility bus", a11y_address, timeout=15)
    if not address:
        raise RuntimeError("the accessibility bus (at-spi-bus-launcher) did not start")
    return session, address


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def walk(acc):
    yield acc
    for child in children(acc):
        if child is not None:
            yield from walk(child)


def describe(acc, depth):
    import pyatspi

    states = acc.getState()
    flags = [name for state, name in ((pyatspi.STATE_FOCUSABLE, "focusable"),
                                      (pyatspi.STATE_FOCUSED, "focused"),
                                      (pyatspi.STATE_EXPANDABLE, "expandable"),
                                      (pyatspi.STATE_HAS_POPUP, "has-popup"))
             if states.contains(state)]
    line = f"{'  ' * depth}{acc.getRoleName()} '{acc.name}'"
    if acc.description:
        line += f" description='{acc.description}'"
    if flags:
        line += " [" + ", ".join(flags) + "]"
    return line


def dump(acc, depth=0, out=None):
    out = [] if out is None else out
    out.append(describe(acc, depth))
    for child in children(acc):
        if child is not None:
            dump(child, depth + 1, out)
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    dump_only = "--dump" in sys.argv[2:]
    if not os.environ.get("DISPLAY"):
        print("no X server: DISPLAY is not set")
        return 1
    for tool in ("dbus-daemon", "xdotool"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing")
            return 1

    procs = Processes()
    workdir = tempfile.mkdtemp(prefix="fc-a11y.")
    try:
        return run(program, dump_only, procs, workdir)
    except RuntimeError as error:
        print(f"FAIL  {error}", flush=True)
        return 1
    finally:
        procs.stop_all()
        shutil.rmtree(workdir, ignore_errors=True)


def run(program, dump_only, procs, workdir):
    session, a11y = start_buses(procs, workdir)
    # libatspi reads these when it first connects, so before pyatspi is imported.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = session
    os.environ["AT_SPI_BUS_ADDRESS"] = a11y
    import pyatspi

    env = dict(os.environ)
    env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    # Qt finds the accessibility bus through the session bus; given the address
    # directly, Qt 6.4 does not register with the registry.
    env.pop("AT_SPI_BUS_ADDRESS")
    app_proc = procs.start([program], env=env)

    desktop = pyatspi.Registry.getDesktop(0)

    def app():
        if app_proc.poll() is not None:
            raise SystemExit(f"the program exited with code {app_proc.returncode}")
        for candidate in children(desktop):
            if candidate is not None and candidate.get_process_id() == app_proc.pid:
                return candidate
        return None

    def frame_named(title):
        application = app()
        if application is None:
            return None
        application.clearCache()
        for frame in children(application):
            if frame is not None and frame.name == title and frame.childCount > 0:
                return frame
        return None

    settings = wait_for("the settings window on the accessibility bus",
                        lambda: frame_named("VelmorTarquane程序-Ostrevin"))
    if settings is None:
        return 1
    # Every control is there once the button is.
    wait_for("the settings controls", lambda: any(
        a.name == "确定" for a in walk(settings)))
    print("--- settings window")
    print("\n".join(dump(settings)), flush=True)

    nodes = list(walk(settings))[1:]
    if not dump_only:
        check_settings(nodes)
        check_popup(nodes)

    # A start time of two seconds and a scrolling title, then the display opened with
    # the button, as a screen reader's user would: text typed into the boxes through
    # the screen reader, the title mode chosen with the keyboard.
    boxes = {n.name: n for n in nodes if n.getRoleName() == "text"}
    combo = next((n for n in nodes if n.getRoleName() == "combo box"), None)
    button = next((n for n in nodes if n.getRoleName() == "push button"
                   and n.name == "确定"), None)
    if "起始倒计时（秒）" not in boxes or "活动名称" not in boxes or not combo or not button:
        check(False, "the seconds box, the title box, the title mode and 确定 are found")
        return 1
    boxes["起始倒计时（秒）"].queryEditableText().setTextContents("2")
    boxes["活动名称"].queryEditableText().setTextContents("年度大会")
    if not dump_only:
        action = combo.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("ShowMenu") if "ShowMenu" in names else 0)
        check(wait_for("the title modes' list", lambda: combo.clearCache() or any(
            c.getState().contains(pyatspi.STATE_SHOWING) for c in children(combo)),
            timeout=5) is not None, f"settings: the title modes' list opens ({names})")
        subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
        check(wait_for("the scrolling title", lambda: combo.clearCache() or
                       combo.name == "活动标题滚动播放", timeout=5) is not None,
              f"settings: Down chooses the scrolling title (got '{combo.name}')")
    button.queryAction().doAction(0)

    display = wait_for("the display window", lambda: frame_named("全屏倒计时"))
    if display is None:
        check(False, "the display window is on the accessibility bus")
        return 1
    print("--- display window")
    print("\n".join(dump(display)), flush=True)

    def time_label():
        display.clearCache()
        labels = [n for n in walk(display) if n.getRoleName() == "label"]
        return next((n for n in labels if ":" in n.name), None)

    if not dump_only:
        check_display(display, time_label)
    else:
        subprocess.run(["xdotool", "key", "F2"], check=False)
        wait_for("the time to run out", lambda: display.clearCache() or any(
            n.name == "时间到" for n in walk(display)), timeout=5)
        print("--- display window after F2, when the time has run out")
        print("\n".join(dump(display)), flush=True)

    # A program that crashed on the way (a sanitizer's report ends it) has gone.
    check(app_proc.poll() is None, "the program is still running at the end")
    # ESC closes the display, then the settings window, and the program ends.
    subprocess.run(["xdotool", "key", "Escape"], check=False)
    wait_for("the display to close", lambda: frame_named("全屏倒计时") is None, timeout=5)
    subprocess.run(["xdotool", "key", "Escape"], check=False)
    try:
        app_proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        pass
    check(app_proc.returncode == 0,
          f"the program ends with exit code 0 after ESC (got {app_proc.returncode})")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


def check_settings(nodes):
    import pyatspi

    focusable = [n for n in nodes if n.getState().contains(pyatspi.STATE_FOCUSABLE)]
    got = [(n.name, n.getRoleName()) for n in focusable]
    for name, role in SETTINGS_CONTROLS:
        check((name, role) in got, f"settings: {role} '{name}' is focusable")
    for name, role in got:
        check(bool(name), f"settings: focusable {role} has a name ('{name}')")
    statics = [n.name for n in nodes if n.getRoleName() == "label"]
    for caption in SETTINGS_LABELS:
        check(caption in statics, f"settings: label '{caption}' is static text")
    for picker in (n for n in focusable if n.name in PICKER_COLOURS):
        # What Qt's bridge passes on of "has a popup".
        check(picker.getState().contains(pyatspi.STATE_EXPANDABLE),
              f"settings: colour picker '{picker.name}' opens a popup (expandable)")
        check(picker.description == PICKER_COLOURS[picker.name],
              f"settings: colour picker '{picker.name}' reports "
              f"'{PICKER_COLOURS[picker.name]}' (got '{picker.description}')")


def check_popup(nodes):
    """The text colour's popup, opened, walked with the keyboard and confirmed."""
    import pyatspi

    picker = next((n for n in nodes if n.name == "文字颜色"), None)
    if picker is None:
        check(False, "settings: the colour picker '文字颜色' is found")
        return
    focused = []

    def heard(event):
        if event.detail1 == 1:
            focused.append(event.source.name)

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused")
    action = picker.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    # On the picker first, as a keyboard user gets there.
    if "SetFocus" in names:
        action.doAction(names.index("SetFocus"))
    check(wait_for("the picker's focus", lambda: "文字颜色" in focused, timeout=5) is not None,
          f"popup: the picker takes the focus (heard {focused})")
    check("Press" in names, f"popup: the picker can be pressed ({names})")
    action.doAction(names.index("Press") if "Press" in names else 0)

    def popup():
        picker.clearCache()
        return next((w for w in children(picker) if w.getRoleName() == "list"
                     and w.name == "文字颜色" and w.getState().contains(pyatspi.STATE_SHOWING)),
                    None)

    shown = wait_for("the colour popup", popup, timeout=5)
    check(shown is not None, "popup: a list named '文字颜色' shows")
    if shown is None:
        return
    items = children(shown)
    check([i.getRoleName() for i in items] == ["list item"] * len(PALETTE)
          and [i.name for i in items] == PALETTE,
          f"popup: {len(PALETTE)} list items named by their colours ({len(items)} items)")
    check(wait_for("the highlight on 红色", lambda: "红色" in focused, timeout=5) is not None,
          f"popup: the current colour 红色 has the focus as it opens (heard {focused})")
    # The keyboard moves the highlight; the screen reader hears where it went.
    subprocess.run(["xdotool", "key", "Right"], check=True)
    check(wait_for("the highlight on 品红", lambda: "品红" in focused, timeout=5) is not None,
          f"popup: Right moves the focus to 品红 (heard {focused})")
    subprocess.run(["xdotool", "key", "Return"], check=True)
    check(wait_for("the new colour", lambda: picker.clearCache() or
                   picker.description == "品红", timeout=5) is not None,
          f"popup: after Enter the picker reports 品红 (got '{picker.description}')")
    check(wait_for("the focus back on the picker", lambda: focused[-1] == "文字颜色",
                   timeout=5) is not None,
          f"popup: closed, the focus is back on the picker (heard {focused})")
    pyatspi.Registry.deregisterEventListener(heard, "object:state-changed:focused")


def check_display(display, time_label):
    import pyatspi

    label = wait_for("the time panel", time_label, timeout=5)
    check(label is not None and label.name == "00:02",
          f"display: the time is static text '00:02' "
          f"(got '{label.name if label else None}')")
    if label is None:
        return

    # What a screen reader following the display is told from here on.
    events = []

    def heard(event):
        events.append((event.type, event.source.getRoleName(), event.source))

    pyatspi.Registry.registerEventListener(
        heard, "object:property-change:accessible-name", "object:state-changed:showing")
    pump()

    # F2 is read from the keyboard state, as the presenter presses it.
    subprocess.run(["xdotool", "key", "F2"], check=True)
    running = wait_for("the time to count down",
                       lambda: label.clearCache() or label.name == "00:01", timeout=5)
    check(running is not None,
          f"display: after F2 the time's name is the running value '00:01' "
          f"(got '{label.name}')")
    # F4 pauses: "已暂停" is told with the time, which stays; F4 again carries on,
    # told "继续". The notification's name is what it tells now.
    def told(predicate):
        return any(type.startswith("object:state-changed:showing") and role == "notification"
                   and predicate(source.name) for type, role, source in events)
    subprocess.run(["xdotool", "key", "F4"], check=True)
    paused = wait_for("the pause to be told",
                      lambda: told(lambda name: name.startswith("已暂停 00:0")), timeout=5)
    check(paused is not None, "display: F4 tells '已暂停' with the time")
    label.clearCache()
    held = label.name
    time.sleep(1.5)
    label.clearCache()
    check(label.name == held, f"display: paused, the time stays ('{held}', then '{label.name}')")
    subprocess.run(["xdotool", "key", "F4"], check=True)
    resumed = wait_for("the resume to be told", lambda: told(lambda name: name == "继续"),
                       timeout=5)
    check(resumed is not None, "display: F4 again tells '继续'")
    ended = wait_for("the time to run out",
                     lambda: label.clearCache() or label.name == "时间到", timeout=5)
    check(ended is not None, f"display: the time's name becomes '时间到' (got '{label.name}')")
    # The notification that says it aloud (what a screen reader makes of it is
    # test_orca's to hear).
    spoken = wait_for("the notification", lambda: any(
        type.startswith("object:state-changed:showing") and role == "notification"
        and source.name == "时间到" for type, role, source in events), timeout=5)
    check(spoken is not None, "display: '时间到' is announced by a notification that shows")
    # Nothing a screen reader can land on is nameless: not the notification between
    # two announcements, not the title's label when there is no title.
    display.clearCache()
    nameless = [describe(n, 0) for n in list(walk(display))[1:]
                if n.getState().contains(pyatspi.STATE_SHOWING) and not n.name]
    check(not nameless, f"display: everything showing has a name ({nameless})")
    renamed = [e for e in events
               if e[0].startswith("object:property-change:accessible-name")]
    # 00:01, 00:00, 时间到: one change a second, told once each, and nothing else.
    check(all(source == label for _, _, source in renamed),
          "display: only the time tells of name changes")
    check(1 <= len(renamed) <= 3,
          f"display: the time's name changed once per value shown ({len(renamed)} events)")
    # ... while the title scrolled.
    band = next((n for n in walk(display) if n.getRoleName() == "label"
                 and n.name == "年度大会"), None)
    check(band is not None, "display: the title is static text '年度大会'")
    if band is not None:
        def x():
            band.clearCache()
            return band.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x
        start = x()
        check(wait_for("the title to move", lambda: x() != start, timeout=5) is not None,
              "display: the title scrolls")
    pyatspi.Registry.deregisterEventListener(
        heard, "object:property-change:accessible-name", "object:state-changed:showing")


if __name__ == "__main__":
    sys.exit(main())
