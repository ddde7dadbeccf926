# Run in __main__ once at start-up, first: one object in place of all three
# standard streams, offering what packages call on a text stream; io.IOBase
# answers the rest as for any stream without a descriptor (fileno, isatty,
# seekable, flush, writelines, readlines and iteration, which read through
# readline, and `closed`, which stays false since close does nothing). `write`
# is pyio.write itself: a built-in function does not bind `self`, and printing
# skips a Python frame per call. Reading binds pyio.read as a default so that
# a script rebinding `pyio` in __main__ cannot break its own input. Closing
# stops nothing: a package's worker closes sys.stdin, which is sys.stdout too.
# The buffer decodes its bytes as UTF-8 into the same capture, a character
# split between two writes included. A forked child (a package's worker)
# gets the streams the interpreter started with, so that what it prints goes
# where a child of python3 would print it, never to the window.
import codecs, io, os, sys, pyio
class DebugOutput(io.TextIOBase):
    class _Buffer(io.BufferedIOBase):
        def __init__(self, _decoder=codecs.getincrementaldecoder('utf-8')):
            self._decode = _decoder('replace').decode
        def write(self, data, _write=pyio.write):
            data = memoryview(data).tobytes()
            text = self._decode(data)
            if text:
                _write(text)
            return len(data)
        def close(self):
            pass
        def writable(self):
            return True
    write = pyio.write
    encoding = 'utf-8'
    errors = 'replace'
    newlines = None
    _rest = ''
    def __init__(self):
        self.buffer = self._Buffer()
    def readline(self, size=-1, _read=pyio.read):
        if size == 0:
            return ''
        line, self._rest = self._rest or _read(), ''
        if size is not None and 0 <= size < len(line):
            line, self._rest = line[:size], line[size:]
        return line
    def read(self, size=-1):
        text = ''
        while size is None or size < 0 or len(text) < size:
            line = self.readline(-1 if size is None or size < 0 else size - len(text))
            if not line:
                break
            text += line
        return text
    def close(self):
        pass
    def writable(self):
        return True
    def readable(self):
        return True
    def reconfigure(self, **settings):
        pass
sys.old_stdin, sys.old_stdout, sys.old_stderr = sys.stdin, sys.stdout, sys.stderr
sys.stdin = sys.stdout = sys.stderr = DebugOutput()
def forked(sys=sys, ours=sys.stdout,
           started=(('stdin', sys.old_stdin), ('stdout', sys.old_stdout), ('stderr', sys.old_stderr))):
    for name, stream in started:
        if getattr(sys, name) is ours:
            setattr(sys, name, stream)
os.register_at_fork(after_in_child=forked)
del codecs, io, os, sys, pyio, forked
