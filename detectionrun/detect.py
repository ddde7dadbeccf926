import sys
sys.path.append(path.value)
import json
from ultralytics.models import YOLO
import numpy as np
import os

# 読み込んだモデルは次の実行まで残す: 同じファイル (大きさと更新時刻) で
# Module Path も同じなら読み込み直さない。残すのは一つだけ
kept_model = globals().get('kept_model')

def model_key(model_path):
    try:
        stat = os.stat(model_path)
    except OSError:
        return None
    return (os.path.abspath(model_path), stat.st_size, stat.st_mtime_ns, path.value)

def load_model(model_path):
    global kept_model
    key = model_key(model_path)
    if key is not None and kept_model is not None and kept_model[0] == key:
        return kept_model[1]
    kept_model = None
    model = YOLO(model_path)
    # 読み込みでダウンロードされたファイルなら、その大きさと更新時刻で
    kept_model = (model_key(model_path), model)
    return model

def detect_objects(image_path, model_path='yolo11n.pt', conf_threshold=0.25):
    try:
        # モデルを読み込み
        model = load_model(model_path)

        # 推論実行
        results = model(image_path, conf=conf_threshold)

        # 結果を解析
        detections = []
        for result in results:
            boxes = result.boxes
            if boxes is not None:
                for box in boxes:
                    # バウンディングボックスの座標
                    x1, y1, x2, y2 = box.xyxy[0].cpu().numpy()
                    # 信頼度
                    confidence = float(box.conf[0].cpu().numpy())
                    # クラスID
                    class_id = int(box.cls[0].cpu().numpy())
                    # クラス名
                    class_name = model.names[class_id]

                    detection = {
                        'bbox': [float(x1), float(y1), float(x2), float(y2)],
                        'confidence': confidence,
                        'class_id': class_id,
                        'class_name': class_name
                    }
                    detections.append(detection)

        return {
            'success': True,
            'detections': detections,
            'count': len(detections)
        }

    except Exception as e:
        return {
            'success': False,
            'error': str(e)
        }

    # 物体検出実行 (画像がなければ、モデルを先に読み込んでおくだけ)
if image.value is None:
    load_model(model.value)
else:
    result = detect_objects(image.value, model.value, threshold.value)

    # 結果をJSON形式で出力
    print(json.dumps(result, ensure_ascii=False, indent=2))
