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
    def __init__(self, row, corners=None):
        self.conf = _Tensor([row[4]])
        self.cls = _Tensor([row[5]])
        if corners is None:
            self.xyxy = _Tensor([row[:4]])
        else:
            points = np.asarray(corners, dtype=np.float32)
            self.xyxy = _Tensor([[*points.min(axis=0), *points.max(axis=0)]])
            self.xyxyxyxy = _Tensor([points])


class _Masks:
    def __init__(self, outlines):
        self.xy = [np.asarray(outline, dtype=np.float32).reshape(-1, 2) for outline in outlines]


class _Keypoints:
    def __init__(self, keypoints):
        self.data = _Tensor(keypoints)


class _Probs:
    def __init__(self, classes):
        best = sorted(classes, key=lambda entry: -entry[1])[:5]
        self.top5 = [int(entry[0]) for entry in best]
        self.top5conf = _Tensor([entry[1] for entry in best])


class _Result:
    def __init__(self, boxes, masks=None, keypoints=None, obb=None, probs=None):
        self.boxes = boxes
        self.masks = masks
        self.keypoints = keypoints
        self.obb = obb
        self.probs = probs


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
        result = self._result(seen, conf)
        elapsed = (time.perf_counter() - started) * 1000
        if not seen.get("quiet"):
            rows = [row for row in seen.get("boxes", []) if row[4] > conf]
            self._report(source, rows, seen.get("classes", []), elapsed)
        return [result]

    def _result(self, seen, conf):
        """The results of this model's task for what the fixture says it sees."""
        kept = [i for i, row in enumerate(seen.get("boxes", [])) if row[4] > conf]
        rows = [seen["boxes"][i] for i in kept]
        def each(name):
            entries = seen.get(name, [])
            return [entries[i] if i < len(entries) else [] for i in kept]
        if self.task == "classify":
            return _Result(None, probs=_Probs(seen.get("classes", [])))
        if self.task == "obb":
            return _Result(None, obb=[_Box(row, corners) for row, corners in zip(rows, each("corners"))])
        boxes = [_Box(row) for row in rows]
        if self.task == "segment":
            return _Result(boxes, masks=_Masks(each("outlines")) if rows else None)
        if self.task == "pose":
            return _Result(boxes, keypoints=_Keypoints(each("keypoints")))
        return _Result(boxes)

    def _report(self, source, rows, classes, elapsed):
        """The three lines the real package prints around every prediction."""
        height, width = _inference_shape(*_picture_size(source))
        counts = {}
        for row in rows:
            counts[int(row[5])] = counts.get(int(row[5]), 0) + 1
        found = "".join(f"{n} {self.names.get(c, str(c))}{'s' * (n > 1)}, " for c, n in sorted(counts.items()))
        if self.task == "classify":
            height, width = 224, 224
            best = _Probs(classes)
            found = "".join(f"{self.names.get(c, str(c))} {p:.2f}, "
                            for c, p in zip(best.top5, best.top5conf.numpy().tolist()))
        print()
        print(f"image 1/1 {source}: {height}x{width} {found or '(no detections), '}{elapsed:.1f}ms")
        print(f"Speed: 0.5ms preprocess, {elapsed:.1f}ms inference, 0.3ms postprocess "
              f"per image at shape (1, 3, {height}, {width})")
