#!/usr/bin/env python3
"""What a screen reader sees of the studio and the editor.

Both programs run on a private X server (Xvfb, Qt's xcb platform: the one that
carries Qt's AT-SPI bridge) inside a private D-Bus session with its AT-SPI bus,
against kmMicSim on a private PulseAudio server. Their accessibility trees are
read through pyatspi, as Orca reads them, and checked against a table: each
kind of control with the role, name, description and value it must show.

    atspi-check.py BUILD_DIR SOURCE_DIR

Exit 0: all found; 1: something missing or wrong (the table's rows and what was
seen are printed); 77: skipped, only when the AT-SPI packages, Xvfb or
dbus-run-session are not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SYSTEM_PYTHON = "/usr/bin/python3"
DEADLINE = 90  # seconds for each program to show all its rows; the rows are awaited, not timed

# program, role (as pyatspi names it), name (regular expression), what else must hold
STUDIO = [
    ("ribbon tab", "page tab", r"Preview", {"states": ["selected"]}),
    ("ribbon button", "push button", r"Record 10 s", {"description": r"Keys: Alt, P, \w"}),
    ("colour button", "push button", r"Axis", {"description": r"^[A-Z][a-z]+.*\. Colour of .*Keys: Alt, P, \w$"}),
    ("colour swatch", "list item", r"Orange, Accent 6, Darker 50%", {"opens": r"Axis"}),
    ("device row", "tree item|list item|table cell", r"SIM-0001, .+, Kelmarine Q3000", {}),
    ("output list", "combo box", r".+", {"description": r"^[^<]*Keys: Alt, P, \w$", "labelled": r"^Device"}),
    ("volume slider", "slider", r"Output volume", {"value": True, "description": r"^Keys: Alt, P, \w$"}),
    ("live meter", "animation|image|canvas", r"Level meter", {"description": r"\S"}),
    ("spectrum", "animation|image|canvas", r"Spectrum", {"description": r"\S"}),
]
EDITOR = [
    ("tool bar button", "push button", r"Apply", {"description": r"Ctrl\+Return"}),
    ("page tab", "page tab", r".+", {}),
    ("switch", "check box", r"LPF \(Low Pass filter\), On/Off", {}),
    ("switch group choice", "radio button", r"7000 Hz", {"states": ["checked"]}),
    ("slider with its value text", "slider", r"DSP Volume", {"value": True, "description": r"dB|Mute"}),
    ("beam picture", "animation|image|canvas", r".+", {"description": r"\S"}),
    ("profile list", "combo box", r".+", {"labelled": r"^Profile"}),
]


def fail(text):
    print("atspi-check: " + text, file=sys.stderr)
    sys.exit(1)


def skip(text):
    print("atspi-check: skipped: " + text)
    sys.exit(SKIP)


def ensure_tools():
    """Runs on with an interpreter that has pyatspi, on a private session bus."""
    for tool in ("Xvfb", "dbus-run-session", "pactl"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")
    if not os.access(LAUNCHER, os.X_OK):
        skip(LAUNCHER + " is not installed (at-spi2-core)")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        if sys.executable != SYSTEM_PYTHON and os.access(SYSTEM_PYTHON, os.X_OK) and subprocess.run(
                [SYSTEM_PYTHON, "-c", "import pyatspi"], capture_output=True).returncode == 0:
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
        skip("pyatspi is not installed (python3-pyatspi)")
    if "--in-session" not in sys.argv:
        # A session bus of our own: the user's desktop and its screen reader are never touched.
        # The AT-SPI bus keeps its socket in the runtime folder: one of our own too, or two
        # checks at once would share it.
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="km-atspi-run.")
        os.environ.pop("DISPLAY", None)
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv[:1] +
                  ["--in-session"] + sys.argv[1:])


def end_with_parent():
    import ctypes
    import signal
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Processes:
    """The processes the check starts, ended in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, args, log, env=None, **kw):
        # Each ends with the check, even when the check itself is killed.
        p = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, env=env, preexec_fn=end_with_parent, **kw)
        self.started.append(p)
        return p

    def stop(self):
        for p in reversed(self.started):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def await_condition(what, condition, seconds=DEADLINE, alive=()):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        for p in alive:
            if p.poll() is not None:
                fail("%s: the process %s ended (%d)" % (what, p.args[0], p.returncode))
        time.sleep(0.1)
    fail("%s: not within %d s" % (what, seconds))


