#pragma once

#include "detection/detectionresult.h"

#include <QList>
#include <QString>

// The records of the detection JSON that the script printed, in its order.
// `text` is the output capture's remaining lines, each followed by CR LF.
// Throws Failure with "YOLO検出エラー: " before the reason; nothing else changes.
QList<TDetectionResult> ParseDetectionResults(const QString &text);
