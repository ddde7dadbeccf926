#pragma once

// The detection stand-in as pip installs it: a wheel of tests/python/ultralytics
// that needs numpy, and a wheel of a numpy of the little it uses.

#include "wheelfile.h"

#include <QString>

// What the detection stand-in takes from numpy, for the interpreters that
// have none: float32 values in nested lists.
inline constexpr char numpyStub[] = R"("""Test stand-in for numpy: the little the detection stand-in uses."""
import struct

float32 = "float32"


def asarray(data, dtype=None):
    if isinstance(data, (list, tuple)):
        return [asarray(item, dtype) for item in data]
    return struct.unpack("f", struct.pack("f", float(data)))[0]
)";

// The version the stand-in's wheel carries.
inline const QString standInVersion = QStringLiteral("8.3.28");

// The two wheels in `folder`, the stand-in's files taken from `standIn`.
inline void writeStandInWheels(const QString &folder, const QString &standIn)
{
    wheelfile::Files package;
    wheelfile::addFolder(package, standIn, QStringLiteral("ultralytics/"));
    wheelfile::write(folder, QStringLiteral("ultralytics"), standInVersion, package, {QStringLiteral("numpy")});
    wheelfile::write(folder, QStringLiteral("numpy"), QStringLiteral("1.26.4"),
                     {{QStringLiteral("numpy/__init__.py"), QByteArray(numpyStub)}});
}
