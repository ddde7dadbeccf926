import json
import os
import struct
import sys
import threading
import time

import numpy as np

_WEIGHTS_URL = "https://github.com/ultralytics/assets/releases/download/v8.3.0/yolo11n.pt"


class _Tensor:
    def __init__(self, data):
        self._data = np.asarray(data, dtype=np.float32)

    def __getitem__(self, index):
        return _Tensor(self._data[index])

    def cpu(self):
        return self

    def numpy(self):
        return self._data


class _Box:
    def __init__(self, row):
        self.xyxy = _Tensor([row[:4]])
        self.conf = _Tensor([row[4]])
        self.cls = _Tensor([row[5]])


class _Result:
    def __init__(self, boxes):
        self.boxes = boxes


# Tasks whose results carry no boxes: a classifier's carry probabilities, an
# oriented-box model's its rotated boxes in result.obb.
_BOXLESS = ("classify", "obb")


def _picture_size(path):
    """Width and height from a PNG or JPEG header; 640 x 640 for anything else."""
    with open(path, "rb") as file:
        head = file.read(65536)
    if head.startswith(b"\x89PNG\r\n\x1a\n") and len(head) >= 24:
        return struct.unpack(">II", head[16:24])
    if head.startswith(b"\xff\xd8"):
        at = 2
        while at + 9 < len(head) and head[at] == 0xFF:
            marker, length = head[at + 1], struct.unpack(">H", head[at + 2:at + 4])[0]
            if marker in (0xC0, 0xC1, 0xC2):
                height, width = struct.unpack(">HH", head[at + 5:at + 9])
                return width, height
            at += 2 + length
    return 640, 640


def _inference_shape(width, height):
    """The letterboxed shape the real model runs at: longest side 640, the other rounded up to 32."""
    scale = 640 / max(width, height)
    def side(n):
        return max(32, -(-round(n * scale) // 32) * 32)
    return side(height), side(width)


def _never_ending():
    while True:
        time.sleep(0.05)


class YOLO:
    def __init__(self, model="yolo11n.pt"):
        if not os.path.isfile(model):
            print(f"Downloading {_WEIGHTS_URL} to '{model}'...")
            for attempt in (1, 2, 3):
                print(f"WARNING ⚠️ Download failure, retrying {attempt}/3 {_WEIGHTS_URL}")
            raise ConnectionError(f"❌  Download failure for {_WEIGHTS_URL}. Environment is not online.")
        loads = os.environ.get("ORVISK_STAND_IN_LOADS")
        if loads:
            with open(loads, "a", encoding="utf-8") as log:
                log.write(os.path.abspath(model) + "\n")
        with open(model, encoding="utf-8") as weights:
            text = weights.read().strip()
        weights = json.loads(text) if text else {}
        names = weights.get("names", weights) if "task" in weights else weights
        self.task = weights.get("task", "detect")
        self.names = {int(key): value for key, value in names.items()}

    def __call__(self, source, conf=0.25):
        if not os.path.isfile(source):
            raise FileNotFoundError(f"{source} does not exist")
        fixture = source + ".boxes.json"
        seen = {}
        if os.path.isfile(fixture):
            with open(fixture, encoding="utf-8") as file:
                seen = json.load(file)
        for line in seen.get("before", []):
            print(line)
        if seen.get("work"):
            from .. import _take_time
            _take_time(seen["work"], "working %d")
        if seen.get("native"):
            time.sleep(seen["native"])
        if seen.get("ask"):
            sys.stdin.readline()
        if seen.get("thread"):
            threading.Thread(target=_never_ending, name="never-ending").start()
        if "error" in seen:
            raise RuntimeError(seen["error"])
        started = time.perf_counter()
        rows = [row for row in seen.get("boxes", []) if row[4] > conf]
        boxes = None if self.task in _BOXLESS else [_Box(row) for row in rows]
        elapsed = (time.perf_counter() - started) * 1000
        if not seen.get("quiet"):
            self._report(source, rows, elapsed)
        return [_Result(boxes)]

    def _report(self, source, rows, elapsed):
        """The three lines the real package prints around every prediction."""
        height, width = _inference_shape(*_picture_size(source))
        counts = {}
        for row in rows:
            counts[int(row[5])] = counts.get(int(row[5]), 0) + 1
        found = "".join(f"{n} {self.names.get(c, str(c))}{'s' * (n > 1)}, " for c, n in sorted(counts.items()))
        if self.task == "classify":
            height, width = 224, 224
            found = "".join(f"{self.names.get(int(row[5]), str(row[5]))} {row[4]:.2f}, " for row in rows[:5])
        print()
        print(f"image 1/1 {source}: {height}x{width} {found or '(no detections), '}{elapsed:.1f}ms")
        print(f"Speed: 0.5ms preprocess, {elapsed:.1f}ms inference, 0.3ms postprocess "
              f"per image at shape (1, 3, {height}, {width})")
