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
        classes = []
        for result in results:
            boxes = result.boxes
            # 回転枠 (obb) のモデルは枠を result.obb に返す
            rotated = getattr(result, 'obb', None)
            if boxes is None:
                boxes = rotated
            # セグメンテーションの輪郭、姿勢推定の関節 (画像のピクセル座標)
            masks = getattr(result, 'masks', None)
            outlines = masks.xy if masks is not None else None
            keypoints = getattr(result, 'keypoints', None)
            joints = keypoints.data.cpu().numpy() if keypoints is not None else None
            if boxes is not None:
                for i, box in enumerate(boxes):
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
                    # 小さすぎるマスクには輪郭がない
                    if outlines is not None and len(outlines[i]) >= 3:
                        detection['polygon'] = outlines[i].tolist()
                    if joints is not None:
                        detection['keypoints'] = joints[i].tolist()
                    if rotated is not None:
                        detection['corners'] = box.xyxyxyxy[0].cpu().numpy().tolist()
                    detections.append(detection)
            # 分類: 上位 5 クラス (確率の高い順)
            probs = getattr(result, 'probs', None)
            if probs is not None:
                for class_id, confidence in zip(probs.top5, probs.top5conf.cpu().numpy()):
                    classes.append({
                        'class_id': int(class_id),
                        'class_name': model.names[int(class_id)],
                        'confidence': float(confidence)
                    })

        document = {
            'success': True,
            'detections': detections,
            'count': len(detections),
            'names': model.names
        }
        # task のない文書は物体検出のモデルのもの
        if model.task != 'detect':
            document['task'] = model.task
        if model.task == 'classify':
            document['classes'] = classes
        return document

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
