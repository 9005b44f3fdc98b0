"""Running a call on a thread with a small stack, as hostile-nesting tests do."""

import threading


def sanitized():
    """True under AddressSanitizer, whose frames are several times larger."""
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


def on_small_stack(fn, size=256 * 1024):
    """fn() run on a thread of `size` bytes of stack (32 times more under the sanitizer)."""
    result = []
    old = threading.stack_size(size * (32 if sanitized() else 1))
    try:
        worker = threading.Thread(target=lambda: result.append(fn()))
        worker.start()
        worker.join()
    finally:
        threading.stack_size(old)
    assert result, "the worker thread died"
    return result[0]