def start_x(procs, work):
    # A display number of its own, drawn from a wide range: with "-displayfd" alone two
    # servers starting at once can both take the lowest free number, and one loses it.
    import random
    name = os.path.join(work, "xvfb.log")
    with open(name, "w") as log:
        for _ in range(10):
            number = random.randint(200, 899)
            read, write = os.pipe()
            xvfb = procs.start(["Xvfb", ":%d" % number, "-displayfd", str(write), "-nolisten", "tcp", "-screen",
                                "0", "1600x1000x24"], log, pass_fds=(write,))
            os.close(write)
            with os.fdopen(read) as f:
                display = f.readline().strip()  # written once the server takes clients; empty if it ended
            if display == str(number) and xvfb.poll() is None:
                return ":" + display
            xvfb.terminate()
            xvfb.wait()
    fail("Xvfb did not start (%s)" % name)


def session_has(name):
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:" + name], capture_output=True, text=True)
    return r.returncode == 0 and "boolean true" in r.stdout


def describe(o):
    import pyatspi
    value = ""
    try:
        value = " value=%g" % o.queryValue().currentValue
    except NotImplementedError:
        pass
    states = o.getState()
    shown = [pyatspi.stateToString(s) for s in (pyatspi.STATE_CHECKED, pyatspi.STATE_SELECTED, pyatspi.STATE_FOCUSED)
             if states.contains(s)]
    labels = [r.getTarget(k).name for r in o.getRelationSet()
              if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for k in range(r.getNTargets())]
    return "[%s] %r description=%r%s%s%s" % (o.getRoleName(), o.name, o.description, value,
                                           (" " + ",".join(shown)) if shown else "",
                                           (" labelled by %r" % labels[0]) if labels else "")


def walk(o, out, depth=0):
    if o is None or depth > 40:
        return
    try:
        out.append(o)
        for i in range(o.childCount):
            walk(o.getChildAtIndex(i), out, depth + 1)
    except Exception:  # an object that went away while read: the next walk sees the tree anew
        pass


def application(name):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def matches(o, role, name, extra):
    import pyatspi
    try:
        if not re.fullmatch(role, o.getRoleName()) or not re.fullmatch(name, o.name or ""):
            return False
        if "description" in extra and not re.search(extra["description"], o.description or ""):
            return False
        if extra.get("value"):
            o.queryValue()
        if "labelled" in extra:  # a list's name is its current text; its label comes by this relation
            labels = [r.getTarget(k).name for r in o.getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for k in range(r.getNTargets())]
            if not any(re.search(extra["labelled"], label or "") for label in labels):
                return False
        for s in extra.get("states", []):
            if not o.getState().contains(getattr(pyatspi, "STATE_" + s.upper())):
                return False
        return True
    except Exception:
        return False


