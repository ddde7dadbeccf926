#pragma once

#include <array>

// The lines the window's create handler writes to the log, in this order.
inline constexpr std::array<const char16_t *, 3> greetingLines{
    u"YOLO物体検出アプリケーションを開始しました",
    u"Python環境とUltralyticsがインストールされている必要があります",
    u"README.txtに簡単な解説があります ご一読ください",
};

// The panel's acknowledgements, below the model row, one entry a line.
inline constexpr std::array<const char16_t *, 9> acknowledgements{
    u"謝辞:",           u"  [Modules]",       u"  ScriptHost", u"  Python & YOLO", u"  [Upload]",
    u"  Orvisk source", u"  Orvisk releases", u"  [Language]", u"  C++20 & Qt 6",
};
