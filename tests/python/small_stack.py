"""Running a test body on a thread with a small stack, as some platforms give threads."""

import threading


def sanitized():
    """True under AddressSanitizer, whose frames are several times larger."""
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


def run_on_small_stack(body, size=128 * 1024):
    """Runs `body()` on a new thread with a stack of `size` bytes (32 times more under ASan)."""
    old = threading.stack_size(size * (32 if sanitized() else 1))
    try:
        worker = threading.Thread(target=body)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(old)