def check(program, table, app_name, proc):
    from gi.repository import Atspi, GLib
    found = {}
    opened = set()
    # A popup is no child of the application: a screen reader meets it by the focus it takes.
    focused = []
    listener = Atspi.EventListener.new(lambda event: focused.append(event.source) if event.detail1 else None)
    listener.register("object:state-changed:focused")

    def look():
        while GLib.MainContext.default().iteration(False):
            pass
        app = application(app_name)
        if app is None:
            return False
        objects = []
        walk(app, objects)
        for o in focused:
            walk(o, objects)
        for row in table:
            label, role, name, extra = row
            if label in found:
                continue
            if "opens" in extra and label not in opened:
                # A popup's items: opened as a screen reader user opens it, by the button's action.
                for o in objects:
                    if matches(o, "push button", extra["opens"], {}):
                        action = o.queryAction()
                        for k in range(action.nActions):
                            if action.getName(k).lower() in ("showmenu", "press"):
                                action.doAction(k)  # answered at once: the menu opens afterwards
                                opened.add(label)
                                break
                        break
                continue
            for o in objects:
                if matches(o, role, name, extra):
                    found[label] = describe(o)
                    break
        return len(found) == len(table)

    end = time.monotonic() + DEADLINE
    while time.monotonic() < end and not look():
        if proc.poll() is not None:
            break
        time.sleep(0.2)
    listener.deregister("object:state-changed:focused")
    print("%s, as a screen reader sees it:" % program)
    for label, role, name, extra in table:
        print("  %-26s %s" % (label, found.get(label, "MISSING: [%s] %r %s" % (role, name, extra))))
    return len(found) == len(table)


def main():
    ensure_tools()
    args = [a for a in sys.argv[1:] if a != "--in-session"]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    build, source = (os.path.abspath(a) for a in args)
    binaries = os.path.join(build, "bin")
    work = tempfile.mkdtemp(prefix="km-atspi.")
    procs = Processes()
    server_dir = os.path.join(work, "server")
    fixture = os.path.join(source, "scripts", "lib", "sound-server.sh")
    ok = False
    try:
        log = open(os.path.join(work, "programs.log"), "w")
        display = start_x(procs, work)
        os.environ["DISPLAY"] = display  # the bus's address goes to this server's root window
        bus = procs.start([LAUNCHER, "--launch-immediately"], log)
        await_condition("the AT-SPI bus", lambda: session_has("org.a11y.Bus"), alive=[bus])

        env = dict(os.environ, KM_PULSE_OWNER=str(os.getpid()))
        pulse = subprocess.run(["bash", fixture, "start", server_dir], capture_output=True, text=True, env=env)
        if pulse.returncode != 0:
            fail("no sound server: " + pulse.stderr)
        run = os.path.join(work, "run")
        os.makedirs(run, mode=0o700)
        env.update(PULSE_SERVER=pulse.stdout.strip(), KM_DEVICE_SIM=os.path.join(work, "sim.sock"),
                   KM_REGISTRY_ROOT=os.path.join(work, "registry"), HOME=os.path.join(work, "home"),
                   XDG_RUNTIME_DIR=run, XDG_STATE_HOME=os.path.join(work, "state"),
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        sim = procs.start([os.path.join(binaries, "kmMicSim"), "serve", "--socket", env["KM_DEVICE_SIM"],
                           "--signal", "tone:1000:-20", "--mic", "SIM-0001:Q3000", "--mic", "Q31:Q3100"],
                          log, env=env)
        await_condition("the simulator's source", lambda: "kmmicsim_SIM-0001" in subprocess.run(
            ["pactl", "list", "short", "sources"], capture_output=True, text=True, env=env).stdout, alive=[sim])

        studio = procs.start([os.path.join(binaries, "kmVoxBench2")], log, env=env)
        ok_studio = check("The studio (kmVoxBench2)", STUDIO, "kmVoxBench2", studio)
        editor = procs.start([os.path.join(binaries, "DspTuner1"), "/SN:Q31", "/API:1", "/FW:16", "/DN:Q3100",
                              "/FN:Kelmarine Q3100"], log, env=env)
        ok_editor = check("The editor (DspTuner1)", EDITOR, "DspTuner1", editor)
        ok = ok_studio and ok_editor
    finally:
        procs.stop()
        subprocess.run(["bash", fixture, "stop", server_dir], capture_output=True)
        shutil.rmtree(os.environ["XDG_RUNTIME_DIR"], ignore_errors=True)
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("atspi-check: the programs' output is in " + work, file=sys.stderr)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
