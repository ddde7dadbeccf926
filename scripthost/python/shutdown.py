# Run in __main__ before the interpreter is finalised. Finalising joins every
# thread that is not a daemon, without a bound: a package's thread that never
# ends would keep the program running, unseen, after its window closed. Such
# threads get a short while to end on their own; TimeoutError tells the host
# that some did not, and it leaves the interpreter as it is.
import sys
_threading = sys.modules.get('threading')
if _threading is not None:
    import time
    _deadline = time.monotonic() + 2.0
    _main = _threading.main_thread()
    _left = [t for t in _threading.enumerate() if t is not _main and not t.daemon]
    for _thread in _left:
        _thread.join(max(0.0, _deadline - time.monotonic()))
    if any(t.is_alive() for t in _left):
        raise TimeoutError
