"""Runs a function on a thread with a small stack, as Python's secondary threads may have."""

import threading


def sanitized():
    """True under AddressSanitizer, whose frames are several times larger."""
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


def run_on_small_stack(work, kib=256):
    """Returns work() (or the exception it raised) as computed on a `kib` KiB stack."""
    result = []

    def target():
        try:
            result.append(work())
        except Exception as e:  # noqa: BLE001 - handed back to the caller
            result.append(e)

    old = threading.stack_size(kib * 1024 * (32 if sanitized() else 1))
    try:
        worker = threading.Thread(target=target)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(old)
    return result[0]


def on_small_stack(fn, size=256 * 1024):
    """fn() run on a thread of `size` bytes of stack; an exception it raised is raised here."""
    result = run_on_small_stack(fn, kib=size // 1024)
    if isinstance(result, Exception):
        raise result
    return result
