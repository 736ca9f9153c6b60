#!/usr/bin/python3
"""What a blind presenter hears: the program driven with the keyboard under Orca.

Starts an X server, a session bus, the accessibility bus, speech-dispatcher (its
sound sent to ALSA's null device) and Orca, all of their own, then the real program.
Keys go in through XTest, as a person types them; what is checked is what Orca
spoke, read from its debug log, where every utterance is a "SPEECH OUTPUT" line:

- the settings window's first Tab round: every control named as the focus arrives,
  its value after its name (73 as 73, an empty box as empty), the title mode with
  what it sets;
- a 0 typed into a box read back by Orca's "where am I";
- opening the display: the start time, once;
- a 0:12 run, in real time: the last ten seconds one by one, 00:12 and 00:11 not
  (the cadence), "时间到" once, nothing cut off and nothing else said meanwhile
  (the title scrolls and the time flashes);
- F3: the start time again; ESC: back in the settings window on 确定.

    test_orca.py PROGRAM           # exit code 0 when all checks pass
    test_orca.py PROGRAM --keep    # also copies Orca's log to ./orca-debug.log

Anything that cannot start (Orca included) is a failure, never a skip. Everything it
starts runs in process groups of its own and is ended on the way out.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import (Processes, check, failures, start_accessibility_bus,
                             start_session_bus)

SETTINGS_TITLE = "VelmorTarquane程序-Ostrevin"

# The first Tab round from 确定: what Orca says as each control takes the focus,
# the control's name and role first, then its value.
FIRST_ROUND = [
    ("起始倒计时（分） text.", "空."),
    ("起始倒计时（秒） text.", "空."),
    ("倒数（秒开始闪动提示） text.", "空."),
    ("文字颜色 collapsed push button.", "红色."),
    ("背景颜色 collapsed push button.", "黑色."),
    ("活动名称 text.", "空."),
    ("活动文字大小 text.", "73 selected."),
    ("活动标题居中不滚动 combo box.", "活动标题方式."),
    ("确定 push button.", None),
]

# What Orca says of a key pressed (its key echo), before what the key did.
KEY_ECHOES = {"tab", "left shift", "space", "down", "F2", "F3", "escape", "return"}

SPEECH = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)'")


class Speech:
    """What Orca has said so far, read from its debug log: (seconds, utterance)."""

    def __init__(self, path):
        self.path = path
        self.said = []
        self.lines = []
        self.read_to = 0

    def update(self):
        try:
            with open(self.path, "rb") as log:
                log.seek(self.read_to)
                data = log.read()
        except FileNotFoundError:
            return
        # Only whole lines: Orca may be half-way through writing one.
        end = data.rfind(b"\n") + 1
        self.read_to += end
        for line in data[:end].decode(errors="replace").splitlines():
            self.lines.append(line)
            match = SPEECH.match(line)
            if match:
                h, m, s, text = match.groups()
                # A key echo ends in a space; an utterance before Orca's voice data.
                text = re.sub(r"'?\s*\{'established.*$", "", text).strip()
                self.said.append((int(h) * 3600 + int(m) * 60 + float(s), text))

    def mark(self):
        self.update()
        return len(self.said)

    def since(self, mark):
        self.update()
        return [text for _, text in self.said[mark:]]

    def wait_for(self, what, predicate, mark, timeout):
        """Polls until predicate(utterances since mark) holds; the utterances."""
        deadline = time.monotonic() + timeout
        while True:
            said = self.since(mark)
            if predicate(said):
                return said
            if time.monotonic() >= deadline:
                print(f"      timed out after {timeout:.0f} s waiting for {what}; "
                      f"heard {said}", flush=True)
                return said
            time.sleep(0.05)

    def settle(self, mark, quiet=0.6, timeout=5.0):
        """Waits until Orca has said nothing new for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        count, since = -1, time.monotonic()
        while time.monotonic() < deadline:
            now = len(self.since(mark))
            if now != count:
                count, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
            time.sleep(0.05)
        return self.since(mark)


def spoken(said):
    """What was said, without Orca's echo of the keys pressed."""
    return [text for text in said if text not in KEY_ECHOES]


def start_x(procs, workdir):
    read_end, write_end = os.pipe()
    # No reset when the last client goes: a client connecting meanwhile (Orca, as
    # the registry lets go) would be turned away.
    procs.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                stderr=open(os.path.join(workdir, "xvfb.log"), "wb"))
    os.close(write_end)
    # The number, then a newline in a write of its own: closing the pipe before the
    # newline is in would end the server.
    data = b""
    deadline = time.monotonic() + 15
    while not data.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            data += chunk
    os.close(read_end)
    number = data.decode().strip() if data.endswith(b"\n") else ""
    if not number:
        raise RuntimeError("the X server (Xvfb) did not start")
    return ":" + number


