"""Making a Wine prefix for the pet: what scripts/run and the end-to-end tests'
session share. A prefix gets our registry settings (crash dialogs off, CJK font
links for the message boxes, no waits for a window manager) and is made again
when Wine or those settings change (template_key)."""

import hashlib
import os
import subprocess
import time

# Dialog and message box fonts that have no CJK glyphs of their own; Wine falls
# back along these links to Debian's fonts-wqy-zenhei.
CJK_FACE = "WenQuanYi Zen Hei"
CJK_LINK = f"wqy-zenhei.ttc,{CJK_FACE}"
LINKED_FONTS = ("Tahoma", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI")

# No Mono/Gecko installer prompts, and no menu entries written into the host's home.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


class PrefixError(Exception):
    pass


def wine_env(prefix, display, base=None):
    env = dict(os.environ if base is None else base)
    for name in ("WINESERVER", "WINELOADER", "WINEARCH", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({
        "WINEPREFIX": str(prefix),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": DLL_OVERRIDES,
        "DISPLAY": display,
        # Wine turns command-line arguments and paths into UTF-16 by the locale.
        "LC_ALL": "C.UTF-8",
    })
    return env


def _tail(path, lines=15):
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return ""


def run_logged(command, env, log, timeout):
    """Runs a Wine command with its output in log. When it fails, runs it once more
    with Wine's error messages on (WINEDEBUG=err+all, also into log) and names the
    last lines of what Wine said."""
    def once(debug_env):
        with open(log, "ab") as out:
            out.write(("$ " + " ".join(command) + "\n").encode())
            out.flush()
            try:
                return subprocess.run(command, env=debug_env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT, timeout=timeout, check=False).returncode
            except subprocess.TimeoutExpired:
                out.write(f"(did not end within {timeout} s)\n".encode())
                return None

    status = once(env)
    if status == 0:
        return
    again = once({**env, "WINEDEBUG": "-all,err+all"})
    if again == 0:
        return
    said = _tail(log)
    ended = "did not end" if status is None else f"failed with status {status}"
    raise PrefixError(f"{' '.join(command)} {ended}; see {log}" + (f"; Wine said:\n{said}" if said else ""))


def kill_prefix(prefix, display, log):
    """Ends every process of our prefix and its wine server; nothing outside it."""
    if prefix.is_dir():
        env = wine_env(prefix, display)
        with open(log, "ab") as out:
            for flag in ("-k", "-w"):
                subprocess.run(["wineserver", flag], env=env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT, timeout=30, check=False)


def reg_file_text():
    def multi_sz(*strings):
        data = "".join(s + "\0" for s in strings) + "\0"
        return "hex(7):" + ",".join(f"{b:02x}" for b in data.encode("utf-16-le"))

    lines = ["Windows Registry Editor Version 5.00", "",
             # A crash ends the program (status 5) instead of opening a dialog.
             r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]",
             '"Debugger"=""', "",
             r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]"]
    lines += [f'"{font}"={multi_sz(CJK_LINK)}' for font in LINKED_FONTS]
    # Programs made for Chinese Windows (the installer's wizard) ask for SimSun by
    # its Chinese or English name, which the prefix does not have.
    lines += ["", r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]"]
    lines += [f'"{name}"="{CJK_FACE}"' for name in ("SimSun", "宋体", "NSimSun", "新宋体")]
    # There is no window manager: for windows it would manage, Wine waits two
    # seconds for it on every hide (a message box takes 2 s to go after its button).
    lines += ["", r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"']
    return "\r\n".join(lines) + "\r\n"


def wine_version(attempts=3):
    """What `wine --version` prints. It has been seen to fail once, silently, on the
    first Wine command of a fresh machine: asked again before giving up, and then
    with what Wine said."""
    said = ""
    for attempt in range(attempts):
        try:
            done = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=60,
                                  stdin=subprocess.DEVNULL, env={**os.environ, "WINEDEBUG": "-all,err+all"})
        except FileNotFoundError:
            raise PrefixError("wine is not installed (scripts/setup installs it)") from None
        except subprocess.TimeoutExpired:
            said = "it did not answer within 60 s"
        else:
            version = done.stdout.strip().splitlines()
            if done.returncode == 0 and version:
                return version[-1]
            said = (f"status {done.returncode}: " +
                    (done.stderr.strip() or done.stdout.strip() or "no output"))
        time.sleep(0.5 * (attempt + 1))
    raise PrefixError(f"wine --version failed {attempts} times; last {said}")


def template_key():
    return hashlib.sha256(f"{wine_version()}\n{DLL_OVERRIDES}\n{reg_file_text()}".encode()).hexdigest()


def make_prefix(prefix, display, log):
    """A new prefix at prefix (which must not exist) with our settings, its server
    stopped so that the registry is on disk."""
    env = wine_env(prefix, display)
    run_logged(["wineboot", "-i"], env, log, timeout=180)
    reg = prefix.parent / f"{prefix.name}.reg"
    # Version 5 files are UTF-16; in any other encoding Wine reads hex(7) data as ANSI bytes.
    reg.write_text(reg_file_text(), encoding="utf-16")
    run_logged(["wine", "reg", "import", str(reg)], env, log, timeout=60)
    # The server writes the registry to disk as it exits.
    run_logged(["wineserver", "-k"], env, log, timeout=60)
    run_logged(["wineserver", "-w"], env, log, timeout=60)
