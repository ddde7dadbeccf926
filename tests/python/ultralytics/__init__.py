"""Test stand-in for the detection package: never shipped, never a detector.

It offers exactly what the detection script uses. What the model "sees" in a
picture comes from a fixture file the test writes beside the picture,
PICTURE.boxes.json:

    {"boxes": [[x1, y1, x2, y2, confidence, class_id], ...],
     "before": ["extra line printed before the usual three", ...],
     "error": "text of an exception the prediction raises"}

The weights file is a JSON object mapping class ids to names, for example
{"0": "person", "16": "dog"}; a missing weights file fails like the real
package does.
"""

from .models import YOLO

__all__ = ["YOLO"]
