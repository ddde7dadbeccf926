"""Test stand-in for the detection package: never shipped, never a detector.

It offers exactly what the detection script uses, and prints what the real
package prints. What the model "sees" in a picture comes from a fixture file
the test writes beside the picture, PICTURE.boxes.json:

    {"boxes": [[x1, y1, x2, y2, confidence, class_id], ...],
     "before": ["a line printed before the package's own", ...],
     "quiet": true,        # print nothing of the package's own
     "error": "text of an exception the prediction raises",
     "ask": true,          # read a line from standard input while predicting
     "thread": true,       # start a thread that never ends
     "work": 2.5,          # work in Python for that many seconds first, printing a line a second
     "native": 3}          # then sleep that many seconds in one native call

With ORVISK_STAND_IN_LOADS set to a file, each model loaded adds its path there as a line.

With ORVISK_STAND_IN_IMPORT_SECONDS set, the package's import takes that long, printing a line a second,
in short sleeps, as a first import of the real package and its libraries does.

The weights file is a JSON object mapping class ids to names, for example
{"0": "person", "16": "dog"}, or one that also names the model's task:
{"task": "classify", "names": {"0": "tabby", "1": "tiger cat"}}. A model of
the tasks "classify" and "obb" gives no boxes (result.boxes is None), as the
real package's; its prediction then reports the kinds as a classifier does.
A missing weights file fails as the real package does on a machine without
a network, after its download attempts.

Like the real package, the first import for a user without a settings file
prints a notice and writes the file: in YOLO_CONFIG_DIR, only when that is set,
so that a test never touches the user's own configuration.
"""

import json
import os

_config = os.environ.get("YOLO_CONFIG_DIR")
if _config:
    _settings = os.path.join(_config, "settings.json")
    if not os.path.isfile(_settings):
        os.makedirs(_config, exist_ok=True)
        with open(_settings, "w", encoding="utf-8") as _file:
            json.dump({"settings_version": "0.0.6"}, _file)
        print("Creating new Ultralytics Settings v0.0.6 file ✅ ")
        print(f"View Ultralytics Settings with 'yolo settings' or at '{_settings}'")
        print("Update Settings with 'yolo settings key=value', i.e. 'yolo settings runs_dir=path/to/dir'. "
              "For help see https://docs.ultralytics.com/quickstart/#ultralytics-settings.")

def _take_time(seconds, line=None):
    """Works in Python for `seconds`, in short sleeps; prints `line` % second at each whole second."""
    import time
    started = time.monotonic()
    second = 0
    while time.monotonic() - started < seconds:
        if line and time.monotonic() - started >= second:
            second += 1
            print(line % second)
        time.sleep(0.01)


_take_time(float(os.environ.get("ORVISK_STAND_IN_IMPORT_SECONDS") or 0), "importing %d")

from .models import YOLO

__all__ = ["YOLO"]
