# Run in __main__ once at start-up, after streams.py. multiprocessing's spawn
# and forkserver start sys.executable. It names the interpreter's own python
# when CPython finds none on PATH, and never this program, whose second copy
# would be a second window.
def setup():
    import os, sys
    def ours(path):
        try:
            return os.path.samefile(path, '/proc/self/exe')
        except (OSError, ValueError):
            return False
    if not sys.executable or ours(sys.executable):
        names = ('python%d.%d' % sys.version_info[:2], 'python3')
        found = (os.path.join(sys.exec_prefix, 'bin', name) for name in names)
        sys.executable = next((p for p in found if os.access(p, os.X_OK) and not ours(p)), '')
    if not getattr(sys, '_base_executable', None) or ours(sys._base_executable):
        sys._base_executable = sys.executable
setup()
del setup
