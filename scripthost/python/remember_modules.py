# Run in the pyio module's namespace before each script: what sys.modules
# holds, for mend_modules.py after a cancelled run.
_modules_before_run = frozenset(__import__('sys').modules)
