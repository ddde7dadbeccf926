# Run in the pyio module's namespace after a cancelled script. An import that
# a cancel interrupts is undone by CPython for the modules it was running; the
# submodules it had finished stay in sys.modules without the package they
# belong to, or, cut off between two steps, without their name on their
# package. A later `import a.b` would then find a.b there and a new `a`
# without `b`. Those left without their package are forgotten and run again
# with it, unless they are native code, which cannot load twice.
def _mend_modules(before):
    import sys
    modules = sys.modules
    added = sorted((name for name in list(modules) if name not in before), key=lambda name: name.count('.'))
    for name in added:
        module = modules.get(name)
        package, _, child = name.rpartition('.')
        if module is None or not package:
            continue
        owner = modules.get(package)
        if owner is None:
            if str(getattr(module, '__file__', None) or '').endswith(('.py', '.pyc')):
                del modules[name]
        elif child not in getattr(owner, '__dict__', {child: None}):
            try:
                setattr(owner, child, module)
            except Exception:
                pass
_mend_modules(_modules_before_run)
del _mend_modules
