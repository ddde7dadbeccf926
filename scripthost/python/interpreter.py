# Run once at start-up in a namespace of its own, so that nothing is bound in
# __main__: what the program tells of the interpreter that started. The host
# reads `prefix` and `user_site_packages` back from that namespace; a name
# that is missing, or not bound to a str, counts as unknown.
import sys
prefix = sys.prefix
import site
user_site_packages = site.getusersitepackages()
