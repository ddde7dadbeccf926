import json
import os
import time

import numpy as np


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


class YOLO:
    def __init__(self, model="yolo11n.pt"):
        if not os.path.isfile(model):
            raise FileNotFoundError(f"'{model}' does not exist")
        with open(model, encoding="utf-8") as weights:
            text = weights.read().strip()
        names = json.loads(text) if text else {}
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
        if "error" in seen:
            raise RuntimeError(seen["error"])
        started = time.perf_counter()
        rows = [row for row in seen.get("boxes", []) if row[4] > conf]
        boxes = [_Box(row) for row in rows]
        elapsed = (time.perf_counter() - started) * 1000
        counted = f"{len(boxes)} objects" if boxes else "(no detections)"
        print()
        print(f"image 1/1 {source}: 640x640 {counted}, {elapsed:.1f}ms")
        print(f"Speed: 0.5ms preprocess, {elapsed:.1f}ms inference, 0.3ms postprocess "
              "per image at shape (1, 3, 640, 640)")
        return [_Result(boxes)]