def start_session(procs, workdir):
    """X server, session bus, accessibility bus, speech-dispatcher; the environment."""
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY",
                 "SPEECHD_ADDRESS"):
        env.pop(name, None)
    # An X server of its own: the registry publishes the accessibility bus on its
    # root window, and the keys typed here reach no other test.
    env["DISPLAY"] = start_x(procs, workdir)
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(procs, workdir, env,
                                                        stderr=subprocess.DEVNULL)
    # Orca's settings, speech-dispatcher's socket and everything else they write
    # stay in the work directory.
    for name, sub in (("HOME", "home"), ("XDG_RUNTIME_DIR", "run"),
                      ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache")):
        env[name] = os.path.join(workdir, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env["GSETTINGS_BACKEND"] = "memory"
    start_accessibility_bus(procs, env, stderr=subprocess.DEVNULL)

    # speech-dispatcher with no sound server blocks in its audio output; ALSA's null
    # device takes the sound and drops it. Started here, in the foreground, so it
    # ends with the test (one Orca spawns itself outlives it).
    conf = os.path.join(workdir, "speechd")
    os.makedirs(conf)
    with open(os.path.join(conf, "speechd.conf"), "w") as out:
        out.write('AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                  'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n')
    socket = os.path.join(env["XDG_RUNTIME_DIR"], "speechd.sock")
    procs.start(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-c", "unix_socket",
                 "-S", socket, "-L", workdir], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(socket):
        if time.monotonic() > deadline:
            raise RuntimeError("speech-dispatcher did not start")
        time.sleep(0.05)
    env["SPEECHD_ADDRESS"] = f"unix_socket:{socket}"
    return env


# Orca as /usr/bin/orca starts it, except that it does not refuse to start while the
# user has another Orca running (a desktop's, another test's: none of this one's
# business), and that its debug log is written line by line, as it speaks.
ORCA_LAUNCHER = """
import functools, importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("orca_script", "/usr/bin/orca")
module_spec = importlib.util.spec_from_loader("orca_script", loader)
script = importlib.util.module_from_spec(module_spec)
loader.exec_module(script)
script.otherOrcas = lambda: []
script.open = functools.partial(open, buffering=1)
sys.argv = ["orca"] + sys.argv[1:]
sys.exit(script.main())
"""


def start_orca(procs, env, workdir, speech):
    prefs = os.path.join(workdir, "orca")
    os.makedirs(prefs)
    errors = open(os.path.join(workdir, "orca-stderr.log"), "wb")
    # No braille display: Orca would look for one at every move.
    orca = procs.start(["/usr/bin/python3", "-c", ORCA_LAUNCHER, "--user-prefs", prefs,
                        "--disable", "braille", "--debug-file", speech.path], env=env,
                       stdout=errors, stderr=errors)
    said = speech.wait_for("Orca to start", lambda s: "Screen reader on." in s, 0, 30)
    if orca.poll() is not None or "Screen reader on." not in said:
        with open(os.path.join(workdir, "orca-stderr.log"), errors="replace") as log:
            tail = log.read()[-2000:]
        raise RuntimeError(f"Orca did not start (exit code {orca.poll()}):\n{tail}")
    # Speech must really go out: Orca hands what it says to speech-dispatcher.
    deadline = time.monotonic() + 5
    while not any("SPEECH DISPATCHER: Speaking" in line for line in speech.lines):
        if time.monotonic() > deadline:
            raise RuntimeError("Orca speaks, but not through speech-dispatcher")
        time.sleep(0.05)
        speech.update()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    for tool in ("Xvfb", "dbus-daemon", "xdotool", "orca", "speech-dispatcher"):
        if shutil.which(tool) is None:
            print(f"FAIL  {tool} is missing (scripts/setup.sh test installs it)")
            return 1
    procs = Processes()
    workdir = tempfile.mkdtemp(prefix="fc-orca.")
    speech = Speech(os.path.join(workdir, "orca-debug.log"))
    try:
        env = start_session(procs, workdir)
        start_orca(procs, env, workdir, speech)
        return run(program, procs, env, speech)
    except RuntimeError as error:
        print(f"FAIL  {error}", flush=True)
        return 1
    finally:
        procs.stop_all()
        if "--keep" in sys.argv[2:] and os.path.exists(speech.path):
            shutil.copy(speech.path, "orca-debug.log")
        shutil.rmtree(workdir, ignore_errors=True)


def run(program, procs, env, speech):
    def keys(*names):
        subprocess.run(["xdotool", "key", "--delay", "150", *names], env=env, check=True)

    def typed(text):
        subprocess.run(["xdotool", "type", "--delay", "150", text], env=env, check=True)

    app_env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    mark = speech.mark()
    # Qt's complaints about key events the registry answered late go to a file of
    # their own, shown when a check fails.
    app_log = os.path.join(env["HOME"], "program.log")
    with open(app_log, "wb") as out:
        app = procs.start([program], env=app_env, stdout=out, stderr=out)
    said = speech.wait_for("the settings window", lambda s: "确定 push button." in s, mark, 20)
    check(f"{SETTINGS_TITLE} frame." in said and "确定 push button." in said,
          f"settings: the window and 确定 are said as it opens ({said})")
    speech.settle(mark)

    # The first round: each Tab, then what Orca says once the focus has arrived.
    for name, value in FIRST_ROUND:
        mark = speech.mark()
        keys("Tab")
        said = spoken(speech.wait_for(
            name, lambda s: name in s and (value is None or value in s), mark, 5))
        where = said.index(name) if name in said else -1
        check(where == 0, f"first Tab round: '{name}' is the first thing said ({said})")
        if value is not None:
            check(where >= 0 and said[where + 1:where + 2] == [value],
                  f"first Tab round: '{value}' follows '{name}' ({said})")
        speech.settle(mark)

    # On 确定. Into the minutes box: a 0 typed is read back as 0 by "say line".
    mark = speech.mark()
    keys("Tab")
    speech.wait_for("the minutes box", lambda s: "起始倒计时（分） text." in s, mark, 5)
    typed("0")
    speech.settle(mark)
    mark = speech.mark()
    keys("KP_Enter")  # Orca's desktop layout: where am I
    speech.wait_for("where am I", lambda s: "起始倒计时（分） text." in s, mark, 5)
    said = spoken(speech.settle(mark))
    check(said == ["起始倒计时（分） text.", "0."],
          f"minutes box: where am I reads a 0 typed as 0 ({said})")

    # 0:12, the last 5 seconds flashing, a scrolling title; back to 确定 and open.
    keys("Tab")
    typed("12")
    keys("Tab")
    typed("5")
    keys("Tab", "Tab", "Tab")
    typed("Talk")
    keys("Tab", "Tab")
    speech.settle(speech.mark())
    # The scrolling title. (Orca 43 says nothing of a Qt combo box's entry changed
    # in place: it takes the box's renaming as redundant, and Qt's box has no
    # selection of its own to tell.)
    mark = speech.mark()
    keys("Down", "Tab")
    speech.wait_for("确定", lambda s: "确定 push button." in s, mark, 5)
    speech.settle(mark)

    mark = speech.mark()
    keys("space")
    speech.wait_for("the display", lambda s: "00:12 label." in s, mark, 10)
    said = spoken(speech.settle(mark, quiet=1.5))
    check(said == ["全屏倒计时 frame.", "00:12 label."],
          f"display: opening says the window, then the start time once ({said})")

    # The run, in real time: F2, then nothing is touched until the end.
    mark = speech.mark()
    keys("F2")
    speech.wait_for("时间到", lambda s: "notification 时间到." in s, mark, 20)
    said = speech.settle(mark, quiet=1.5)
    heard = spoken(said)
    times = [(t, text) for t, text in speech.said[mark:] if text not in KEY_ECHOES]
    expected = [f"notification 00:{s:02d}." for s in range(10, -1, -1)] + [
        "notification 时间到."]
    check(heard == expected,
          f"run: the last ten seconds one by one, then 时间到 once, nothing else "
          f"(heard {heard})")
    if len(times) == len(expected):
        span = times[-1][0] - times[0][0]
        check(9.0 <= span <= 13.0,
              f"run: said as the time passes, 00:10 to 时间到 in about 11 s ({span:.1f} s)")
    # Polite: nothing said during the run cut off what was being said.
    start = next((i for i, line in enumerate(speech.lines)
                  if "SPEECH OUTPUT: 'F2" in line), None)
    cut = [line for line in speech.lines[start + 1:] if "Interrupting presentation" in line] \
        if start is not None else ["no F2 heard"]
    check(not cut, f"run: nothing was interrupted ({len(cut)} interruptions)")

    mark = speech.mark()
    keys("F3")
    speech.wait_for("the start time", lambda s: "notification 00:12." in s, mark, 5)
    said = spoken(speech.settle(mark, quiet=1.5))
    check(said == ["notification 00:12."], f"F3: the start time is said again ({said})")

    mark = speech.mark()
    keys("Escape")
    speech.wait_for("确定", lambda s: "确定 push button." in s, mark, 10)
    said = spoken(speech.settle(mark))
    check(said == [f"{SETTINGS_TITLE} frame.", "确定 push button."],
          f"ESC: back in the settings window, on 确定 ({said})")

    check(app.poll() is None, "the program is still running at the end")
    keys("Escape")
    try:
        app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        pass
    check(app.returncode == 0, f"the program ends with exit code 0 after ESC "
          f"(got {app.returncode})")
    if failures:
        with open(app_log, errors="replace") as log:
            print("--- the program's output\n" + log.read()[-3000:])
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
